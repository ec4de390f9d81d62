#!/usr/bin/env python3
"""The README quotes no measured figure: times, sizes, rates, shares and
speed-ups live in docs/benchmarks.md, each with the commit and the machine it
was measured on, where a run of a target replaces them. A figure pasted into
the README would go stale unseen; this test names each one, with its line.

    readme_figures_test.py README.md
"""
import re
import sys

# A number with the unit of a measurement after it: "0.27 s", "3 MB",
# "97.1%", "1.85x", "4015 MB/s", "349,725 bytes", "20 lines a second".
FIGURE = re.compile(
    r"(?<![\w.])\d[\d,]*(?:\.\d+)?\s?"
    r"(?:%|x\b|(?:ns|µs|us|ms|s|sec|seconds?|minutes?|KB|MB|GB|KiB|MiB|GiB|bytes|"
    r"MB/s|GB/s)(?![\w/])|(?:lines|calls|callbacks) (?:a|per) second)")


def figures(text):
    return [(number, match.group(0))
            for number, line in enumerate(text.splitlines(), 1)
            for match in FIGURE.finditer(line)]


def main():
    # The rule itself, on what it must and must not take for a figure.
    assert [f for _, f in figures("ran in 0.27 s, 3 MB peak, 97.1% covered, 1.85x, "
                                  "349,725 bytes, 537 MB/s, 20 lines a second")] == [
        "0.27 s", "3 MB", "97.1%", "1.85x", "349,725 bytes", "537 MB/s", "20 lines a second"]
    assert figures('Time of Death is 10:30. column 22, line 1 "#a#-#b#." -j 4 2>&1 '
                   "127.0.0.1:8018 MQ2Vesk-VERSION.zip 32-bit") == []
    with open(sys.argv[1], encoding="utf-8") as f:
        found = figures(f.read())
    for number, figure in found:
        print(f"README.md:{number}: quotes the figure {figure!r}; put it in docs/benchmarks.md "
              "with its commit and machine, and point there")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
