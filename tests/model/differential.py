#!/usr/bin/env python3
"""Differential test: vizad-match against the reference model.

Generates many random pattern sets (small alphabets with ASCII letters in both
cases, the delimiter, blanks and bytes from 0x80 up; random delimiters now and
then; shared prefixes, case variants, duplicates, escapes, capture-first and
unbalanced patterns) and random lines, most of them built from the patterns
so that they match. Each case is run through `vizad-match` (the lines, and
`--dump`) and through tests/model/vizad_model.py; the first difference in exit
status, stdout or stderr fails the test, after the case has been shrunk to a
small reproduction, which is printed and written to a folder.

    differential.py --binary PATH/vizad-match [--count N] [--seed S]

The seed is fixed by default, so a run is repeatable; VIZAD_DIFF_COUNT and
VIZAD_DIFF_SEED set the defaults of --count and --seed.
"""

import argparse
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vizad_model  # noqa: E402

HIGH_BYTES = [0xE9, 0xC9, 0x80, 0xFF, 0x7F, 0xA0]
ODD_BYTES = [ord(c) for c in '\t"\\zZ:,-*']


class Case:
    def __init__(self, delimiter, patterns, lines, crlf_patterns=False, crlf_lines=False,
                 final_newline=True):
        self.delimiter = delimiter  # one byte, as an int
        self.patterns = patterns  # list of bytes (b"" lines are skipped by both)
        self.lines = lines  # list of bytes
        self.crlf_patterns = crlf_patterns
        self.crlf_lines = crlf_lines
        self.final_newline = final_newline

    def patterns_data(self):
        sep = b"\r\n" if self.crlf_patterns else b"\n"
        return b"".join(p + sep for p in self.patterns)

    def lines_data(self):
        sep = b"\r\n" if self.crlf_lines else b"\n"
        data = sep.join(self.lines)
        if self.lines and self.final_newline:
            data += sep
        return data

    def copy(self, patterns=None, lines=None):
        return Case(self.delimiter, list(self.patterns if patterns is None else patterns),
                    list(self.lines if lines is None else lines), self.crlf_patterns,
                    self.crlf_lines, self.final_newline)


class Generator:
    def __init__(self, rng):
        self.rng = rng

    def alphabet(self, delimiter):
        rng = self.rng
        letters = list(b"aAbB. x")
        letters += rng.sample(HIGH_BYTES, rng.randint(0, 3))
        letters += rng.sample(ODD_BYTES, rng.randint(0, 2))
        if rng.random() < 0.3:
            letters += list(b"cC")
        return [b for b in letters if b != delimiter]

    def word(self, alphabet, low=1, high=4):
        return bytes(self.rng.choice(alphabet) for _ in range(self.rng.randint(low, high)))

    def tokens(self, alphabet, names):
        """A pattern as tokens: ('lit', w), ('cap', name), ('esc',), ('lone',)."""
        rng = self.rng
        out = []
        capture_next = rng.random() < 0.4  # capture-first patterns
        for _ in range(rng.randint(1, 6)):
            r = rng.random()
            if capture_next:
                out.append(("cap", rng.choice(names)))
            elif r < 0.12:
                out.append(("esc",))
            else:
                out.append(("lit", self.word(alphabet)))
            capture_next = not capture_next if rng.random() < 0.7 else capture_next
        if rng.random() < 0.05:
            out.append(("lone",))  # an unclosed capture or a trailing delimiter
        return out

    def overlap_patterns(self, alphabet, names):
        """Patterns with a run of two literal nodes between two captures (an
        escape, or a split made by an earlier pattern) and a final literal
        that is a suffix of that run: lines that end with the joined run make
        the final run begin before the position."""
        rng = self.rng
        n1, n2 = rng.choice(names), rng.choice(names)
        p1, p2 = self.word(alphabet, 1, 3), self.word(alphabet, 1, 3)
        final = p2[rng.randint(0, len(p2) - 1):]
        if rng.random() < 0.5:
            return [[("cap", n1), ("lit", p1), ("esc",), ("lit", p2), ("cap", n2), ("lit", final)]]
        return [[("cap", n1), ("lit", p1)],
                [("cap", n1), ("lit", p1), ("lit", p2), ("cap", n2), ("lit", final)]]

    @staticmethod
    def render(tokens, d):
        out = b""
        for t in tokens:
            if t[0] == "lit":
                out += t[1]
            elif t[0] == "cap":
                out += d + t[1] + d
            elif t[0] == "esc":
                out += d + d
            else:
                out += d
        return out

    def flip_case(self, data):
        rng = self.rng
        return bytes(
            (b ^ 0x20) if (65 <= b <= 90 or 97 <= b <= 122) and rng.random() < 0.4 else b
            for b in data
        )

    def line_from(self, tokens, d, alphabet, literals):
        rng = self.rng
        out = b""
        # Scattered: junk inside literal texts and before escapes, so that the
        # walk finds the nodes of one run apart, and a tail that repeats the
        # last runs joined: the way to a final run that would begin before
        # the position (a negative-length last capture).
        scatter = rng.random() < 0.25
        if rng.random() < 0.15:
            out += self.word(alphabet, 1, 3)
        previous = None
        for t in tokens:
            if scatter and t[0] in ("lit", "esc") and previous in ("lit", "esc") \
                    and rng.random() < 0.5:
                out += self.word(alphabet, 1, 2)  # between two nodes of one run
            previous = t[0]
            if scatter and t[0] in ("lit", "esc") and rng.random() < 0.5:
                text = t[1] if t[0] == "lit" else d
                cut = rng.randint(0, len(text))
                out += text[:cut] + self.word(alphabet, 1, 2) + text[cut:]
            elif t[0] == "lit":
                out += self.flip_case(t[1]) if rng.random() < 0.5 else t[1]
            elif t[0] == "cap":
                r = rng.random()
                if r < 0.2:
                    pass  # empty capture
                elif r < 0.5 and literals:
                    out += rng.choice(literals)  # a capture holding another literal
                    if rng.random() < 0.5:
                        out += self.word(alphabet, 0, 2)
                else:
                    out += self.word(alphabet, 1, 5)
            elif t[0] == "esc":
                out += d
            elif rng.random() < 0.5:
                out += d
        captures = [i for i, t in enumerate(tokens) if t[0] == "cap"]
        if scatter and len(captures) >= 2 and rng.random() < 0.6:
            # The run between the last two captures, joined, ends the line.
            run = tokens[captures[-2] + 1 : captures[-1]]
            out += b"".join(t[1] if t[0] == "lit" else d for t in run if t[0] != "lone")
        elif rng.random() < 0.15:
            out += self.word(alphabet, 1, 3)
        if rng.random() < 0.05:
            out += b"\r"
        if rng.random() < 0.02:
            at = rng.randint(0, len(out))
            out = out[:at] + b"\0" + out[at:]
        if rng.random() < 0.05 and out:
            out = out[: rng.randint(0, len(out))]  # a cut-off line
        return out.replace(b"\n", b"")

    def case(self):
        rng = self.rng
        delimiter = rng.choice([b"#"] * 6 + [b".", b"x", b"%", b"\xe9", b"a", b" ", b"B"])[0]
        d = bytes([delimiter])
        alphabet = self.alphabet(delimiter)
        names = [self.word(alphabet, 1, 2) for _ in range(rng.randint(1, 3))]
        names += [b"*", b"1", b"n", b"N"][: rng.randint(0, 4)]
        pattern_tokens = []
        if rng.random() < 0.2:
            pattern_tokens += self.overlap_patterns(alphabet, names)
        for _ in range(rng.randint(1, 8)):
            r = rng.random()
            if pattern_tokens and r < 0.35:
                # Share a beginning: a prefix of an earlier pattern, then more.
                base = rng.choice(pattern_tokens)
                cut = rng.randint(1, len(base))
                toks = list(base[:cut])
                if toks and toks[-1][0] == "lit" and rng.random() < 0.5:
                    w = toks[-1][1]
                    toks[-1] = ("lit", w[: rng.randint(1, len(w))])
                toks += self.tokens(alphabet, names)[: rng.randint(0, 3)]
                pattern_tokens.append(toks)
            elif pattern_tokens and r < 0.45:
                base = rng.choice(pattern_tokens)  # a case variant or a duplicate
                pattern_tokens.append(
                    [("lit", self.flip_case(t[1])) if t[0] == "lit" else t for t in base]
                )
            else:
                pattern_tokens.append(self.tokens(alphabet, names))
        patterns = [self.render(t, d) for t in pattern_tokens]
        patterns = [p if p not in (b"", d) else b"x" + p for p in patterns]
        if rng.random() < 0.1:
            patterns.insert(rng.randint(0, len(patterns)), b"")  # skipped
        if rng.random() < 0.02:
            patterns.insert(rng.randint(0, len(patterns)), d)  # yields no segment
        literals = [t[1] for toks in pattern_tokens for t in toks if t[0] == "lit"]
        lines = []
        for _ in range(rng.randint(1, 30)):
            r = rng.random()
            if r < 0.7:
                lines.append(self.line_from(rng.choice(pattern_tokens), d, alphabet, literals))
            elif r < 0.78:
                lines.append(b"")
            elif r < 0.9 and literals:
                lines.append(b" ".join(rng.choice(literals) for _ in range(rng.randint(1, 4))))
            else:
                lines.append(self.word(alphabet + [delimiter], 1, 12))
        return Case(delimiter, patterns, lines, rng.random() < 0.2, rng.random() < 0.2,
                    rng.random() < 0.8)


class Runner:
    def __init__(self, binary, workdir):
        self.binary = binary
        self.workdir = workdir
        self.patterns_path = os.path.join(workdir, "patterns.txt")
        self.lines_path = os.path.join(workdir, "lines.txt")

    def tool(self, case, dump):
        with open(self.patterns_path, "wb") as f:
            f.write(case.patterns_data())
        # The model has no pattern warnings: they are tested in tests/tools.
        args = [self.binary, "--no-warnings", "--delimiter", os.fsdecode(bytes([case.delimiter]))]
        if dump:
            args += ["--dump", self.patterns_path]
        else:
            with open(self.lines_path, "wb") as f:
                f.write(case.lines_data())
            args += [self.patterns_path, self.lines_path]
        p = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1")

    def model(self, case, dump):
        return vizad_model.run(case.patterns_data(), b"" if dump else case.lines_data(),
                               case.delimiter, dump, self.patterns_path)

    def difference(self, case):
        """None when tool and model agree on the case, else a description."""
        for dump in (False, True):
            got = self.tool(case, dump)
            want = self.model(case, dump)
            if got != want:
                return dump, got, want
        return None


def shrink(runner, case):
    """Greedy shrinking: drop patterns, lines, then bytes of lines, while the
    difference remains."""
    changed = True
    while changed:
        changed = False
        for field in ("patterns", "lines"):
            i = 0
            while i < len(getattr(case, field)):
                items = list(getattr(case, field))
                del items[i]
                trial = case.copy(**{field: items})
                if runner.difference(trial) is not None:
                    case = trial
                    changed = True
                else:
                    i += 1
        for field in ("lines", "patterns"):
            for index in range(len(getattr(case, field))):
                j = 0
                while j < len(getattr(case, field)[index]):
                    items = list(getattr(case, field))
                    items[index] = items[index][:j] + items[index][j + 1 :]
                    trial = case.copy(**{field: items})
                    if runner.difference(trial) is not None:
                        case = trial
                        changed = True
                    else:
                        j += 1
    return case


def report(runner, case, number, seed):
    dump, got, want = runner.difference(case)
    out = [
        "DIFFERENCE in case %d (seed %d), shrunk:" % (number, seed),
        "  delimiter: %r" % bytes([case.delimiter]),
        "  patterns (one a line, file order; CRLF=%s):" % case.crlf_patterns,
    ]
    out += ["    %r" % p for p in case.patterns]
    if not dump:
        out.append("  lines (CRLF=%s, final newline=%s):" % (case.crlf_lines, case.final_newline))
        out += ["    %r" % ln for ln in case.lines]
    out.append("  mode: %s" % ("--dump" if dump else "lines"))
    out.append("  vizad-match: status %d\n    stdout: %r\n    stderr: %r" % got)
    out.append("  model:       status %d\n    stdout: %r\n    stderr: %r" % want)
    keep = os.path.abspath("differential-failure")
    os.makedirs(keep, exist_ok=True)
    with open(os.path.join(keep, "patterns.txt"), "wb") as f:
        f.write(case.patterns_data())
    with open(os.path.join(keep, "lines.txt"), "wb") as f:
        f.write(case.lines_data())
    out.append("  reproduce: %s --delimiter %r %s%s %s" % (
        runner.binary, os.fsdecode(bytes([case.delimiter])), "--dump " if dump else "",
        os.path.join(keep, "patterns.txt"), "" if dump else os.path.join(keep, "lines.txt")))
    out.append("  (and: python3 %s with the same arguments)" % vizad_model.__file__)
    print("\n".join(out))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", required=True, help="path of vizad-match")
    parser.add_argument("--count", type=int, default=int(os.environ.get("VIZAD_DIFF_COUNT", "300")))
    parser.add_argument("--seed", type=int, default=int(os.environ.get("VIZAD_DIFF_SEED", "20240")))
    args = parser.parse_args()
    rng = random.Random(args.seed)
    generator = Generator(rng)
    fired = 0
    with tempfile.TemporaryDirectory() as workdir:
        runner = Runner(os.path.abspath(args.binary), workdir)
        for number in range(1, args.count + 1):
            case = generator.case()
            difference = runner.difference(case)
            if difference is not None:
                report(runner, shrink(runner, case), number, args.seed)
                return 1
            fired += runner.model(case, False)[1].count("\n")
    print("differential: %d cases agree (seed %d, %d callbacks)" % (args.count, args.seed, fired))
    return 0


if __name__ == "__main__":
    sys.exit(main())
