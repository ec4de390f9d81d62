#!/usr/bin/env python3
"""Checks the export and import tables and the entry of the Windows plug-in
DLL with mingw objdump: a 32-bit PE exporting exactly the five entry points
under their plain names, entered through the C runtime's DLL start-up that
calls our DllMain, and importing only from Windows system DLLs and the
host's MQ2Main.dll.

    check_dll_tables.py OBJDUMP DLL [SYMBOLS_FILE]

The DLL is shipped stripped: its symbols (to name the entry and DllMain) are
read from SYMBOLS_FILE, the debug file kept beside the build, which carries
the same addresses; without it, from the DLL itself."""
import bisect
import re
import subprocess
import sys

ENTRY_POINTS = {"InitializePlugin", "ShutdownPlugin", "OnZoned", "OnPulse", "OnIncomingChat"}
# Windows' own DLLs a plug-in may import from, compared without case.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll", "ntdll.dll",
               "ucrtbase.dll", "ws2_32.dll", "shell32.dll", "ole32.dll", "gdi32.dll"}
HOST_DLL = "mq2main.dll"


def objdump(tool, *args):
    return subprocess.run([tool, *args], check=True, capture_output=True, text=True).stdout


def exports(private_headers):
    """The names of the export table's name pointer table."""
    names, inside = [], False
    for line in private_headers.splitlines():
        if line.startswith("[Ordinal/Name Pointer] Table"):
            inside = True
            continue
        if inside:
            m = re.match(r"\s+\[\s*\d+\]\s+(\S+)\s*$", line)
            if not m:
                break
            names.append(m.group(1))
    return names


def calls_by_function(disassembly, functions):
    """Maps each function to the names it calls directly. `functions` maps
    names to start addresses; a call belongs to the function that starts
    last at or before it, and its target is named by the same map."""
    starts = sorted((address, name) for name, address in functions.items())
    names_at = {address: name for address, name in starts}
    addresses = [address for address, _ in starts]
    calls = {name: set() for name in functions}
    for m in re.finditer(r"^\s*([0-9a-f]+):\s.*\scall\s+(?:0x)?([0-9a-f]+)\b", disassembly, re.M):
        at, target = int(m.group(1), 16), int(m.group(2), 16)
        index = bisect.bisect_right(addresses, at) - 1
        if index >= 0 and target in names_at:
            calls[starts[index][1]].add(names_at[target])
    return calls


def main():
    if len(sys.argv) not in (3, 4):
        print("usage: check_dll_tables.py OBJDUMP DLL [SYMBOLS_FILE]", file=sys.stderr)
        return 2
    tool, dll = sys.argv[1:3]
    symbols_file = sys.argv[3] if len(sys.argv) == 4 else dll
    problems = []

    header = objdump(tool, "-f", dll)
    if "file format pei-i386" not in header or "architecture: i386" not in header:
        problems.append("not a 32-bit (i386) PE file:\n" + header)
    private = objdump(tool, "-p", dll)
    if not re.search(r"^Magic\s+010b\s+\(PE32\)", private, re.M):
        problems.append("optional header is not PE32")

    names = exports(private)
    if sorted(names) != sorted(ENTRY_POINTS):
        problems.append(f"exports {sorted(names)}, expected exactly {sorted(ENTRY_POINTS)}")

    imported = re.findall(r"^\s*DLL Name:\s*(\S+)", private, re.M)
    for name in imported:
        if name.lower() not in SYSTEM_DLLS and name.lower() != HOST_DLL:
            problems.append(f"imports from {name}, which is neither a Windows DLL nor MQ2Main.dll")
    if HOST_DLL not in (n.lower() for n in imported):
        problems.append(f"does not import from MQ2Main.dll (imports: {imported})")

    # The entry: the start address must be the runtime's DllMainCRTStartup,
    # whose start-up code calls our DllMain (defined, not imported).
    start = int(re.search(r"start address 0x([0-9a-f]+)", header).group(1), 16)
    symbols = objdump(tool, "-t", symbols_file)
    sections = {}
    for m in re.finditer(r"^\s*(\d+)\s+(\S+)\s+[0-9a-f]+\s+([0-9a-f]+)",
                         objdump(tool, "-h", symbols_file), re.M):
        sections[int(m.group(1)) + 1] = int(m.group(3), 16)  # -t numbers sections from 1
    defined = {}
    for m in re.finditer(r"\(sec\s+(-?\d+)\).*0x([0-9a-f]+)\s+(\S+)$", symbols, re.M):
        section = int(m.group(1))
        if section in sections:
            defined[m.group(3)] = sections[section] + int(m.group(2), 16)
    at_entry = [name for name, address in defined.items() if address == start]
    if not any("DllMainCRTStartup" in name for name in at_entry):
        problems.append(f"entry 0x{start:x} is {at_entry or 'no symbol'}, not DllMainCRTStartup")
    dll_main = [name for name in defined if re.fullmatch(r"_?DllMain(@12)?", name)]
    if not dll_main:
        problems.append("DllMain is not defined in the DLL")
    else:
        calls = calls_by_function(objdump(tool, "-d", dll), defined)
        reached, frontier = set(at_entry), list(at_entry)
        for _ in range(3):  # the start-up reaches DllMain within a few calls
            frontier = [c for f in frontier for c in calls.get(f, ()) if c not in reached]
            reached.update(frontier)
        if not reached.intersection(dll_main):
            problems.append(f"the entry's start-up code never calls {dll_main[0]}")

    if problems:
        print("\n".join(problems))
        return 1
    print(f"{dll}: exports {sorted(names)}; imports {imported}; entry calls {dll_main[0]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
