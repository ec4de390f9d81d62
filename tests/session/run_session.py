#!/usr/bin/env python3
"""Runs one scripted session case through plugin-host and compares what it
shows with the expected transcripts.

A case (an entry of cases.json) names a session file (or gives its text), the extra arguments,
the expected exit status, the expected standard output (a transcript file),
the expected settings file (or null: none may be written), and the expected
trace on standard error (a transcript, or texts some line must contain). In a transcript, {{localtime}} stands for the
local-time text of the moment a line was handled. Settings files are
compared line by line, ignoring blank lines and CR/LF differences, since the
private-profile functions of each platform lay the file out in their own way.

With --emulator (the Windows build), plugin-host.exe runs under it and gets
Unix paths, which it converts itself.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
LOCAL_TIME = (r"(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
              r"([ 12][0-9]|3[01]) ([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9] [0-9]{4}")
# Lines an emulator may add to standard error on its own.
EMULATOR_NOISE = re.compile(r"^([0-9a-f]{4}:)?(fixme|err|warn|trace|wine)[:\s]")


def line_pattern(expected):
    """A regex for one transcript line: literal text with {{localtime}} slots."""
    parts = expected.split("{{localtime}}")
    return re.compile("".join([re.escape(parts[0])] +
                              [LOCAL_TIME + re.escape(p) for p in parts[1:]]))


def compare(what, actual_lines, expected_lines):
    """Returns a list of mismatch descriptions (empty when equal)."""
    problems = []
    for number in range(max(len(actual_lines), len(expected_lines))):
        actual = actual_lines[number] if number < len(actual_lines) else None
        expected = expected_lines[number] if number < len(expected_lines) else None
        if actual is None or expected is None or not line_pattern(expected).fullmatch(actual):
            problems.append(f"{what} line {number + 1}: expected {expected!r}, got {actual!r}")
    return problems


def read_lines(path):
    with open(path, "rb") as f:
        return f.read().decode("latin-1").split("\n")[:-1] if os.path.getsize(path) else []


def text_lines(data):
    text = data.decode("latin-1")
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def settings_lines(path):
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    return [line for line in re.split(r"\r?\n|\r", text) if line.strip() != ""]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", required=True, help="the plugin-host program")
    parser.add_argument("--emulator", default="", help="runs the host (the Windows build)")
    parser.add_argument("--case", required=True, help="a case name from cases.json")
    parser.add_argument("--version", default="", help="the project's version, for {version}")
    args = parser.parse_args()

    with open(os.path.join(HERE, "cases.json")) as f:
        case = json.load(f)[args.case]
    windows = args.host.endswith(".exe")
    if windows and case.get("native_only"):
        print(f"{args.case}: native only")
        return 77
    if not windows and case.get("windows_only"):
        print(f"{args.case}: Windows build only")
        return 77
    bin_dir = os.path.dirname(os.path.abspath(args.host))
    host_library = os.path.join(bin_dir, "MQ2Main.dll" if windows else "libMQ2Main.so")

    work = tempfile.mkdtemp(prefix="vesk-session-")
    try:
        ini_dir = os.path.join(work, "settings")
        substitutions = {"{ini-dir}": ini_dir, "{work}": work, "{host-library}": host_library,
                         "{version}": args.version}

        def expand(text):
            for key, value in substitutions.items():
                text = text.replace(key, value)
            return text

        command = [args.host] if not args.emulator else [args.emulator, args.host]
        if not case.get("default_ini_dir"):
            command += ["--ini-dir", ini_dir]
        command += [expand(a) for a in case.get("args", [])]
        stdin_data = None
        if "session" in case or "session_text" in case:
            if "session" in case:
                with open(os.path.join(HERE, case["session"]), "rb") as f:
                    session = f.read()
            else:
                session = case["session_text"].encode("latin-1")
            if case.get("crlf"):
                session = session.replace(b"\n", b"\r\n")
            if case.get("stdin"):
                stdin_data = session
            else:
                session_file = os.path.join(work, "session.txt")
                with open(session_file, "wb") as f:
                    f.write(session)
                command.append(session_file)
        env = dict(os.environ)
        env.setdefault("WINEDEBUG", "-all")
        env.update({k: expand(v) for k, v in case.get("env", {}).items()})

        result = subprocess.run(command, input=stdin_data if stdin_data is not None else b"",
                                capture_output=True, env=env, timeout=120,
                                cwd=expand(case.get("cwd", "{work}")))
        problems = []
        if result.returncode != case.get("exit", 0):
            problems.append(f"exit status {result.returncode}, expected {case.get('exit', 0)}")
        stdout = text_lines(result.stdout)
        if "stdout" in case:
            problems += compare("stdout", stdout, read_lines(os.path.join(HERE, case["stdout"])))
        for wanted in case.get("stdout_contains", []):
            if not any(expand(wanted) in line for line in stdout):
                problems.append(f"stdout has no line containing {expand(wanted)!r}")
        stderr = [l for l in text_lines(result.stderr) if not EMULATOR_NOISE.match(l)]
        if "stderr" in case:
            problems += compare("stderr", stderr, read_lines(os.path.join(HERE, case["stderr"])))
        for wanted in case.get("stderr_contains", []):
            if not any(expand(wanted) in line for line in stderr):
                problems.append(f"stderr has no line containing {expand(wanted)!r}")
        for unwanted in case.get("stderr_lacks", []):
            if any(unwanted in line for line in stderr):
                problems.append(f"stderr has a line containing {unwanted!r}")
        if "settings" in case:
            settings = os.path.join(expand(case.get("settings_dir", "{ini-dir}")), "Macros",
                                    "Vesk.ini")
            if case["settings"] is None:
                if os.path.exists(settings):
                    problems.append(f"a settings file was written: {settings}")
            elif not os.path.exists(settings):
                problems.append(f"no settings file at {settings}")
            else:
                expected = [l for l in read_lines(os.path.join(HERE, case["settings"])) if l.strip()]
                problems += compare("settings", settings_lines(settings), expected)
        for path in case.get("must_not_exist", []):
            if os.path.exists(expand(path)):
                problems.append(f"{expand(path)} exists")

        if problems:
            print(f"{args.case}: FAILED\n  command: {' '.join(command)}")
            for problem in problems:
                print("  " + problem)
            print("--- stdout\n" + result.stdout.decode("latin-1") +
                  "--- stderr\n" + result.stderr.decode("latin-1"))
            return 1
        print(f"{args.case}: passed")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
