#!/usr/bin/env python3
"""The programs' man pages and bash completions keep up with the programs:
each page formats without a warning, the options its OPTIONS section
describes are exactly those the program's --help lists, and the completion,
run by bash, offers exactly those options too.

    man_pages_test.py --docs DOCS_DIR PROGRAM...
"""
import argparse
import os
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])(--[a-z][a-z-]*|-[a-zA-Z])\b")


def help_options(program):
    """The options --help lists: those that begin an entry of its option list
    (a line indented by two blanks), not those named in the prose."""
    usage = subprocess.run([program, "--help"], capture_output=True, text=True,
                           check=True).stdout
    entries = re.findall(r"^  (-[^ ].*?)(?:  |$)", usage, re.MULTILINE)
    return set(OPTION.findall(" ".join(entries)))


def page_options(page):
    """The options named in the tags of the OPTIONS section's .TP items."""
    section = page.split("\n.SH OPTIONS\n", 1)[1].split("\n.SH ", 1)[0]
    tags = re.findall(r"^\.TP\n(.*)$", section, re.MULTILINE)
    return set(OPTION.findall(" ".join(tags).replace("\\-", "-")))


def completion_options(path):
    """What the completion offers for a word that is "-", run by bash."""
    with open(path) as f:
        function = re.search(r"^complete .*-F (\S+)", f.read(), re.MULTILINE).group(1)
    script = (f'source "$1"; COMP_WORDS=(program -); COMP_CWORD=1; {function}; '
              'printf "%s\\n" "${COMPREPLY[@]}"')
    done = subprocess.run(["bash", "-c", script, "bash", path], capture_output=True, text=True)
    if done.returncode != 0 or done.stderr:
        return None, done.stderr.strip()
    return {word.rstrip("=") for word in done.stdout.split() if word != "--"}, ""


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
        formatted = subprocess.run(["groff", "-man", "-ww", "-z", "-Tutf8", page_path],
                                   capture_output=True, text=True)
        if formatted.returncode != 0 or formatted.stderr:
            problems.append(f"{name}.1 does not format cleanly: {formatted.stderr.strip()}")
        usage = help_options(program)
        described = page_options(page)
        for option in sorted(usage - described):
            problems.append(f"{name}.1 does not describe {option}")
        for option in sorted(described - usage):
            problems.append(f"{name}.1 describes {option}, which --help does not list")
        offered, error = completion_options(os.path.join(args.docs, "completion", name))
        if offered is None:
            problems.append(f"the completion of {name} fails in bash: {error}")
        else:
            for option in sorted(usage - offered):
                problems.append(f"the completion of {name} does not offer {option}")
            for option in sorted(offered - usage):
                problems.append(f"the completion of {name} offers {option}, "
                                "which --help does not list")
        print(f"{name}: {len(usage)} options of --help in the man page and the completion")
    print("\n".join(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
