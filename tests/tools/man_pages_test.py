#!/usr/bin/env python3
"""The programs' man pages and bash completions keep up with the programs:
each page formats without a warning, and every option the program's --help
lists is in its man page and in its completion.

    man_pages_test.py --docs DOCS_DIR PROGRAM...
"""
import argparse
import os
import re
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--docs", required=True)
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    problems = []
    for program in args.programs:
        name = os.path.basename(program)
        page_path = os.path.join(args.docs, "man", name + ".1")
        with open(page_path) as f:
            page = f.read()
        with open(os.path.join(args.docs, "completion", name)) as f:
            completion = f.read()
        formatted = subprocess.run(["groff", "-man", "-ww", "-z", "-Tutf8", page_path],
                                   capture_output=True, text=True)
        if formatted.returncode != 0 or formatted.stderr:
            problems.append(f"{name}.1 does not format cleanly: {formatted.stderr.strip()}")
        usage = subprocess.run([program, "--help"], capture_output=True, text=True,
                               check=True).stdout
        options = sorted(set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*|-[a-z])\b", usage)))
        for option in options:
            if option.replace("-", "\\-") not in page:
                problems.append(f"{name}.1 does not mention {option}")
            if not re.search(r"(?<![\w-])" + re.escape(option) + r"(?![\w-])", completion):
                problems.append(f"the completion of {name} does not offer {option}")
        print(f"{name}: {len(options)} options of --help in the man page and the completion")
    print("\n".join(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
