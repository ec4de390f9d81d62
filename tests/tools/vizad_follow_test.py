#!/usr/bin/env python3
"""vizad-match --follow against a writer that appends, writes half lines,
truncates the log and rotates it (renames it away and starts a new one):
every line written is matched once, in order, none is read twice, and each
result comes out while the program keeps following. The time from a line's
write to its result is printed, not judged: it depends on the machine.

    vizad_follow_test.py --binary PATH/vizad-match
"""
import argparse
import json
import os
import select
import subprocess
import sys
import tempfile
import time
import unittest

BINARY = None


class Follow(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.patterns = os.path.join(self.dir.name, "p.txt")
        with open(self.patterns, "wb") as f:
            f.write(b"x#n#\n")
        self.log = os.path.join(self.dir.name, "chat.log")
        self.latencies = []

    def start(self, *options):
        tool = subprocess.Popen([BINARY, "--follow", *options, self.patterns, self.log],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: (tool.kill(), tool.wait(), tool.stdout.close(),
                                 tool.stderr.close()))
        return tool

    def results(self, tool, count, guard=60):
        """The next `count` results (the captured n), waiting at most `guard`
        seconds in all: a guard against a hang, not a time limit."""
        got, pending = [], b""
        deadline = time.monotonic() + guard
        while len(got) < count:
            ready, _, _ = select.select([tool.stdout], [], [], max(0, deadline - time.monotonic()))
            if not ready:
                self.fail(f"only {got} of {count} results came; stderr: {tool.stderr.read1()!r}")
            chunk = os.read(tool.stdout.fileno(), 65536)
            if not chunk:
                self.fail(f"vizad-match ended: {tool.wait()}, {tool.stderr.read()!r}")
            pending += chunk
            *lines, pending = pending.split(b"\n")
            got += [json.loads(line)["captures"][0][1] for line in lines]
        return got

    def write(self, data, mode="ab"):
        with open(self.log, mode) as f:
            f.write(data)

    def timed(self, tool, data, expected):
        started = time.monotonic()
        self.write(data)
        self.assertEqual(self.results(tool, len(expected)), expected)
        self.latencies.append(time.monotonic() - started)

    def test_follows_appends_half_lines_truncation_and_rotation_reading_no_line_twice(self):
        self.write(b"x1\nx2\n", "wb")
        tool = self.start()
        self.assertEqual(self.results(tool, 2), ["1", "2"])  # what the file held
        self.timed(tool, b"x3\n", ["3"])
        # Half a line is held until its end comes.
        self.write(b"x4")
        time.sleep(0.3)
        self.timed(tool, b"44\nx5\n", ["444", "5"])
        # Truncated: what follows is read from the new start, nothing again.
        with open(self.log, "wb"):
            pass
        time.sleep(0.3)  # the truncation seen before the file grows again
        self.timed(tool, b"x6\n", ["6"])
        # Rotated: lines written to the old file before the rename still
        # come, then the new file from its start.
        self.write(b"x7\n")
        os.rename(self.log, self.log + ".1")
        self.write(b"x8\nx9\n", "wb")
        self.assertEqual(self.results(tool, 3), ["7", "8", "9"])
        # The name empty for a while (removed, then made again).
        os.remove(self.log)
        time.sleep(0.3)
        self.timed(tool, b"x10\n", ["10"])
        # Many lines in a burst, then one more: all of them, once.
        self.timed(tool, b"".join(b"x%d\n" % n for n in range(11, 2011)),
                   [str(n) for n in range(11, 2011)])
        self.timed(tool, b"x2011\n", ["2011"])
        self.assertIsNone(tool.poll())  # still following
        print("\nfollow: a line's result %.0f to %.0f ms after its write (%d writes)"
              % (1000 * min(self.latencies), 1000 * max(self.latencies), len(self.latencies)),
              file=sys.stderr)

    def test_the_text_form_and_log_follow_a_stamped_log(self):
        self.write(b"", "wb")
        tool = subprocess.Popen([BINARY, "--follow", "--log", "--format=text", "-n",
                                 self.patterns, self.log], stdout=subprocess.PIPE)
        self.addCleanup(lambda: (tool.kill(), tool.wait(), tool.stdout.close()))
        self.write(b"[Tue Dec 22 14:58:03 2026] x7\n")
        deadline = time.monotonic() + 60
        out = b""
        while out.count(b"\n") < 2 and time.monotonic() < deadline:
            if select.select([tool.stdout], [], [], 1)[0]:
                out += os.read(tool.stdout.fileno(), 4096)
        self.assertEqual(out, b'1:x7\n  ' + self.patterns.encode() + b':1: n = "7"\n')


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    args, rest = parser.parse_known_args()
    BINARY = args.binary
    unittest.main(argv=[sys.argv[0]] + rest)
