#!/usr/bin/env python3
"""Concurrency test: several game clients record into one settings file.

Four writer processes run at once on one settings folder that already holds
the user's own sections and keys, each owning its keys:
  - a plugin-host session that hears only death counts (DeathCount),
  - a plugin-host session that hears only times of death (TimeOfDeath and
    TimeOfDeathLocal, written as a pair),
  - two settings-writer processes writing keys of their own through the
    plug-in's settings layer (Writer3, Writer4).
A fifth plugin-host session types "/ombrith" over and over, and this script
polls the file's bytes as well. Afterwards every key of the user must still
be there and each writer's key must hold the last value that writer wrote;
the reports must never show a value going back, and each polled file must be
whole (no torn file, no value going back).

    concurrency_test.py --plugin-host HOST --writer SETTINGS_WRITER
                        [--emulator wine] [--lines N] [--runs R]

With --emulator (the Windows build) the programs run under it, against the
real private-profile functions; only the plug-in's named mutex protects the
writers there. Polled files are still counted there, but a torn poll is
reported rather than failed: Wine rewrites a file in place, so a reader that
takes no lock can meet one half written, which the plug-in cannot prevent.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

USER_FILE = (b"[Keep]\r\nMine=user's own\r\n[Ombrith]\r\nNote=kept too\r\n"
             b"[Last]\r\nZ=26\r\n")
USER_KEYS = {(b"keep", b"mine"): b"user's own", (b"ombrith", b"note"): b"kept too",
             (b"last", b"z"): b"26"}
LOCAL_TIME = re.compile(
    rb"^(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
    rb"[ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}$")
REPORT = re.compile(r"^Ombrith is on death (\d+) last died (\d*)$")
OWN_KEYS = (b"deathcount", b"timeofdeath", b"writer3", b"writer4")


def parse(data):
    """The keys of a settings file, by lower-case (section, key); None when torn."""
    if data.startswith(b"\xff\xfe") or data.startswith(b"\xfe\xff"):
        return None
    keys = {}
    section = None
    for line in re.split(rb"\r\n|\r|\n", data):
        line = line.strip(b" \t")
        if not line:
            continue
        if line.startswith(b"[") and line.endswith(b"]"):
            section = line[1:-1].lower()
            continue
        key, equals, value = line.partition(b"=")
        if not equals or section is None:
            return None
        keys.setdefault((section, key.strip().lower()), value.strip())
    return keys


def check_poll(keys, last):
    """A text telling what is wrong with one polled file, or None."""
    for name, value in USER_KEYS.items():
        if keys.get(name) != value:
            return f"the user's key {name} is {keys.get(name)!r}"
    for key in OWN_KEYS:
        value = keys.get((b"ombrith", key))
        if value is None:
            if last.get(key, 0) > 0:
                return f"{key.decode()} vanished"
            continue
        if not value.isdigit():
            return f"{key.decode()} is torn: {value[:40]!r}"
        if int(value) < last.get(key, 0):
            return f"{key.decode()} went back from {last[key]} to {int(value)}"
        last[key] = int(value)
    # Empty between the steps of one time of death: the previous death's
    # local time goes before the new time of death is written.
    local = keys.get((b"ombrith", b"timeofdeathlocal"))
    if local and not LOCAL_TIME.match(local):
        return f"TimeOfDeathLocal is torn: {local!r}"
    return None


def host_session(path, lines, message):
    with open(path, "w", newline="\n") as f:
        for n in range(1, lines + 1):
            f.write(message.format(n) + "\n")


def run_once(args, emulator, folder):
    macros = os.path.join(folder, "Macros")
    os.makedirs(macros)
    settings = os.path.join(macros, "Vesk.ini")
    with open(settings, "wb") as f:
        f.write(USER_FILE)
    deaths = os.path.join(folder, "deaths.txt")
    times = os.path.join(folder, "times.txt")
    reports = os.path.join(folder, "reports.txt")
    host_session(deaths, args.lines, "Someone says: This makes {} Death")
    host_session(times, args.lines, "Time of Death is {}.")
    host_session(reports, args.lines, "/ombrith")
    # The settings writer takes the directory as the host would give it.
    directory = folder if not emulator else "Z:" + folder.replace("/", "\\")
    commands = [
        emulator + [args.host, "--ini-dir", folder, deaths],
        emulator + [args.host, "--ini-dir", folder, times],
        emulator + [args.writer, directory, "Writer3", str(args.lines)],
        emulator + [args.writer, directory, "Writer4", str(args.lines)],
    ]
    reader = subprocess.Popen(emulator + [args.host, "--ini-dir", folder, reports],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    writers = [subprocess.Popen(c, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
               for c in commands]
    polls = torn = 0
    problems = []
    last = {}
    start = time.monotonic()
    while any(w.poll() is None for w in writers):
        with open(settings, "rb") as f:
            keys = parse(f.read())
        polls += 1
        problem = "not a whole settings file" if keys is None else check_poll(keys, last)
        if problem:
            torn += 1
            if not emulator and len(problems) < 5:
                problems.append(f"poll {polls}: {problem}")
        time.sleep(0.002)
    elapsed = time.monotonic() - start
    report_out, report_err = reader.communicate()
    for w, c in zip(writers, commands):
        _, errors = w.communicate()
        if w.returncode != 0:
            problems.append(f"{os.path.basename(c[len(emulator)])} exited {w.returncode}: "
                            f"{errors.decode(errors='replace')[-300:]}")
    if reader.returncode != 0:
        problems.append(f"the reporting session exited {reader.returncode}")

    # The reports, taken under the plug-in's lock, never go back.
    reported = {"count": 0, "time": 0}
    report_lines = report_out.decode("latin-1").splitlines()
    for line in report_lines:
        match = REPORT.match(line)
        if not match:
            continue
        count, when = int(match.group(1)), int(match.group(2) or 0)
        if count < reported["count"] or when < reported["time"]:
            problems.append(f"a report went back: {line}")
            break
        reported = {"count": count, "time": when}

    with open(settings, "rb") as f:
        final = parse(f.read())
    lost = 0
    if final is None:
        problems.append("the final file is not a whole settings file")
    else:
        for name, value in USER_KEYS.items():
            if final.get(name) != value:
                problems.append(f"the user's key {name} was lost: {final.get(name)!r}")
        for key in OWN_KEYS:
            value = final.get((b"ombrith", key))
            if value != str(args.lines).encode():
                lost += 1
                problems.append(f"{key.decode()} holds {value!r}, not the last value {args.lines}")
        local = final.get((b"ombrith", b"timeofdeathlocal"))
        if local is None or not LOCAL_TIME.match(local):
            problems.append(f"TimeOfDeathLocal is {local!r}")
    stray = [n for n in os.listdir(macros) if n != "Vesk.ini"]
    if stray:
        problems.append(f"files left beside the settings file: {stray}")
    return {"polls": polls, "torn": torn, "lost": lost, "problems": problems,
            "seconds": elapsed, "reports": len(report_lines)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--plugin-host", dest="host", required=True)
    parser.add_argument("--writer", required=True, help="the settings-writer program")
    parser.add_argument("--emulator", default="")
    parser.add_argument("--lines", type=int, default=3000, help="recorded lines per writer")
    parser.add_argument("--runs", type=int, default=1)
    args = parser.parse_args()
    emulator = [args.emulator] if args.emulator else []

    failed = False
    for run in range(args.runs):
        folder = tempfile.mkdtemp(prefix="vesk-concurrency-")
        try:
            result = run_once(args, emulator, folder)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        build = "Windows build under Wine" if emulator else "native build"
        print(f"run {run + 1} ({build}): 4 writers x {args.lines} recorded lines, "
              f"{result['reports']} reports, {result['polls']} polls in {result['seconds']:.1f} s; "
              f"lost updates {result['lost']}, polls that met a torn or going-back file "
              f"{result['torn']}")
        for problem in result["problems"]:
            print("  " + problem)
        failed = failed or bool(result["problems"])
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
