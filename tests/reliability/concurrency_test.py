#!/usr/bin/env python3
"""Concurrency test: several game clients record into one settings file.

Writer processes run at once on one settings folder that already holds the
user's own sections and keys, each owning its keys:
  - a plugin-host session that hears only death counts (DeathCount),
  - a plugin-host session that hears only times of death (TimeOfDeath and
    TimeOfDeathLocal, written as a pair),
  - settings-writer processes writing keys of their own through the
    plug-in's settings layer (Writer3, Writer4, ...: --writers in all).
A further plugin-host session types "/ombrith" over and over, and this
script polls the file's bytes as well. Afterwards every key of the user must
still be there and each writer's key must hold the last value that writer
wrote (else an update was lost); the reports must never show a value going
back, and each polled file must be whole (no torn file) and show no value
going back.

    concurrency_test.py --plugin-host HOST --writer SETTINGS_WRITER
                        [--emulator wine] [--lines N] [--runs R] [--writers W]
                        [--spelling same|linked-folder|linked-file|prefixes]
                        [--stall SECONDS] [--preload LIBRARY]

--spelling says how the writers reach the file; every second writer (the
reporting session with the first ones) uses the other spelling:
  same           one path for all,
  linked-folder  the settings directory and a symbolic link to it,
  linked-file    A/Macros/Vesk.ini a symbolic link to ../../B/Macros/Vesk.ini,
                 the writers on A and on B,
  prefixes       (--emulator only) one path, but every second writer runs in a
                 second Wine prefix, a copy of WINEPREFIX with its own server.

--stall stops the times-of-death session (SIGSTOP) while it holds the lock,
for SECONDS, and then lets it go on: a holder that is slow rather than dead.
The others must neither write without the lock meanwhile nor lose a record.
--preload puts LIBRARY in LD_PRELOAD of every writer (native build): a
library that makes flock fail shows the record-lock fallback at work.

With --emulator (the Windows build) the programs run under it, against the
real private-profile functions, and the plug-in's lock is a byte-range lock
on ".Vesk.ini.lock" beside the settings file. Polled files are still
counted there, but a torn poll is reported rather than failed: Wine
rewrites a file in place, so a reader that takes no lock can meet one half
written, which the plug-in cannot prevent. Lost updates, reports going back
and a torn final file fail in both builds.
"""
import argparse
import fcntl
import os
import re
import shutil
import signal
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
# What may lie beside the settings file after a run: the Windows build's
# lock file (and the native one's, on a file system without flock) and the
# Windows build's last-good copy of the file.
LOCK_FILE = ".Vesk.ini.lock"
KEPT_FILES = ("Vesk.ini", LOCK_FILE, ".Vesk.ini.last-good")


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


def own_keys(writers):
    return (b"deathcount", b"timeofdeath") + tuple(
        f"writer{n}".encode() for n in range(3, writers + 1))


def check_poll(keys, last, own):
    """What is wrong with one polled file, as ("torn" or "back", text), or None."""
    for name, value in USER_KEYS.items():
        if keys.get(name) != value:
            return "torn", f"the user's key {name} is {keys.get(name)!r}"
    for key in own:
        value = keys.get((b"ombrith", key))
        if value is None:
            if last.get(key, 0) > 0:
                return "torn", f"{key.decode()} vanished"
            continue
        if not value.isdigit():
            return "torn", f"{key.decode()} is torn: {value[:40]!r}"
        if int(value) < last.get(key, 0):
            return "back", f"{key.decode()} went back from {last[key]} to {int(value)}"
        last[key] = int(value)
    # Empty between the steps of one time of death: the previous death's
    # local time goes before the new time of death is written.
    local = keys.get((b"ombrith", b"timeofdeathlocal"))
    if local and not LOCAL_TIME.match(local):
        return "torn", f"TimeOfDeathLocal is torn: {local!r}"
    return None


def host_session(path, lines, message):
    with open(path, "w", newline="\n") as f:
        for n in range(1, lines + 1):
            f.write(message.format(n) + "\n")


def lay_out(spelling, base):
    """The settings folder to poll and the two directories writers are given."""
    real = os.path.join(base, "B")
    os.makedirs(os.path.join(real, "Macros"))
    if spelling == "linked-folder":
        os.symlink("B", os.path.join(base, "A"))
        return real, [real, os.path.join(base, "A")]
    if spelling == "linked-file":
        os.makedirs(os.path.join(base, "A", "Macros"))
        os.symlink("../../B/Macros/Vesk.ini", os.path.join(base, "A", "Macros", "Vesk.ini"))
        return real, [real, os.path.join(base, "A")]
    return real, [real, real]


def second_prefix(base):
    """The environment of a second Wine prefix: a copy of WINEPREFIX."""
    prefix = os.path.join(base, "second-prefix")
    shutil.copytree(os.environ["WINEPREFIX"], prefix, symlinks=True)
    return dict(os.environ, WINEPREFIX=prefix)


def lock_is_held(macros, emulator):
    """True when some process holds the settings lock (tried without waiting)."""
    if emulator:  # the Windows build's byte-range lock on the lock file
        try:
            fd = os.open(os.path.join(macros, LOCK_FILE), os.O_RDWR)
        except OSError:
            return False
        try:
            fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 0)
            return False
        except OSError:
            return True
        finally:
            os.close(fd)
    fd = os.open(macros, os.O_RDONLY | os.O_DIRECTORY)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return False
    except OSError:
        return True
    finally:
        os.close(fd)


def flock_holders(macros):
    """The processes holding a flock on the folder `macros` (native build)."""
    inode = os.stat(macros).st_ino
    holders = set()
    with open("/proc/locks") as locks:
        for line in locks:
            fields = line.split()
            if len(fields) >= 6 and fields[1] == "FLOCK" and fields[5].endswith(f":{inode}"):
                holders.add(int(fields[4]))
    return holders


STOP_TRIES = 10000  # each try stops the session for a millisecond or more


def stop_while_holding(process, macros, emulator):
    """Stops `process` at a moment it holds the lock; False when none was met.

    Natively the kernel names the holder. Under Wine the server holds every
    client's lock, so there only a lock held at every one of 150 tries over
    0.3 s, while the others come and go within a few milliseconds, is taken
    for the stopped writer's; the caller lets it go on if the lock goes free
    during the stall after all."""
    # A count of stops rather than a deadline: a loaded machine slows the
    # session and the tries alike, so each stop has the same chance.
    for _ in range(STOP_TRIES):
        if process.poll() is not None:
            break
        process.send_signal(signal.SIGSTOP)
        time.sleep(0.001)
        if not emulator:
            if process.pid in flock_holders(macros):
                return True
        else:
            held = True
            for _ in range(150):
                held = lock_is_held(macros, emulator)
                if not held:
                    break
                time.sleep(0.002)
            if held:
                return True
        process.send_signal(signal.SIGCONT)
        time.sleep(0.0005)
    return False


def run_once(args, emulator, base):
    real, directories = lay_out(args.spelling, base)
    prefix_env = second_prefix(base) if args.spelling == "prefixes" else None
    envs = [None, prefix_env]
    macros = os.path.join(real, "Macros")
    settings = os.path.join(macros, "Vesk.ini")
    with open(settings, "wb") as f:
        f.write(USER_FILE)
    own = own_keys(args.writers)
    deaths = os.path.join(base, "deaths.txt")
    times = os.path.join(base, "times.txt")
    reports = os.path.join(base, "reports.txt")
    host_session(deaths, args.lines, "Someone says: This makes {} Death")
    host_session(times, args.lines, "Time of Death is {}.")
    host_session(reports, args.lines, "/ombrith")

    def given(n):
        """The directory writer n is given (the settings writer takes it as the host would)."""
        directory = directories[n % 2]
        return directory if not emulator or n < 2 else "Z:" + directory.replace("/", "\\")

    commands = [emulator + [args.host, "--ini-dir", given(0), deaths],
                emulator + [args.host, "--ini-dir", given(1), times]]
    for n in range(3, args.writers + 1):
        commands.append(emulator + [args.writer, given(n - 1), f"Writer{n}", str(args.lines)])
    reader = subprocess.Popen(emulator + [args.host, "--ini-dir", directories[0], reports],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=envs[0])
    if args.preload:
        envs = [dict(env or os.environ, LD_PRELOAD=args.preload) for env in envs]
    writers = [subprocess.Popen(c, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                env=envs[n % 2]) for n, c in enumerate(commands)]
    stall = {"at": time.monotonic() + 1.0 + (1.0 if emulator else 0), "until": None, "missed": 0}
    polls = 0
    faults = {"torn": 0, "back": 0}
    problems = []
    last = {}
    start = time.monotonic()
    while any(w.poll() is None for w in writers):
        now = time.monotonic()
        if args.stall and stall["at"] is not None and now >= stall["at"]:
            stall["at"] = None
            if stop_while_holding(writers[1], macros, emulator):
                # The stall counts from the stop: finding a moment the session
                # holds the lock can take a while on a loaded machine.
                stall["until"] = time.monotonic() + args.stall
            else:
                problems.append("the stalled session was never met holding the lock")
        if stall["until"] is not None and time.monotonic() >= stall["until"]:
            writers[1].send_signal(signal.SIGCONT)
            stall["until"] = None
        elif stall["until"] is not None and not lock_is_held(macros, emulator):
            # The lock went free while the session was stopped, so the lock
            # taken for the session's was another writer's (under Wine, one slowed by
            # the load for the whole probe): let it go on and try again.
            writers[1].send_signal(signal.SIGCONT)
            stall["until"] = None
            stall["missed"] += 1
            if stall["missed"] < 30:
                stall["at"] = time.monotonic() + 0.1
            else:
                problems.append("the stalled session was never met holding the lock "
                                f"in {stall['missed']} tries")
        with open(settings, "rb") as f:
            keys = parse(f.read())
        polls += 1
        fault = ("torn", "not a whole settings file") if keys is None else check_poll(keys, last, own)
        if fault:
            faults[fault[0]] += 1
            if not emulator and len(problems) < 5:
                problems.append(f"poll {polls}: {fault[1]}")
        time.sleep(0.002)
    elapsed = time.monotonic() - start
    report_out, report_err = reader.communicate()
    kept = 0  # writers that found the lock busy and kept a record
    for w, c in zip(writers, commands):
        _, errors = w.communicate()
        kept += b"is busy; the record is kept" in errors
        if w.returncode != 0:
            problems.append(f"{os.path.basename(c[len(emulator)])} exited {w.returncode}: "
                            f"{errors.decode(errors='replace')[-300:]}")
    if reader.returncode != 0:
        problems.append(f"the reporting session exited {reader.returncode}")
    if args.stall and kept == 0:
        problems.append("no writer found the lock busy during the stall")
    if prefix_env is not None:  # the second prefix's server goes with the run
        subprocess.run(["wineserver", "-k"], env=prefix_env, check=False)

    # The reports, taken under the plug-in's lock, never go back.
    reported = {"count": 0, "time": 0}
    reports_back = 0
    report_lines = report_out.decode("latin-1").splitlines()
    for line in report_lines:
        match = REPORT.match(line)
        if not match:
            continue
        count, when = int(match.group(1)), int(match.group(2) or 0)
        if count < reported["count"] or when < reported["time"]:
            if not reports_back:
                problems.append(f"a report went back: {line}")
            reports_back += 1
        reported = {"count": max(count, reported["count"]), "time": max(when, reported["time"])}

    with open(settings, "rb") as f:
        final = parse(f.read())
    lost = 0
    if final is None:
        problems.append("the final file is not a whole settings file")
    else:
        for name, value in USER_KEYS.items():
            if final.get(name) != value:
                problems.append(f"the user's key {name} was lost: {final.get(name)!r}")
        for key in own:
            value = final.get((b"ombrith", key))
            if value != str(args.lines).encode():
                lost += 1
                problems.append(f"{key.decode()} holds {value!r}, not the last value {args.lines}")
        local = final.get((b"ombrith", b"timeofdeathlocal"))
        if local is None or not LOCAL_TIME.match(local):
            problems.append(f"TimeOfDeathLocal is {local!r}")
    for directory in set(directories):
        stray = [n for n in os.listdir(os.path.join(directory, "Macros"))
                 if n not in KEPT_FILES]
        if stray:
            problems.append(f"files left beside the settings file: {stray}")
    return {"polls": polls, "torn": faults["torn"], "back": faults["back"], "lost": lost,
            "reports_back": reports_back, "kept": kept, "missed": stall["missed"],
            "problems": problems, "seconds": elapsed, "reports": len(report_lines)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--plugin-host", dest="host", required=True)
    parser.add_argument("--writer", required=True, help="the settings-writer program")
    parser.add_argument("--emulator", default="")
    parser.add_argument("--lines", type=int, default=3000, help="recorded lines per writer")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--writers", type=int, default=4,
                        help="writer processes, at least 2 (the two plugin-host sessions)")
    parser.add_argument("--spelling", default="same",
                        choices=("same", "linked-folder", "linked-file", "prefixes"))
    parser.add_argument("--stall", type=float, default=0,
                        help="seconds the times-of-death session is stopped holding the lock")
    parser.add_argument("--preload", default="", help="LD_PRELOAD of every writer")
    args = parser.parse_args()
    emulator = [args.emulator] if args.emulator else []
    if args.writers < 2:
        parser.error("--writers must be at least 2")
    if args.spelling == "prefixes" and (not emulator or "WINEPREFIX" not in os.environ):
        parser.error("--spelling prefixes needs --emulator and WINEPREFIX")

    failed = False
    for run in range(args.runs):
        folder = tempfile.mkdtemp(prefix="vesk-concurrency-")
        try:
            result = run_once(args, emulator, folder)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        build = "Windows build under Wine" if emulator else "native build"
        missed = (f" (after {result['missed']} stops that met it not holding the lock)"
                  if result["missed"] else "")
        stalled = (f", stalled {args.stall:g} s{missed}, {result['kept']} writers kept records "
                   "meanwhile" if args.stall else "")
        preloaded = f", {os.path.basename(args.preload)} preloaded" if args.preload else ""
        print(f"run {run + 1} ({build}, spelling {args.spelling}{stalled}{preloaded}): "
              f"{args.writers} writers x "
              f"{args.lines} recorded lines, {result['reports']} reports, {result['polls']} polls "
              f"in {result['seconds']:.1f} s; lost updates {result['lost']}, reports going back "
              f"{result['reports_back']}, polls with a value going back {result['back']}, "
              f"torn polls {result['torn']}")
        for problem in result["problems"]:
            print("  " + problem)
        failed = failed or bool(result["problems"])
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
