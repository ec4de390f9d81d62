#!/usr/bin/env python3
"""Checks that two builds behave byte for byte alike: vizad-match output (the
callbacks and --dump) on random pattern sets and lines, and plugin-host
transcripts (chat, trace and the settings file) of every session file.

    scripts/compare-outputs.py OLD_BIN_DIR NEW_BIN_DIR [--cases N] [--seed S] [--ignore-stderr REGEX]

Run it before and after a refactoring that must not change behaviour, with
the bin folders of two native builds (say, a worktree of the previous commit
and the current tree). The local-time text of a recorded death is the one
thing that may differ between two runs, so it is masked. Exits 1 and names
the first differences when the builds disagree.
"""
import argparse
import glob
import os
import random
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LOCAL_TIME = re.compile(rb"(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)"
                        rb" [ 123][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}")
WORDS = ["a", "b", "ab", "abc", "x", "xy", "Time", "of", "Death", "is", ".", " ", "-", ",", "#", "##",
         "This makes ", "tells you", "'", "\xe9", "\xc9", "A", "B", "AB"]


def random_case(rng):
    """A pattern file and a lines file (bytes) from a small alphabet, so that
    splits, shared prefixes and repeated literals are common."""
    def text(parts):
        return "".join(rng.choice(WORDS) for _ in range(parts))

    patterns = []
    for _ in range(rng.randint(1, 12)):
        pattern = ""
        for _ in range(rng.randint(1, 5)):
            pattern += text(rng.randint(0, 2)) if rng.random() < 0.6 else "#%s#" % rng.choice("*12ab")
        patterns.append(pattern)
    lines = [text(rng.randint(0, 8)) for _ in range(rng.randint(1, 20))]
    encode = lambda rows: ("\n".join(rows) + "\n").encode("latin-1")
    return encode(patterns), encode(lines)


def run(argv, stdin=None, cwd=None):
    done = subprocess.run(argv, input=stdin, capture_output=True, cwd=cwd, timeout=60)
    return done.returncode, done.stdout, done.stderr


def compare_matcher(old, new, cases, seed, problems):
    rng = random.Random(seed)
    with tempfile.TemporaryDirectory() as scratch:
        pats = os.path.join(scratch, "patterns.txt")
        for number in range(cases):
            pattern_bytes, line_bytes = random_case(rng)
            with open(pats, "wb") as f:
                f.write(pattern_bytes)
            for extra in ([], ["--dump"]):
                results = [run([os.path.join(b, "vizad-match")] + extra + [pats], stdin=line_bytes)
                           for b in (old, new)]
                if results[0] != results[1]:
                    problems.append(f"vizad-match {' '.join(extra)} case {number}: outputs differ\n"
                                    f"  patterns {pattern_bytes!r}\n  lines {line_bytes!r}")


def session_files():
    return sorted(glob.glob(os.path.join(ROOT, "tests", "session", "*.session")) +
                  [os.path.join(ROOT, "examples", "demo-session.txt")])


def compare_sessions(old, new, problems, ignore_stderr=None):
    for session in session_files():
        for extra in ([], ["--chat"]):
            shown = []
            for bin_dir in (old, new):
                with tempfile.TemporaryDirectory() as ini_dir:
                    status, out, err = run([os.path.join(bin_dir, "plugin-host"), "--ini-dir", ini_dir]
                                           + extra + [session])
                    ini = os.path.join(ini_dir, "Macros", "Vesk.ini")
                    settings = open(ini, "rb").read() if os.path.exists(ini) else None
                    mask = lambda data: None if data is None else LOCAL_TIME.sub(b"{{localtime}}", data)
                    # The settings directory is a fresh name each run.
                    err = err.replace(ini_dir.encode(), b"{{inidir}}")
                    if ignore_stderr:
                        err = b"".join(line for line in err.splitlines(keepends=True)
                                       if not re.search(ignore_stderr.encode(), line))
                    shown.append((status, mask(out), mask(err), mask(settings)))
            if shown[0] != shown[1]:
                problems.append(f"plugin-host {' '.join(extra)} {os.path.relpath(session, ROOT)}: differs\n"
                                f"  old {shown[0]!r}\n  new {shown[1]!r}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--cases", type=int, default=500)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--ignore-stderr", metavar="REGEX",
                        help="leave out plugin-host trace lines that match (a line one side adds on purpose)")
    args = parser.parse_args()
    problems = []
    compare_matcher(args.old, args.new, args.cases, args.seed, problems)
    compare_sessions(args.old, args.new, problems, args.ignore_stderr)
    for problem in problems[:10]:
        print(problem)
    print(f"{len(problems)} differences ({args.cases} pattern sets, {len(session_files())} sessions)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
