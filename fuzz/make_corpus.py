#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

Each seed is one case from the unit tests, written in the script form that
the target reads (see the comment at the top of each target). Run it again
after changing a case; the files are small and kept in the repository.
"""
import hashlib
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
PLUGIN_PATTERNS = [
    ("#*#This makes #1# Death#*#", "0"),
    ("Time of Death is #2#.", "0"),
    ("#*#Your Anti-Camp flag has been set. It will release in two hours.#*#", "0"),
]


def matcher_seeds():
    """Matcher scripts: records separated by NUL, the delimiter first."""
    def script(*records, delimiter=b"#"):
        return b"\0".join([delimiter] + [r if isinstance(r, bytes) else r.encode("latin-1")
                                         for r in records])

    def reg(pattern, action="0", argument=""):
        return ["R" + action + pattern, argument]

    plugin = sum((reg(p, a) for p, a in PLUGIN_PATTERNS), [])
    yield script(*plugin, "FTime of Death is 10:30.", "FTime of Death is 10.30.",
                 "FThe Time of Death is 5.", "FTime of Death is 5. ",
                 "FThis makes 3 Death", "Fa This makes 1 Death b This makes 2 Death c",
                 "FTHIS MAKES 7 DEATHS!", "FSomeone: This makes 7 Death",
                 "FYour Anti-Camp flag has been set. It will release in two hours.")
    yield script(*sum((reg(p) for p in ["abcdef", "abc", "ABX", "abc"]), []),
                 "Fabc", "FABCDEF", "Fabc xyz abc", "WABX", "Sa" + "abc", "C", "Fabc")
    yield script(*reg("ab#x#"), *reg("ab#x#cd"), "Fab--cd", "Wab--cd")
    yield script(*reg("#a#-#b#."), "Fx-y-z.", *reg("x#a##b#y"), "Fx123y", "Fxy",
                 *reg("#a#,#b#"), "F,x", "Fa,b,c", *reg("Time: #t#"), "FTime: ",
                 "Ftime: 12:00")
    yield script(*reg("ab##cd#x#"), "FAB#CDqq", "FAB#CD", *reg("##abc"), "F#abc",
                 *reg("a###b"), *reg("#a##b#"), *reg("abc#"), *reg("abc#name"),
                 *reg("a#b#c#d"), *reg("##"), *reg("###"), *reg(""), *reg("#"),
                 "Fa-c-d", "L\x05" + "1\x01" + "2")
    yield script(*reg("\xe9t\xe9"), *reg("\xc9T\xc9"), *reg("zed"), *reg("Zed"),
                 *reg("#n#x"), *reg("#N#x"), "F\xe9t\xe9", "F\xc9t\xc9", "FZED", "Fqx")
    # Callbacks that clear, register, feed and walk again.
    yield script(*reg("Time of Death is #2#.", "2"), *reg("#*#Death#*#", "0"),
                 "FTime of Death is Death.", "FTime of Death is 1.")
    yield script(*reg("T#x#", "1", "#y#"), "FTea", "FTea", "WTop")
    yield script(*reg("abc", "3", "abc"), *reg("#all#", "4", "abc"), "Fabc", "Wabc")
    yield script(*reg("a-#b#-c"), *reg("a-#b#-c#d#"), "La" + "1\x01" + "2", "Fa-1-c-2",
                 delimiter=b"-")
    yield script(*reg("p%s%n%x"), "Fp%s%n%x", delimiter=b"%")
    # Paths deeper than the walk's fixed stack: 240 segments in one pattern.
    deep = "".join(f"#c{i}#-" for i in range(120))
    yield script(*reg(deep), *reg(deep[:200]), "F" + "-" * 130, "W" + "x-" * 120,
                 "L\x02" + "\x01".join(str(i) for i in range(120)))


def intake_seeds():
    """Plug-in intake scripts: records separated by NUL (see IntakeFuzzer.cpp)."""
    def script(*records):
        return b"\0".join(r if isinstance(r, bytes) else r.encode("latin-1") for r in records)

    yield script("LTime of Death is 10:30.", "R/ombrith", "LThis makes 3 Death", "R/ombrith")
    yield script("R/ombrith", "LSomeone: This makes 7 Death", "R/OMBRITH extra words")
    yield script("LThis makes -1 Death", "R/ombrith", "LThis makes  -1 Death", "R/ombrith")
    yield script("LThis makes 100%s%n%x Death", "LTime of Death is %s%n.", "R/ombrith")
    yield script("LThis makes 1\r\n[Ombrith]\r\nTimeOfDeath=hacked Death",
                 "LTime of Death is 2\nDeathCount=9\r[Other]\r\nKey=v.", "R/ombrith")
    yield script("LThis makes \x80\xff\x01\x1f\x7f Death", "LTime of Death is \xe9\x07\x1b.",
                 "R/ombrith")
    yield script("LThis makes " + "9" * 40 + " Death", "LTime of Death is " + "x" * 150 + ".",
                 "R/ombrith")
    yield script("G0", "LTime of Death is 1.", "G1", "LTime of Death is 2.", "G2",
                 "LTime of Death is 3.", "Z0", "LTime of Death is 4.", "Z1", "R/ombrith")
    yield script("S", "R/ombrith", "LThis makes 4 Death", "I", "R/ombrith")
    yield script("P2047", "P2048", "LYour Anti-Camp flag has been set. It will release in two hours.",
                 "Ltime of death is 5.", "R/ombrith")
    yield script("LThis makes \"quoted\" Death", "LThis makes '5' Death", "R/ombrith",
                 "LThis makes  5  Death", "R/ombrith")


def settings_seeds():
    """Settings scripts: the file's bytes up to the first NUL-NUL-NUL, then
    records separated by NUL (see SettingsFuzzer.cpp)."""
    def script(content, *records):
        return content + b"\0\0\0" + b"\0".join(
            r if isinstance(r, bytes) else r.encode("latin-1") for r in records)

    yield script(b"[Ombrith]\r\nDeathCount=5\r\nTimeOfDeath=10:30\r\n",
                 "WOmbrith\x01DeathCount\x016", "GOmbrith\x01TimeOfDeath")
    yield script(b"[a]\nk=1\n[b]\nk=2\n[a]\nk=3\nk=4", "Wa\x01k\x019", "Wb\x01new\x01v",
                 "Gc\x01k")
    yield script(b"\xef\xbb\xbf[Sec]\r\n; comment\r\nnoequals\r\n  key  =  spaced value  \r\n",
                 "WSec\x01key\x01x", "WSEC\x01KEY\x01y", "Wother\x01k\x01\xe9\x80\xff")
    yield script(b"\x00\x01\x02binary\xff\xfe[x]\x00y\n[x]\nz=1\r", "Wx\x01z\x012")
    yield script(b"[s]\r\nk=" + b"v" * 3000 + b"\r\n" + b"[t]\r\n" * 50, "Ws\x01k\x01short",
                 "Gs\x01k")
    yield script(b"", "Wnew\x01key\x01value", "Wnew\x01key2\x01value 2", "Gnew\x01key")
    yield script(b"[Ombrith]\nDeathCount=1", "WOmbrith\x01TimeOfDeath\x01Tue Dec 22")
    yield script(b"\xff\xfe[\x00a\x00]\x00", "Wa\x01b\x01c")
    # UTF-16 files, made from 8-bit ones (U, B) or as found, with surrogates and an odd byte.
    for order in "UB":
        yield script(b"[Ombrith]\r\nDeathCount=5\r\n[Keep]\r\nA=\xe9\r\n", order,
                     "WOmbrith\x01DeathCount\x016", "GKeep\x01A", "WKeep\x01B\x01caf\xe9")
    yield script(b"\xff\xfe[\x00K\x00]\x00\r\x00\n\x00A\x00=\x00\x00\x01\x3d\xd8\x00\xde\x00\xdc"
                 b"\r\x00\n\x00", "WK\x01B\x01v", "GK\x01A")
    yield script(b"\xfe\xff\x00[\x00s\x00]\x00\n\x00k\x00=\x001\x00", "Ws\x01k\x012")
    # Writes in place (the temporary file's name blocked), and under the caller's own lock.
    yield script(b"[s]\r\nk=1\r\n", "D", "Ws\x01k\x01a longer value", "Ws\x01k\x01x", "D",
                 "Ws\x01k\x01y")
    yield script(b"", "D", "Wnew\x01key\x01value", "U", "Wnew\x01key\x01v2")
    yield script(b"[s]\r\nk=1\r\n", "L", "Ws\x01k\x012", "Gs\x01k", "D", "Ws\x01j\x013", "L",
                 "Ws\x01j\x014")


def explain_seeds():
    """Explanation inputs: the delimiter, patterns one a line, the line last.
    The per-pattern cases of tests/tools/vizad_explain_test.py."""
    cases = [
        (b"#", [b"#name# tells you, '#msg#'"], b"Kelrin tells you, 'it's here'"),
        (b"#", [p.encode() for p, _ in PLUGIN_PATTERNS], b"This makes 3 Death"),
        (b"#", [b"Time of Death is #2#."], b"TTime of Death is 5."),
        (b"#", [b"Qzz yy", b"Qyy"], b"Qzz yy"),
        (b"#", [b"#a#b##c#d#c"], b"b_#cb#c"),
        (b"#", [b"#a#b##c#d#", b"#a#b##c"], b"b_#c"),
        (b"%", [b"%a%%b%", b"abc"], b"abd"),
    ]
    for delimiter, patterns, line in cases:
        yield delimiter + b"\n".join(patterns) + b"\n" + line


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for seed in seeds:
        name = hashlib.sha1(seed).hexdigest()[:16]
        with open(os.path.join(folder, name), "wb") as f:
            f.write(seed)


def main():
    write("fuzz_matcher", matcher_seeds())
    write("fuzz_intake", intake_seeds())
    write("fuzz_settings", settings_seeds())
    write("fuzz_explain", explain_seeds())
    return 0


if __name__ == "__main__":
    sys.exit(main())
