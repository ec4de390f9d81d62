#!/usr/bin/env python3
"""plugin-host against input it cannot read, output it cannot write, lines
too long for memory and a settings directory with a backslash in its name:
a clear message and exit 2, flat memory, nothing written elsewhere, and a
chat output closed midway (| head) loses nothing of what the session records.
With --emulator (the Windows build) only the chat output is tried: a full
disk and a closed pipe are named as such, and the session still runs to its
end.

    host_errors_test.py PLUGIN_HOST [--emulator wine]
"""
import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile

PROBLEMS = []


def expect(condition, what):
    if not condition:
        PROBLEMS.append(what)


def run(host, args, **kwargs):
    """Runs `host` (a path, or a command as a list) with `args`."""
    command = host if isinstance(host, list) else [host]
    return subprocess.run(command + args, stdout=kwargs.pop("stdout", subprocess.PIPE),
                          stderr=subprocess.PIPE, **kwargs)


def peak_memory_of_one_run(host, args, feed_bytes):
    """Runs the host in a fresh Python child, feeding `feed_bytes` to it; returns
    (exit status, standard output, the host's peak resident memory in MB)."""
    script = (
        "import resource, subprocess, sys\n"
        "p = subprocess.Popen(sys.argv[1:], stdin=subprocess.PIPE, stdout=subprocess.PIPE,"
        " stderr=subprocess.DEVNULL)\n"
        "import threading\n"
        "out = []\n"
        "t = threading.Thread(target=lambda: out.append(p.stdout.read()))\n"
        "t.start()\n"
        "feed = sys.stdin.buffer.read()\n"
        "n = int(feed[:12]); head = feed[12:]\n"
        "first, rest = head.split(b'|', 1)\n"
        "p.stdin.write(first)\n"
        "chunk = b'y' * (1 << 20)\n"
        "for _ in range(n): p.stdin.write(chunk)\n"
        "p.stdin.write(rest); p.stdin.close(); p.wait(); t.join()\n"
        "sys.stdout.buffer.write(b'%d %d\\n' % (p.returncode,"
        " resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))\n"
        "sys.stdout.buffer.write(out[0])\n")
    done = subprocess.run([sys.executable, "-c", script, host] + args, input=feed_bytes,
                          stdout=subprocess.PIPE, check=True)
    first, _, output = done.stdout.partition(b"\n")
    status, kilobytes = first.split()
    return int(status), output, int(kilobytes) / 1024


def check_chat_output_failures(host, folder):
    """Chat output that cannot be written: the real cause is named, and the
    session still records everything. `host` is the command, a list."""
    settings = ["--ini-dir", folder]
    if os.path.exists("/dev/full"):
        with open("/dev/full", "wb") as full:
            done = run(host, settings, input=b"/ombrith\n", stdout=full)
        expect(done.returncode == 2 and
               b"cannot write the chat output: No space left on device" in done.stderr,
               f"output to /dev/full: exit {done.returncode}, {done.stderr!r}")

    # A chat output closed after its first line (| head -1): the session
    # still records every death, and the host ends with exit 2 and a message.
    deaths = 3000
    session = os.path.join(folder, "deaths.txt")
    with open(session, "wb") as f:
        f.write(b"".join(b"This makes %d Death\n" % n for n in range(1, deaths + 1)))
    host_process = subprocess.Popen(host + settings + [session], stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE)
    first = host_process.stdout.readline()
    host_process.stdout.close()
    trace = host_process.stderr.read()
    host_process.wait(timeout=120)
    with open(os.path.join(folder, "Macros", "Vesk.ini"), "rb") as f:
        recorded = f.read()
    expect(first.rstrip(b"\r\n") == b"Ombrith Death:1", f"| head: the first chat line was {first!r}")
    expect(host_process.returncode == 2 and
           b"cannot write the chat output: Broken pipe" in trace,
           f"| head: exit {host_process.returncode}, {trace[-300:]!r}")
    expect(b"DeathCount=%d" % deaths in recorded,
           f"| head: the settings file holds {recorded!r}, not the last death {deaths}")
    os.remove(os.path.join(folder, "Macros", "Vesk.ini"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("plugin_host")
    parser.add_argument("--emulator", default="", help="runs the host (the Windows build)")
    args = parser.parse_args()
    host = args.plugin_host
    folder = tempfile.mkdtemp(prefix="vesk-host-errors-")
    try:
        if args.emulator:
            check_chat_output_failures([args.emulator, host], folder)
            return finish()
        settings = ["--ini-dir", folder]

        # Input that cannot be read is refused before the plug-in is loaded,
        # with the file and the mode named.
        unreadable = [
            ([folder], f"cannot read the session file {folder}: Is a directory"),
            (["--log", folder], f"--log: cannot read the chat log {folder}: Is a directory"),
            (["--chat"], "--chat: cannot read the session on standard input: "
                         "Bad file descriptor"),  # standard input closed
            ([], "cannot read the session on standard input: Bad file descriptor"),
        ]
        for args, message in unreadable:
            closed = (lambda: os.close(0)) if folder not in args else None
            done = run(host, settings + args, stdin=None if closed else subprocess.DEVNULL,
                       preexec_fn=closed)
            expect(done.returncode == 2 and done.stderr == f"plugin-host: {message}\n".encode(),
                   f"{args}: exit {done.returncode}, {done.stderr!r}")

        check_chat_output_failures([host], folder)

        # A line of 256 MB: read and dropped with flat memory; it records
        # nothing (its start is a death message), the line after it does.
        megabytes = 256
        feed = (b"%012d" % megabytes) + b"This makes 7 Death |\nThis makes 8 Death\n"
        status, output, peak = peak_memory_of_one_run(host, settings, feed)
        expect(status == 0, f"a {megabytes} MB line: exit {status}")
        expect(output == b"Ombrith Death:8\n", f"a {megabytes} MB line: chat {output[:200]!r}")
        expect(peak < 32, f"a {megabytes} MB line took {peak:.0f} MB of memory")
        print(f"a {megabytes} MB session line: peak memory {peak:.1f} MB")

        # A directory name with a backslash: refused, nothing created.
        odd = os.path.join(folder, "a\\b")
        done = run(host, ["--ini-dir", odd], input=b"This makes 9 Death\n")
        expect(done.returncode == 2 and b"folder separator" in done.stderr,
               f"--ini-dir with a backslash: exit {done.returncode}, {done.stderr!r}")
        expect(not os.path.exists(odd) and not os.path.exists(os.path.join(folder, "a")),
               f"--ini-dir with a backslash created {sorted(os.listdir(folder))}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return finish()


def finish():
    for problem in PROBLEMS:
        print(problem)
    return 1 if PROBLEMS else 0


if __name__ == "__main__":
    sys.exit(main())
