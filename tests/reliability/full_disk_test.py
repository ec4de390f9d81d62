#!/usr/bin/env python3
"""Full-disk test: a record that does not fit on a full disk is refused and
traced, and the settings file keeps every byte.

    full_disk_test.py --plugin-host HOST [--emulator wine]

The settings folder is a 64 KiB tmpfs filled to the last byte; the file
holds the user's sections after the plug-in's, and the record grows the file
past its last block. Unguarded, the platform's functions (Windows build)
cut the file where the disk ran full, the user's last key with it, and
report success. Needs root for the mount: exits 77 (skipped) otherwise.
"""
import argparse
import os
import subprocess
import sys
import tempfile

USER_FILE = (b"[Ombrith]\r\nDeathCount=3\r\n[Keep]\r\nMine=" + b"u" * 3920 +
             b"\r\n[Last]\r\nZ=2026\r\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--plugin-host", dest="host", required=True)
    parser.add_argument("--emulator", default="")
    args = parser.parse_args()
    emulator = [args.emulator] if args.emulator else []

    folder = tempfile.mkdtemp(prefix="vesk-full-disk-")
    mount = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", folder],
                           capture_output=True, check=False)
    if mount.returncode != 0:
        os.rmdir(folder)
        print(f"skipped: cannot mount a small tmpfs ({mount.stderr.decode().strip()})")
        return 77
    try:
        os.mkdir(os.path.join(folder, "Macros"))
        settings = os.path.join(folder, "Macros", "Vesk.ini")
        with open(settings, "wb") as f:
            f.write(USER_FILE)
        session = os.path.join(folder, "session.txt")
        with open(session, "w") as f:
            f.write("This makes " + "9" * 300 + " Death\n/ombrith\n")
        fill = os.open(os.path.join(folder, "fill"), os.O_WRONLY | os.O_CREAT, 0o600)
        try:
            while os.write(fill, b"\0" * 512) > 0:
                pass
        except OSError:
            pass  # the disk is full
        finally:
            os.close(fill)
        result = subprocess.run(emulator + [args.host, "--ini-dir", folder, session],
                                capture_output=True, check=False, timeout=120)
        trace = result.stderr.decode(errors="replace")
        with open(settings, "rb") as f:
            after = f.read()
        problems = []
        if after != USER_FILE:
            problems.append(f"the file changed: {len(USER_FILE)} bytes became {len(after)}, "
                            f"ending {after[-40:]!r}")
        if "DeathCount was not recorded" not in trace:
            problems.append("the refused write was not traced:\n" + trace[-600:])
        if "Ombrith Death:" not in result.stdout.decode(errors="replace"):
            problems.append("the echo of the death count is missing")
        build = "Windows build under Wine" if emulator else "native build"
        print(f"full disk ({build}): file kept {after == USER_FILE}, refusal traced "
              f"{'DeathCount was not recorded' in trace}, exit {result.returncode}")
        for problem in problems:
            print("  " + problem)
        return 1 if problems else 0
    finally:
        subprocess.run(["umount", folder], check=False)
        os.rmdir(folder)


if __name__ == "__main__":
    sys.exit(main())
