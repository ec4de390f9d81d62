# Using the matcher from Python: one pattern with two captures, fed two lines.
# The README shows this file; python/tests/test_example.py runs it.
import vizad

m = vizad.Matcher(delimiter="#")  # '#' opens and closes a capture
m.add("#who# tells you, #what#", lambda pid, user, captures: print(pid, user, captures), user=7)
m.feed("Kelrin tells you, meet at the bridge")  # one callback
m.feed("Kelrin says, hello")                    # no callback
