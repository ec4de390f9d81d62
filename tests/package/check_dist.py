#!/usr/bin/env python3
"""Checks the players' release: scripts/make-dist.sh writes
MQ2Vesk-VERSION.zip from the Windows build; the zip holds exactly MQ2Vesk.dll
(the build's own) and INSTALL.txt (with the version, the settings file and
the command), and the unpacked DLL passes check_dll_tables.py.

    check_dist.py --make-dist SCRIPT --build-dir DIR --version V
                  --check-tables check_dll_tables.py --objdump OBJDUMP
"""
import argparse
import os
import subprocess
import sys
import tempfile
import zipfile


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("--make-dist", "--build-dir", "--version", "--check-tables", "--objdump"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="vesk-dist-test-") as work:
        out = os.path.join(work, "dist")
        made = subprocess.run(["sh", args.make_dist, args.build_dir, out], capture_output=True,
                              text=True, timeout=120)
        if made.returncode != 0:
            print(f"make-dist.sh failed ({made.returncode}):\n{made.stderr}")
            return 1
        zip_path = os.path.join(out, f"MQ2Vesk-{args.version}.zip")
        if made.stdout.strip() != os.path.realpath(zip_path) or not os.path.isfile(zip_path):
            print(f"expected {zip_path}; make-dist.sh said {made.stdout.strip()!r}")
            return 1

        problems = []
        unpacked = os.path.join(work, "unpacked")
        with zipfile.ZipFile(zip_path) as archive:
            names = sorted(archive.namelist())
            if names != ["INSTALL.txt", "MQ2Vesk.dll"]:
                problems.append(f"the zip holds {names}, expected INSTALL.txt and MQ2Vesk.dll")
            archive.extractall(unpacked)
        dll = os.path.join(unpacked, "MQ2Vesk.dll")
        with open(dll, "rb") as packed, \
                open(os.path.join(args.build_dir, "bin", "MQ2Vesk.dll"), "rb") as built:
            if packed.read() != built.read():
                problems.append("the zip's MQ2Vesk.dll is not the one built")
        with open(os.path.join(unpacked, "INSTALL.txt"), "rb") as f:
            notes = f.read().decode("ascii")
        for wanted in (f"MQ2Vesk {args.version}", "MQ2Vesk.dll", "\\Macros\\Vesk.ini",
                       "[Ombrith]", "/ombrith"):
            if wanted not in notes:
                problems.append(f"INSTALL.txt does not mention {wanted!r}")
        if "@VERSION@" in notes or "\n" in notes.replace("\r\n", ""):
            problems.append("INSTALL.txt keeps a placeholder or has a line break without CR")

        tables = subprocess.run([sys.executable, args.check_tables, args.objdump, dll],
                                capture_output=True, text=True, timeout=120)
        if tables.returncode != 0:
            problems.append("the unpacked DLL fails the table check:\n" + tables.stdout +
                            tables.stderr)
        if problems:
            print("\n".join(problems))
            return 1
        print(f"{os.path.basename(zip_path)}: {names}; {tables.stdout.strip()}")
        return 0


if __name__ == "__main__":
    sys.exit(main())
