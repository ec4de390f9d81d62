#!/usr/bin/env python3
"""Shared-folder test: what is found at and beside the settings path, and
what another account sharing the folder does, as plugin-host meets it in
either build.

    shared_folder_test.py --plugin-host HOST [--emulator wine]

Cases, each in a fresh folder:
- a FIFO at the settings path: the session ends, the record is refused and
  traced, and the FIFO is left as it was;
- another account (the user "nobody", in a child; needs root) that may only
  read the folder and the settings file takes every lock it can (the
  folder's flock, and a read lock on the lock file when it can open it):
  the record still goes in, without waiting;
- another account plants a link named as the copy a write makes
  (".Vesk.ini.new") in a world-writable sticky folder, pointing at a private
  file of the player's: the private file is untouched, and the record goes
  in (natively) or is refused with a trace (under Wine);
- another account plants a link at the settings path itself, in such a
  folder, to a private file of the player's: it is neither written nor
  read, nothing appears beside it, and the refusal is traced.
The cases that need another account are skipped (and said so) without root.
Prints one line a case and exits 1 on any problem.
"""
import argparse
import fcntl
import os
import pwd
import shutil
import stat
import subprocess
import sys
import tempfile

RECORD = b"[Mine]\r\nKeep=1\r\n[Ombrith]\r\nDeathCount=3\r\n"
SESSION = "Someone: This makes 4 Death\n/ombrith\n"


def run_session(host, emulator, folder):
    """Runs one session with a death count and a report; returns (stdout, stderr)."""
    script = os.path.join(folder, "session.txt")
    with open(script, "w") as f:
        f.write(SESSION)
    result = subprocess.run(emulator + [host, "--ini-dir", folder, script], capture_output=True,
                            check=False)
    return result.stdout.decode(errors="replace"), result.stderr.decode(errors="replace")


class OtherAccount:
    """A forked child that becomes the user nobody, runs `body` (which returns
    a text), reports the text and keeps what it opened until `stop`."""

    def __init__(self, body):
        report_r, report_w = os.pipe()
        self.hold_r, self.hold_w = os.pipe()
        self.pid = os.fork()
        if self.pid == 0:
            try:
                nobody = pwd.getpwnam("nobody")
                os.setgroups([])
                os.setgid(nobody.pw_gid)
                os.setuid(nobody.pw_uid)
                text = body()
            except Exception as error:  # reported to the parent as the text
                text = f"error {error}"
            os.write(report_w, (text + "\n").encode())
            os.read(self.hold_r, 1)
            os._exit(0)
        os.close(report_w)
        with os.fdopen(report_r) as report:
            self.text = report.readline().strip()

    def stop(self):
        os.write(self.hold_w, b"x")
        os.waitpid(self.pid, 0)


def take_every_lock(macros):
    """Takes every lock a reader of `macros` can; says which."""
    taken = []
    folder = os.open(macros, os.O_RDONLY | os.O_DIRECTORY)
    fcntl.flock(folder, fcntl.LOCK_EX | fcntl.LOCK_NB)
    taken.append("folder")
    try:
        lock = os.open(os.path.join(macros, ".Vesk.ini.lock"), os.O_RDONLY)
        try:
            fcntl.lockf(lock, fcntl.LOCK_SH | fcntl.LOCK_NB, 1, 0)
            taken.append("lock-file-read-lock")
        except OSError:
            taken.append("lock-file-opened")
    except OSError:
        pass
    settings = os.open(os.path.join(macros, "Vesk.ini"), os.O_RDONLY)
    fcntl.flock(settings, fcntl.LOCK_EX | fcntl.LOCK_NB)
    taken.append("settings")
    return " ".join(taken)


def fifo_case(args, emulator, base):
    macros = os.path.join(base, "Macros")
    os.mkdir(macros)
    os.mkfifo(os.path.join(macros, "Vesk.ini"), 0o644)
    out, err = run_session(args.host, emulator, base)
    problems = []
    if not stat.S_ISFIFO(os.lstat(os.path.join(macros, "Vesk.ini")).st_mode):
        problems.append("the FIFO was replaced")
    if "not recorded" not in err and "cannot be locked" not in err:
        problems.append(f"the refused record was not traced: {err!r}")
    if "We Have not seen a death yet!" not in out:
        problems.append(f"the report claims a record: {out!r}")
    return problems


def reader_case(args, emulator, base):
    macros = os.path.join(base, "Macros")
    os.mkdir(macros)
    with open(os.path.join(macros, "Vesk.ini"), "wb") as f:
        f.write(RECORD)
    os.chmod(base, 0o755)
    os.chmod(macros, 0o755)
    os.chmod(os.path.join(macros, "Vesk.ini"), 0o644)
    run_session(args.host, emulator, base)  # the first write makes the lock file
    reader = OtherAccount(lambda: take_every_lock(macros))
    taken = reader.text.split()
    try:
        with open(os.path.join(macros, "Vesk.ini"), "wb") as f:
            f.write(RECORD)
        out, err = run_session(args.host, emulator, base)
    finally:
        reader.stop()
    problems = []
    if "lock-file-read-lock" in taken or "lock-file-opened" in taken:
        problems.append(f"the reader could open the lock file ({' '.join(taken)})")
    if "Ombrith is on death 4" not in out or "busy" in err:
        problems.append(f"the record waited for the reader's locks ({' '.join(taken)}): {err!r}")
    return problems


def planted_copy_case(args, emulator, base):
    macros = os.path.join(base, "Macros")
    os.mkdir(macros)
    os.chmod(base, 0o755)
    os.chmod(macros, 0o1777)
    with open(os.path.join(macros, "Vesk.ini"), "wb") as f:
        f.write(RECORD)
    private = os.path.join(base, "private.ini")
    with open(private, "wb") as f:
        f.write(b"[Secret]\r\nKey=1\r\n")
    os.chmod(private, 0o600)
    planted = os.path.join(macros, ".Vesk.ini.new")
    OtherAccount(lambda: os.symlink(private, planted) or "planted").stop()
    if not os.path.islink(planted):
        return ["the other account could not plant the link"]
    out, err = run_session(args.host, emulator, base)
    problems = []
    with open(private, "rb") as f:
        if f.read() != b"[Secret]\r\nKey=1\r\n":
            problems.append("the private file was written through the planted link")
    if stat.S_IMODE(os.stat(private).st_mode) != 0o600:
        problems.append("the private file's mode changed")
    # Natively the write's temporary file takes the name over (a rename never
    # follows a link); under Wine, which cannot tell a link from its target,
    # the write is refused and traced instead.
    if "Ombrith is on death 4" not in out and "is in the way" not in err:
        problems.append(f"the record neither went in nor was refused with a trace: {err!r}")
    return problems


def planted_settings_case(args, emulator, base):
    macros = os.path.join(base, "Macros")
    os.mkdir(macros)
    os.chmod(base, 0o755)
    os.chmod(macros, 0o1777)
    private = os.path.join(base, "private.ini")
    with open(private, "wb") as f:
        f.write(b"[Secret]\r\nKey=1\r\n")
    os.chmod(private, 0o600)
    OtherAccount(lambda: os.symlink(private, os.path.join(macros, "Vesk.ini")) or "planted").stop()
    out, err = run_session(args.host, emulator, base)
    problems = []
    with open(private, "rb") as f:
        if f.read() != b"[Secret]\r\nKey=1\r\n":
            problems.append("the private file was written through the planted link")
    if [name for name in os.listdir(base) if name.startswith(".private")]:
        problems.append("helper files appeared beside the private file")
    if "not recorded" not in err and "cannot be locked" not in err:
        problems.append(f"the refusal was not traced: {err!r}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--plugin-host", dest="host", required=True)
    parser.add_argument("--emulator", default="")
    args = parser.parse_args()
    emulator = [args.emulator] if args.emulator else []
    root = os.geteuid() == 0
    failed = False
    for name, case, needs_root in (("a FIFO at the settings path", fifo_case, False),
                                   ("a reader of the folder holding every lock it can",
                                    reader_case, True),
                                   ("a link planted where the write's copy goes",
                                    planted_copy_case, True),
                                   ("a link planted at the settings path",
                                    planted_settings_case, True)):
        if needs_root and not root:
            print(f"{name}: skipped (needs root to be another account)")
            continue
        base = tempfile.mkdtemp(prefix="vesk-shared-")
        try:
            problems = case(args, emulator, base)
        finally:
            shutil.rmtree(base, ignore_errors=True)
        print(f"{name}: {'; '.join(problems) if problems else 'pass'}")
        failed = failed or bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
