#!/usr/bin/env python3
"""The bash completion of vizad-match, typed into an interactive bash on a
pseudo-terminal: readline, COMP_WORDBREAKS and the completion's own quoting
take part as they do for a user, so that "--format=<Tab>" offers the forms
and "--form<Tab>" gives "--format=", not "--format\\=".

    completion_test.py --completion PATH/docs/completion/vizad-match
"""
import argparse
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

COMPLETION = None
MARK = "@@"  # what Ctrl-T prints around the line being edited


class Shell:
    """An interactive bash on a pseudo-terminal, with the completion loaded."""

    def __init__(self, workdir):
        rc = os.path.join(workdir, "rc")
        with open(rc, "w") as f:
            f.write(f"""PS1='$ '
bind 'set bell-style none'
bind 'set show-all-if-ambiguous on'
bind 'set completion-query-items 1000'
bind 'set page-completions off'
bind -x '"\\C-t": printf "{MARK}%s{MARK}\\n" "$READLINE_LINE"'
source {COMPLETION!r}
""")
        self.primary, secondary = pty.openpty()
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "dumb", "HOME": workdir,
               "INPUTRC": "/dev/null"}
        self.process = subprocess.Popen(["bash", "--noprofile", "--rcfile", rc, "-i"],
                                        stdin=secondary, stdout=secondary, stderr=secondary,
                                        cwd=workdir, env=env, start_new_session=True)
        os.close(secondary)
        self.read_until("$ ")

    def read_until(self, token, count=1, timeout=20):
        out = ""
        deadline = time.monotonic() + timeout
        while out.count(token) < count:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no {token!r} from bash; it wrote {out!r}")
            ready, _, _ = select.select([self.primary], [], [], left)
            if ready:
                out += os.read(self.primary, 4096).decode("utf-8", "replace")
        return out

    def type(self, text):
        """Types `text` (Tabs included), then asks for the line being edited;
        returns (what bash wrote meanwhile, the line), and clears the line."""
        os.write(self.primary, text.encode())
        os.write(self.primary, b"\x14")  # Ctrl-T
        out = self.read_until(MARK, count=2)
        os.write(self.primary, b"\x15")  # Ctrl-U: the line is emptied
        shown, line, _ = out.split(MARK, 2)
        return shown, line

    def close(self):
        os.killpg(self.process.pid, 9)
        self.process.wait()
        os.close(self.primary)


class Completion(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)
        with open(os.path.join(self.dir, "pats.txt"), "w") as f:
            f.write("#a#\n")
        os.mkdir(os.path.join(self.dir, "logs"))
        self.shell = Shell(self.dir)
        self.addCleanup(self.shell.close)

    # (typed, the line after completion, words the list must show)
    CASES = [
        ("vizad-match --form\t", "vizad-match --format=", []),
        ("vizad-match --format=\t", "vizad-match --format=", ["dot", "json", "text"]),
        ("vizad-match --format=te\t", "vizad-match --format=text ", []),
        ("vizad-match --color=\t", "vizad-match --color=", ["always", "auto", "never"]),
        ("vizad-match --color=n\t", "vizad-match --color=never ", []),
        ("vizad-match --explain=\t", "vizad-match --explain=",
         ["json", "patterns", "text", "walk"]),
        ("vizad-match --explain=w\t", "vizad-match --explain=walk ", []),
        ("vizad-match --hide\t", "vizad-match --hide-skips ", []),
        ("vizad-match --fol\t", "vizad-match --follow ", []),
        ("vizad-match -f pa\t", "vizad-match -f pats.txt ", []),
        ("vizad-match pats.txt lo\t", "vizad-match pats.txt logs/", []),
        ("vizad-match -e pa\t", "vizad-match -e pa", []),  # a pattern of the user's own
    ]

    def test_tab_completes_options_values_and_files_in_a_real_bash(self):
        for typed, line, listed in self.CASES:
            with self.subTest(typed=typed):
                shown, got = self.shell.type(typed)
                self.assertEqual(got, line)
                words = set(re.findall(r"[\w-]+", shown))
                for word in listed:
                    self.assertIn(word, words, shown)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--completion", required=True)
    args, rest = parser.parse_known_args()
    COMPLETION = os.path.abspath(args.completion)
    unittest.main(argv=[sys.argv[0]] + rest)
