#!/usr/bin/env python3
"""Kill test: a long chat session is killed (SIGKILL) at a random moment,
many times over, and after each kill the settings file must hold, for every
key, a whole value that the session wrote: the old one or a newer one, never
a cut or mixed one, and no foreign line.

    kill_test.py SESSION_PROGRAM [--runs N] [--seed S]
    kill_test.py --plugin-host PLUGIN_HOST [--emulator wine] [--runs N] [--seed S]

SESSION_PROGRAM is reliability-session; each of its values is
"<n>-<filler>-<n>" with n % 97 filler bytes, 'x' for even n and 'y' for odd.
With --plugin-host the session is a script of the same values fed to the
host program, with reports and reloads of the plug-in between them.

With --emulator (the Windows build) the host runs under it, against the real
private-profile functions, which rewrite a file in place; the plug-in points
them at a copy of the file and puts the copy in the file's place by a rename,
so there too every kill must leave a whole file.

A kill may leave the killed writer's temporary file (".Vesk.ini.tmp"
natively, ".Vesk.ini.new" under the emulator) until the next write; nothing
else may appear beside the settings file and its lock file.

The closing line gives the kills, the distinct file states seen and what
was left beside the file.
"""
import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

VALUE = re.compile(rb"^(\d+)-([xy]*)-(\d+)$")
LOCAL_TIME = re.compile(
    rb"^(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
    rb"[ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}$")
KEYS = (b"DeathCount", b"TimeOfDeath", b"TimeOfDeathLocal")


def whole_number(value):
    """The number of a whole value, or None when the value is cut or mixed."""
    match = VALUE.match(value)
    if not match or match.group(1) != match.group(3):
        return None
    n = int(match.group(1))
    filler = match.group(2)
    if len(filler) != n % 97 or filler != (b"x" if n % 2 == 0 else b"y") * len(filler):
        return None
    return n


def numbered(n):
    return f"{n}-{('x' if n % 2 == 0 else 'y') * (n % 97)}-{n}"


def write_host_session(path, first, lines=20000):
    """A plugin-host session whose values are numbered from `first` on."""
    n = first
    with open(path, "w", encoding="latin-1", newline="\n") as f:
        for i in range(lines):
            if i % 10 == 3:
                f.write(f"Someone: This makes {numbered(n)} Death\n")
                n += 1
            elif i % 10 == 7:
                f.write(f"Time of Death is {numbered(n)}.\n")
                n += 1
            elif i % 100 == 99:
                f.write("/ombrith\n")
            elif i % 1000 == 555:
                f.write(":reload\n")
            else:
                f.write("chatter " + "\xe9%" * (i % 40) + "\n")


def check_file(path, last):
    """Checks the settings file; returns the numbers it holds per key, or an error text."""
    with open(path, "rb") as f:
        data = f.read()
    lines = [line for line in re.split(rb"[\r\n]", data) if line]
    if not lines or lines[0] != b"[Ombrith]":
        return f"no section header first: {data[:200]!r}"
    numbers = {}
    for line in lines[1:]:
        key, equals, value = line.partition(b"=")
        if not equals or key not in KEYS or key in numbers:
            return f"foreign or repeated line {line[:100]!r}"
        if key == b"TimeOfDeathLocal":
            # Empty between the steps of one time of death: the previous
            # death's local time goes before the new time of death is written.
            if value and not LOCAL_TIME.match(value):
                return f"cut local time {value!r}"
            numbers[key] = None
            continue
        n = whole_number(value)
        if n is None:
            return f"torn value for {key.decode()}: {value[:120]!r}"
        if n < last.get(key, 0):
            return f"{key.decode()} went back from {last[key]} to {n}"
        numbers[key] = n
    return numbers


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("session", nargs="?")
    parser.add_argument("--plugin-host", dest="host")
    parser.add_argument("--emulator", default="", help="runs the host (the Windows build)")
    parser.add_argument("--runs", type=int, default=40)
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    if (args.session is None) == (args.host is None):
        parser.error("give either SESSION_PROGRAM or --plugin-host")
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)

    folder = tempfile.mkdtemp(prefix="vesk-kill-")
    try:
        os.mkdir(os.path.join(folder, "Macros"))
        settings = os.path.join(folder, "Macros", "Vesk.ini")
        last = {}
        first = 1
        states = set()
        for run in range(args.runs):
            if args.host:
                script = os.path.join(folder, "session.txt")
                write_host_session(script, first)
                command = ([args.emulator] if args.emulator else []) + [
                    args.host, "--ini-dir", folder, script]
            else:
                command = [args.session, folder, "0", str(first)]
            process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            # Under the emulator the program takes about a second to start.
            time.sleep(rng.uniform(0.005, 0.25) + (rng.uniform(0.8, 1.6) if args.emulator else 0))
            process.send_signal(signal.SIGKILL)
            _, errors = process.communicate()
            if process.returncode != -signal.SIGKILL:
                print(f"run {run}: the session ended by itself ({process.returncode}): "
                      f"{errors.decode(errors='replace')}")
                return 1
            if not os.path.exists(settings):
                continue
            result = check_file(settings, last)
            if isinstance(result, str):
                print(f"run {run} (seed {seed}): {result}")
                return 1
            for key, n in result.items():
                if n is not None:
                    last[key] = n
            states.add(tuple(sorted(last.items())))
            first = max(last.values(), default=0) + 1
        if not last:
            print("the session never wrote the settings file")
            return 1
        strays = [name for name in os.listdir(os.path.join(folder, "Macros"))
                  if name not in ("Vesk.ini", ".Vesk.ini.lock")]
        program = "plugin-host" if args.host else "reliability-session"
        if args.emulator:
            program += " under " + os.path.basename(args.emulator)
        print(f"kill test of {program}: {args.runs} kills (seed {seed}), {len(states)} distinct "
              f"file states, every file whole; newest DeathCount {last.get(b'DeathCount')}, "
              f"TimeOfDeath {last.get(b'TimeOfDeath')}; files left beside it: {strays}")
        # Each completed write removes what killed writers left, so at most the
        # last killed session's temporary file can remain.
        if len(strays) > 1 or any(name not in (".Vesk.ini.tmp", ".Vesk.ini.new") for name in strays):
            print(f"abandoned files pile up: {strays}")
            return 1
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
