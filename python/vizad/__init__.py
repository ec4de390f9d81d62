"""Vizad, the chat-pattern matcher, from Python.

Patterns with #name# capture fields are compiled into prefix trees filed by
first character; each fed line runs the callbacks of the patterns it
satisfies, with the captured (name, value) pairs:

    import vizad
    m = vizad.Matcher()
    m.add("#who# tells you, #msg#", lambda pid, user, captures: print(captures))
    m.feed("Bob tells you, hi")          # prints [('who', 'Bob'), ('msg', 'hi')]
    for line_number, pattern_id, captures in m.scan(open("chat.log", "rb")):
        ...

This is the C++ library itself, compiled into the extension vizad._vizad;
check and Matcher.explain give the very texts of vizad-match --check and
--explain.
"""

from vizad._vizad import Matcher, Scan, check

__all__ = ["Matcher", "Scan", "check"]

for _name in __all__:
    globals()[_name].__module__ = __name__
del _name
