#!/usr/bin/env python3
"""The progress line of a long replay, with both programs' standard output
and standard error on one terminal: it shows (with the share read and the
time left when the input is a file), and it is erased before any chat or
callback line is written, so the two never run together.

    replay_progress_test.py --plugin-host PATH --vizad-match PATH
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

ERASE = b"\r\x1b[K"
PROBLEMS = []


def expect(condition, what):
    if not condition:
        PROBLEMS.append(what)


def on_terminal(command, feed=None, read_after=0.0):
    """Runs `command` with stdout and stderr on one pseudo-terminal; `feed`, if
    given, writes its standard input (a pipe). The terminal is read from
    `read_after` seconds on: until then a program that writes much is held
    up once the terminal's buffer is full. Returns everything shown."""
    master, slave = os.openpty()
    process = subprocess.Popen(command, stdin=subprocess.PIPE if feed else subprocess.DEVNULL,
                               stdout=slave, stderr=slave)
    os.close(slave)
    shown = []

    def read():
        time.sleep(read_after)
        while True:
            try:
                data = os.read(master, 65536)
            except OSError:  # the terminal's last writer is gone
                return
            if not data:
                return
            shown.append(data)

    reader = threading.Thread(target=read)
    reader.start()
    if feed:
        feed(process.stdin)
        process.stdin.close()
    process.wait(timeout=120)
    reader.join(timeout=30)
    os.close(master)
    return process.returncode, b"".join(shown).replace(b"\r\n", b"\n")


def check_erased_before(shown, line, program):
    """Each progress line shown is erased before `line` is written."""
    progress = re.compile(rb"\r" + program + rb": \d+ lines, \d+ lines a second[^\r\n]*\x1b\[K")
    expect(progress.search(shown), f"{program.decode()}: no progress line in {shown[-300:]!r}")
    for at in [m.start() for m in re.finditer(re.escape(line), shown)]:
        before = shown[:at]
        last_progress = max([m.end() for m in progress.finditer(before)], default=-1)
        expect(last_progress < 0 or before.rfind(ERASE) >= last_progress,
               f"{program.decode()}: {line!r} follows a progress line not erased: "
               f"{before[-120:]!r}")


def slow_feed(first, rest):
    """Writes `first`, waits past the progress line's first redraw, then `rest`."""
    def feed(pipe):
        pipe.write(first)
        pipe.flush()
        time.sleep(0.6)
        pipe.write(rest)
    return feed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--plugin-host", required=True)
    parser.add_argument("--vizad-match", required=True)
    args = parser.parse_args()
    noise = b"".join(b"[Tue Dec 22 14:58:03 2026] noise %d\n" % n for n in range(6000))

    with tempfile.TemporaryDirectory(prefix="vesk-progress-") as work:
        # A pipe: lines and rate only, erased before the chat line.
        status, shown = on_terminal(
            [args.plugin_host, "--ini-dir", work, "--log", "-"],
            slow_feed(noise, noise[:noise.index(b"\n", 20000) + 1] + b"This makes 7 Death\n"))
        expect(status == 0, f"plugin-host on a pipe: exit {status}")
        check_erased_before(shown, b"Ombrith Death:7", b"plugin-host")
        check_erased_before(shown, b"MQ2Vesk Module Unloaded", b"plugin-host")
        expect(b"% read" not in shown, "plugin-host on a pipe shows a share read")

        # A file: the share read and the time left; every recorded death
        # writes the settings file, slow enough for the line to show.
        log = os.path.join(work, "chat.log")
        with open(log, "wb") as f:
            f.write(noise + b"".join(b"This makes %d Death\n" % n for n in range(1, 1500)))
        status, shown = on_terminal([args.plugin_host, "--ini-dir", work, "--log", log])
        expect(status == 0, f"plugin-host on a file: exit {status}")
        expect(re.search(rb"\d+% read, \d+:\d\d left", shown),
               f"plugin-host on a file shows no share read: {shown[-300:]!r}")
        check_erased_before(shown, b"Ombrith Death:1499", b"plugin-host")

        patterns = os.path.join(work, "patterns.txt")
        with open(patterns, "wb") as f:
            f.write(b"This makes #1# Death\n")
        status, shown = on_terminal(
            [args.vizad_match, "--log", patterns, "-"],
            slow_feed(noise, noise[:noise.index(b"\n", 20000) + 1] + b"This makes 7 Death\n"))
        expect(status == 0, f"vizad-match: exit {status}")
        check_erased_before(shown, b'{"line":', b"vizad-match")
        check_erased_before(shown, b"vizad-match: 6", b"vizad-match")  # the summary

        # A file, its callbacks held up by a terminal that is read late: the
        # share read and the time left.
        status, shown = on_terminal([args.vizad_match, "--log", patterns, log], read_after=0.6)
        expect(status == 0, f"vizad-match on a file: exit {status}")
        expect(re.search(rb"\d+% read, \d+:\d\d left", shown),
               f"vizad-match on a file shows no share read: {shown[-300:]!r}")
        check_erased_before(shown, b'{"line":7499,', b"vizad-match")

    for problem in PROBLEMS:
        print(problem)
    return 1 if PROBLEMS else 0


if __name__ == "__main__":
    sys.exit(main())
