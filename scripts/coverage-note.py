#!/usr/bin/env python3
"""Writes docs/coverage.md from gcovr's JSON summary of a `make coverage` run.

    coverage-note.py SUMMARY.json OUT.md

The page holds the product code's line, function and branch coverage with
the commit and the date they were measured on, and the lines of each
product folder, so that no figure is copied by hand. It prints the one-line
figure as well, for the make output.
"""
import datetime
import json
import subprocess
import sys


def percent(covered, total):
    return 100.0 * covered / total if total else 100.0


def commit():
    try:
        head = subprocess.run(["git", "rev-parse", "--short", "HEAD"], capture_output=True,
                              text=True, check=True).stdout.strip()
        dirty = subprocess.run(["git", "status", "--porcelain", "--untracked-files=no"],
                               capture_output=True, text=True, check=True).stdout.strip()
        return head + (" with uncommitted changes" if dirty else "")
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: coverage-note.py SUMMARY.json OUT.md")
    with open(sys.argv[1], encoding="utf-8") as f:
        summary = json.load(f)
    folders = {}
    for entry in summary["files"]:
        folder = entry["filename"].split("/", 1)[0] if "/" in entry["filename"] else "."
        covered, total = folders.get(folder, (0, 0))
        folders[folder] = (covered + entry["line_covered"], total + entry["line_total"])

    figure = (f"{summary['line_percent']:.1f}% of {summary['line_total']:,} lines, "
              f"{summary['function_percent']:.1f}% of {summary['function_total']:,} functions, "
              f"{summary['branch_percent']:.1f}% of {summary['branch_total']:,} branches")
    lines = [
        "# Coverage",
        "",
        "Written by `make coverage` (scripts/coverage-note.py); do not edit by hand.",
        "Line coverage of the product code under the native build's tests",
        "(gcc `--coverage`, gcovr; the tests, benchmarks and fuzz targets are not counted).",
        "The line-by-line report is build/coverage/coverage.html.",
        "",
        f"- Commit: {commit()}",
        f"- Measured: {datetime.date.today().isoformat()}",
        f"- **{figure}**",
        "",
        "| Folder | Lines covered | Lines | Share |",
        "|---|---:|---:|---:|",
    ]
    for folder in sorted(folders):
        covered, total = folders[folder]
        lines.append(f"| {folder}/ | {covered:,} | {total:,} | {percent(covered, total):.1f}% |")
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    print(f"coverage: {figure} (written to {sys.argv[2]})")


if __name__ == "__main__":
    main()
