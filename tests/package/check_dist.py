#!/usr/bin/env python3
"""Checks the players' release: scripts/make-dist.sh writes
MQ2Vesk-VERSION.zip from the Windows build; the zip holds exactly MQ2Vesk.dll
(the build's own) and INSTALL.txt (with the version, the settings file, the
command, the messages and how to uninstall); the unpacked DLL passes
check_dll_tables.py, is stripped (its debug information kept beside the
build in MQ2Vesk.dll.debug, which it names) and carries a version resource
with the project's version.

    check_dist.py --make-dist SCRIPT --build-dir DIR --version V
                  --check-tables check_dll_tables.py --objdump OBJDUMP
"""
import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile
import zipfile


def section_names(objdump, path):
    headers = subprocess.run([objdump, "-h", path], capture_output=True, text=True, check=True)
    return re.findall(r"^\s*\d+\s+(\S+)\s", headers.stdout, re.M)


def section_bytes(objdump, path, name):
    """The contents of section `name` of `path`, from objdump's hex dump."""
    dump = subprocess.run([objdump, "-s", "-j", name, path], capture_output=True, text=True,
                          check=True)
    data = bytearray()
    for line in dump.stdout.splitlines():
        words = re.match(r"^ [0-9a-f]+ ((?:[0-9a-f]{2,8} ?){1,4})", line)
        if words:
            data += bytes.fromhex(words.group(1).replace(" ", ""))
    return bytes(data)


def version_problems(objdump, dll, version):
    """What is wrong with the DLL's version resource (empty when right)."""
    if ".rsrc" not in section_names(objdump, dll):
        return ["the DLL has no resource section"]
    resources = section_bytes(objdump, dll, ".rsrc")
    problems = []
    # VS_FIXEDFILEINFO: signature, structure version, then the file and the
    # product version as two pairs of 16-bit words each.
    fixed = resources.find(struct.pack("<I", 0xFEEF04BD))
    wanted = [int(part) for part in version.split(".")] + [0]
    if fixed < 0:
        problems.append("the version resource has no fixed file information")
    else:
        file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<4I", resources, fixed + 8)
        for what, ms, ls in (("file", file_ms, file_ls), ("product", product_ms, product_ls)):
            got = [ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF]
            if got != wanted[:4]:
                problems.append(f"the {what} version is {got}, expected {wanted[:4]}")
    for key in ("FileVersion", "ProductVersion"):
        text = (key + "\0").encode("utf-16-le")
        at = resources.find(text)
        value = (version + "\0").encode("utf-16-le")
        if at < 0 or value not in resources[at + len(text):at + len(text) + 4 + len(value)]:
            problems.append(f"the version resource's {key} is not {version}")
    return problems


def strip_problems(objdump, dll, build_dir):
    """What is wrong with the shipped DLL's stripping (empty when right)."""
    problems = []
    sections = section_names(objdump, dll)
    debug = [name for name in sections if name.startswith(".debug")]
    if debug:
        problems.append(f"the DLL is not stripped: {debug}")
    if ".gnu_debuglink" not in sections:
        problems.append("the DLL does not name its debug file (.gnu_debuglink)")
    elif b"MQ2Vesk.dll.debug\0" not in section_bytes(objdump, dll, ".gnu_debuglink"):
        problems.append("the DLL's .gnu_debuglink does not name MQ2Vesk.dll.debug")
    kept = os.path.join(build_dir, "bin", "MQ2Vesk.dll.debug")
    if not os.path.isfile(kept) or ".debug_info" not in section_names(objdump, kept):
        problems.append(f"no debug information kept in {kept}")
    return problems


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
                       "[Ombrith]", "/ombrith", "32-bit", "MQ2Vesk Module Loaded",
                       "MQ2Vesk Module Unloaded", "This makes N Death", "Time of Death is T.",
                       "Your Anti-Camp flag has been set. It will release in two hours.",
                       "Uninstalling", "Known limit"):
            if wanted not in notes:
                problems.append(f"INSTALL.txt does not mention {wanted!r}")
        if "@VERSION@" in notes or "\n" in notes.replace("\r\n", ""):
            problems.append("INSTALL.txt keeps a placeholder or has a line break without CR")

        problems += strip_problems(args.objdump, dll, args.build_dir)
        problems += version_problems(args.objdump, dll, args.version)
        tables = subprocess.run([sys.executable, args.check_tables, args.objdump, dll,
                                 os.path.join(args.build_dir, "bin", "MQ2Vesk.dll.debug")],
                                capture_output=True, text=True, timeout=120)
        if tables.returncode != 0:
            problems.append("the unpacked DLL fails the table check:\n" + tables.stdout +
                            tables.stderr)
        if problems:
            print("\n".join(problems))
            return 1
        print(f"{os.path.basename(zip_path)}: {names}, the DLL stripped to "
              f"{os.path.getsize(dll)} bytes with version {args.version}; "
              f"{tables.stdout.strip()}")
        return 0


if __name__ == "__main__":
    sys.exit(main())
