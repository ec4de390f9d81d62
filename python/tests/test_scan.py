"""Matcher.scan: the events of a loop of feed calls, with line numbers and
line ends cut as vizad-match reads a file; what the loop does between two
events applies from the next line on; errors end the scan where they occur."""

import io

import pytest

import vizad


def feed_loop(m, lines):
    """The reference: scan as a loop of feed calls."""
    out = []
    for number, line in enumerate(lines, 1):
        if isinstance(line, bytes) and line.endswith(b"\n"):
            line = line[:-2] if line.endswith(b"\r\n") else line[:-1]
        elif isinstance(line, str) and line.endswith("\n"):
            line = line[:-2] if line.endswith("\r\n") else line[:-1]
        out += [(number, pid, captures) for pid, captures in m.feed(line)]
    return out


def matcher():
    m = vizad.Matcher()
    m.add("#who# tells you, #msg#")
    m.add("Time of Death is #t#.")
    m.add("#all#", user=3)
    return m


def test_scan_yields_what_a_loop_of_feeds_returns_over_more_lines_than_one_read_ahead():
    lines = [b"Bob tells you, hi", b"", b"Time of Death is 5.", b"x\r\n", b"y\r", "z\n"] * 300
    assert list(matcher().scan(lines)) == feed_loop(matcher(), lines)


def test_scan_cuts_one_line_end_as_the_tool_reads_a_file():
    data = b"Time of Death is 5.\r\nTime of Death is 6.\n\nTime of Death is 7.\r"
    got = [(n, c) for n, pid, c in matcher().scan(io.BytesIO(data)) if pid == 2]
    assert got == [(1, [(b"t", b"5")]), (2, [(b"t", b"6")])]  # "7.\r" keeps its "\r"


def test_scan_reads_a_text_file_as_str():
    text = io.StringIO("Bob tells you, héllo\n")
    assert list(matcher().scan(text))[0] == (1, 1, [("who", "Bob"), ("msg", "héllo")])


def test_a_pattern_added_between_two_events_applies_from_the_next_line_on():
    m = vizad.Matcher()
    m.add("#a#")
    m.add("#b#")
    seen = []
    for number, pid, captures in m.scan(["one", "two", "three"]):
        seen.append((number, pid))
        if (number, pid) == (1, 1):
            m.add("t#x#")  # its tree is walked before slot 0's
    assert seen == [(1, 1), (1, 2), (2, 3), (2, 1), (2, 2), (3, 3), (3, 1), (3, 2)]


def test_a_callback_that_raises_ends_the_scan_after_the_events_before_it():
    def boom(*_):
        raise KeyError("line 3")

    m = vizad.Matcher()
    m.add("#all#")
    m.add("bad", boom)
    scan = m.scan(["a", "b", "bad", "c"])
    assert [n for n, _, _ in [next(scan), next(scan)]] == [1, 2]
    with pytest.raises(KeyError, match="line 3"):
        next(scan)
    assert list(scan) == []
    assert m.feed("c") == [(1, [("all", "c")])]


def test_a_line_of_the_wrong_type_is_raised_when_its_turn_comes():
    m = vizad.Matcher()
    m.add("#all#")
    scan = m.scan(["a", "b", 3, "c"])
    assert [n for n, _, _ in [next(scan), next(scan)]] == [1, 2]
    with pytest.raises(TypeError, match="must be str or bytes"):
        next(scan)
    assert list(scan) == []


def test_an_input_that_raises_is_raised_when_its_turn_comes():
    def lines():
        yield "a"
        raise OSError("disk gone")

    m = vizad.Matcher()
    m.add("#all#")
    scan = m.scan(lines())
    assert next(scan)[0] == 1
    with pytest.raises(OSError, match="disk gone"):
        next(scan)


def test_one_str_or_bytes_is_not_taken_for_the_lines():
    with pytest.raises(TypeError, match="iterable of lines"):
        matcher().scan("Time of Death is 5.")
