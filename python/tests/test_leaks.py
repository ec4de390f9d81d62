"""No leak over 100,000 lines: the reference counts of what the module is
handed (patterns, callbacks, lines, the user's objects) come back to where
they were, the interpreter holds no more objects than before, and the C
heap in use stays put once warmed up."""

import ctypes
import gc
import sys

import vizad


class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks",
                 "uordblks", "fordblks", "keepcost")]


def heap_in_use():
    libc = ctypes.CDLL(None)
    libc.mallinfo2.restype = MallInfo2
    info = libc.mallinfo2()
    return info.uordblks + info.hblkhd


def work(m, lines):
    for _ in m.scan(lines):
        pass
    for line in lines[:1000]:
        m.feed(line)
    m.explain(lines[0], 1)


def test_a_hundred_thousand_lines_leak_no_reference_object_or_heap_byte():
    calls = []

    def callback(pid, user, captures):
        calls.append(1)
        del calls[:]

    pattern = "#who# tells you, #msg#"
    lines = [("Bob%d tells you, hi" % i).encode() if i % 3 else "nothing %d" % i
             for i in range(100_000)]
    watched = [pattern, callback] + lines[:50]

    def counts():
        return [sys.getrefcount(o) for o in watched]

    m = vizad.Matcher()
    m.add(pattern, callback, user=1)
    m.add("#all#", user=2)
    m.add("nothing #n#", user=3)
    before = counts()
    work(m, lines)  # warm-up: the matcher's indexes and buffers
    gc.collect()
    objects, heap = len(gc.get_objects()), heap_in_use()
    for _ in range(3):
        work(m, lines)
    gc.collect()
    assert len(gc.get_objects()) <= objects
    # A leak of one byte a line would be 300,000 bytes.
    assert heap_in_use() - heap < 64 * 1024
    assert counts() == before
    m.clear()  # the matcher lets go of the pattern and the callback
    assert counts() == [before[0] - 1, before[1] - 1] + before[2:]
