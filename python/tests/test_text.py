"""The module's rule for text: bytes are matched as they are; a str is
matched as its UTF-8 bytes (surrogateescape), and the captures come back in
the line's type."""

import pytest

import vizad

# (pattern, line, what feed returns)
CASES = [
    # str in, str out; bytes in, bytes out, whatever the pattern's type.
    ("#who# tells you, #msg#", "Bob tells you, hi", [(1, [("who", "Bob"), ("msg", "hi")])]),
    ("#who# tells you, #msg#", b"Bob tells you, hi", [(1, [(b"who", b"Bob"), (b"msg", b"hi")])]),
    (b"#who# tells you, #msg#", "Bob tells you, hi", [(1, [("who", "Bob"), ("msg", "hi")])]),
    # Non-ASCII str: its UTF-8 bytes on both sides.
    ("Zoë says #m#", "Zoë says déjà vu", [(1, [("m", "déjà vu")])]),
    ("Zoë says #m#", "Zoë says déjà vu".encode(), [(1, [(b"m", "déjà vu".encode())])]),
    # A Latin-1 byte is not the UTF-8 of the same character.
    ("Zoë says #m#", "Zoë says hi".encode("latin-1"), []),
    (b"Zo\xeb says #m#", b"Zo\xeb says hi", [(1, [(b"m", b"hi")])]),
    # Bytes that are not UTF-8 come back exactly, as bytes or escaped in a str.
    (b"#a#\xff#b#", b"\xfe\xff\x80", [(1, [(b"a", b"\xfe"), (b"b", b"\x80")])]),
    (b"#a#\xff#b#", b"\xfe\xff\x80".decode("utf-8", "surrogateescape"),
     [(1, [("a", "\udcfe"), ("b", "\udc80")])]),
    # Only ASCII letters fold; other bytes match only themselves.
    ("TIME #t#", "time 5", [(1, [("t", "5")])]),
    ("É #t#", "é 5", []),
    # A line or pattern is read up to its first NUL, as the library reads it.
    ("a#x#", "abc\0def", [(1, [("x", "bc")])]),
    ("a#x#\0zzz", "abc", [(1, [("x", "bc")])]),
]


@pytest.mark.parametrize("pattern,line,events", CASES)
def test_lines_match_by_the_text_rule_and_captures_come_back_in_the_lines_type(pattern, line, events):
    m = vizad.Matcher()
    m.add(pattern)
    assert m.feed(line) == events
    assert [(n, pid, c) for n, pid, c in m.scan([line])] == [(1, pid, c) for pid, c in events]


def test_a_str_decoded_with_surrogateescape_matches_as_its_bytes():
    raw = b"\xe9t\xe9: caf\xc3\xa9 \xff"
    m = vizad.Matcher()
    m.add(b"#a#: #b#")
    as_bytes = m.feed(raw)
    as_text = m.feed(raw.decode("utf-8", "surrogateescape"))
    assert [[(n.encode("utf-8", "surrogateescape"), v.encode("utf-8", "surrogateescape"))
             for n, v in c] for _, c in as_text] == [c for _, c in as_bytes]


def test_callbacks_get_the_same_types_as_the_events():
    got = []
    m = vizad.Matcher()
    m.add("#x#", lambda pid, user, captures: got.append(captures), user=7)
    m.feed(b"\x01")
    m.feed("\x01")
    assert got == [[(b"x", b"\x01")], [("x", "\x01")]]


@pytest.mark.parametrize("bad,error", [
    (3, TypeError), (None, TypeError), (bytearray(b"abc"), TypeError),
    ("\ud800", UnicodeEncodeError),  # a surrogate that stands for no byte
])
def test_what_is_neither_str_nor_bytes_nor_encodable_is_refused(bad, error):
    m = vizad.Matcher()
    m.add("x")
    with pytest.raises(error):
        m.feed(bad)
    with pytest.raises(error):
        m.add(bad)
    with pytest.raises(error):
        list(m.scan(["x", bad]))


@pytest.mark.parametrize("delimiter,pattern,line,captures", [
    ("%", "%a% says %b%", "Al says hi", [("a", "Al"), ("b", "hi")]),
    (b"\xa7", b"\xa7a\xa7 says \xa7b\xa7", b"Al says hi", [(b"a", b"Al"), (b"b", b"hi")]),
    ("#", "%a% says", "%a% says", []),
])
def test_the_delimiter_is_one_byte_given_as_str_or_bytes(delimiter, pattern, line, captures):
    m = vizad.Matcher(delimiter)
    m.add(pattern)
    assert m.feed(line) == [(1, captures)]


@pytest.mark.parametrize("delimiter", ["", "##", "é", b"", b"ab", 35])
def test_a_delimiter_that_is_not_one_byte_is_refused(delimiter):
    with pytest.raises((ValueError, TypeError)):
        vizad.Matcher(delimiter)


@pytest.mark.parametrize("pattern", ["", "#", b"\0abc"])
def test_a_pattern_that_yields_no_segment_is_refused_and_takes_no_id(pattern):
    m = vizad.Matcher()
    with pytest.raises(ValueError, match="no segment"):
        m.add(pattern)
    assert m.add("x") == 1
