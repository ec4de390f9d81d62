#!/usr/bin/python3
"""The Python binding against what a Python user has from Debian instead.

Over the benchmarks' trigger workload (bench-logs: a 1,000,000-line chat
log and 3,000 triggers from the benchmarks' own templates and seeds; the
300 set is the first 300 of them), in ns a line:

  vizad scan         for event in m.scan(lines): the binding's fast path
  vizad feed         for line in lines: m.feed(line)
  C++ vizad          the library's own figure: vesk_bench --patterns_file
                     --log_file on the same files (file/vizad)
  re, regex, pcre    the patterns' regular expressions (regex-forms: the
                     benchmarks' RegexForm) as one alternation of named
                     groups, matched once a line (it reports at most one
                     pattern a line), and as a loop of compiled patterns
  ahocorasick + re   each pattern's longest literal run (lower-cased) in
                     one automaton, then re on the patterns whose run the
                     lower-cased line holds

An engine whose first 10,000 lines promise more than --budget seconds for
the whole log is timed on those lines only (the "lines" column says so);
every figure is the best of --repeat runs. The "events" column counts what
each engine reported on the lines it was timed on, next to vizad's count on
the same lines. The binding's overhead is "vizad scan" less "C++ vizad",
given apart for the lines where no pattern fires and, per event, for the
lines where one does (both timed on those lines alone, Python and C++).

    bench_scan.py BUILD_DIR [--lines N] [--repeat R] [--budget S] [--markdown]

BUILD_DIR is the bench preset's build (make bench-python builds what it
needs: bin/bench-logs, bin/regex-forms, bin/vesk_bench, python/vizad).
"""

import argparse
import json
import os
import platform
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "model"))
import vizad_model  # noqa: E402  (the pattern's capture names)

PROBE_LINES = 10_000


def read_lines(path):
    with open(path, "rb") as f:
        return vizad_model.split_lines(f.read())


def capture_names(pattern):
    return [text for kind, text in vizad_model.cut_segments(pattern, b"#"[0])
            if kind == vizad_model.CAPTURE]


class Forms:
    """The regex forms of a pattern list, with the names of their groups."""

    def __init__(self, build, patterns_path, patterns):
        out = subprocess.run([os.path.join(build, "bin", "regex-forms"), patterns_path],
                             check=True, capture_output=True).stdout
        rows = [json.loads(line) for line in out.decode("ascii").splitlines()]
        self.capture = [row["capture"].encode("latin-1") for row in rows]
        self.runs = [[run.encode("latin-1") for run in row["runs"]] for row in rows]
        self.names = [capture_names(p) for p in patterns]


# ---- the engines: each made outside the timing, then a function of the lines
# ---- returning how many events it reported

def vizad_matcher(patterns):
    import vizad
    m = vizad.Matcher()
    for number, pattern in enumerate(patterns, 1):
        m.add(pattern, user=number)
    return m


def make_vizad_scan(patterns, forms):
    m = vizad_matcher(patterns)

    def run(lines):
        count = 0
        for _ in m.scan(lines):
            count += 1
        return count
    return run


def make_vizad_feed(patterns, forms):
    m = vizad_matcher(patterns)

    def run(lines):
        count = 0
        feed = m.feed
        for line in lines:
            count += len(feed(line))
        return count
    return run


def make_alternation(module):
    def make(patterns, forms):
        parts, groups, at = [], [], 1
        for i, expression in enumerate(forms.capture):
            parts.append(b"(?P<p%d>%s)" % (i, expression))
            groups.append((at + 1, at + 1 + len(forms.names[i])))
            at += 1 + len(forms.names[i])
        rx = module.compile(b"|".join(parts))
        index = {"p%d" % i: i for i in range(len(parts))}

        def run(lines):
            count = 0
            match = rx.match
            for line in lines:
                mo = match(line)
                if mo is not None:
                    i = index[mo.lastgroup]
                    first, end = groups[i]
                    list(zip(forms.names[i], (mo.group(g) for g in range(first, end))))
                    count += 1
            return count
        return run
    return make


def events_of(tried, line):
    """The events of the compiled patterns `tried`, (match, names, pattern_id)
    each, on `line`, in that order."""
    events = []
    for match, names, pid in tried:
        mo = match(line)
        if mo is not None:
            events.append((pid, list(zip(names, mo.groups()))))
    return events


def make_loop(module):
    def make(patterns, forms):
        compiled = [(module.compile(e).match, forms.names[i], i + 1)
                    for i, e in enumerate(forms.capture)]

        def run(lines):
            count = 0
            for line in lines:
                count += len(events_of(compiled, line))
            return count
        return run
    return make


def make_prefiltered(patterns, forms):
    import ahocorasick
    automaton = ahocorasick.Automaton()
    always = []
    keyed = {}
    for i, runs in enumerate(forms.runs):
        longest = max(runs, key=len)
        if not longest:
            always.append(i)
            continue
        keyed.setdefault(longest.decode("latin-1").lower(), []).append(i)
    for key, indexes in keyed.items():
        automaton.add_word(key, indexes)
    automaton.make_automaton()
    compiled = [(re.compile(e).match, forms.names[i], i + 1) for i, e in enumerate(forms.capture)]

    def run(lines):
        count = 0
        for line in lines:
            candidates = set(always)
            for _, indexes in automaton.iter(line.decode("latin-1").lower()):
                candidates.update(indexes)
            count += len(events_of([compiled[i] for i in sorted(candidates)], line))
        return count
    return run


def optional_module(name):
    try:
        return __import__(name)
    except ImportError:
        return None


def engines():
    import regex
    pcre = optional_module("pcre")
    out = [("vizad scan", make_vizad_scan), ("vizad feed", make_vizad_feed),
           ("re, alternation", make_alternation(re)), ("re, loop", make_loop(re)),
           ("regex, alternation", make_alternation(regex)), ("regex, loop", make_loop(regex))]
    if pcre is not None:
        out += [("pcre, alternation", make_alternation(pcre)), ("pcre, loop", make_loop(pcre))]
    out.append(("ahocorasick + re", make_prefiltered))
    return out


def best_time(run, lines, repeat):
    best, count = None, None
    for _ in range(repeat):
        start = time.perf_counter()
        count = run(lines)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best, count


def overhead_split(build, work, size, patterns, forms, lines, repeat):
    """The binding's overhead on the lines where nothing fires (ns a line) and
    on those where something does (ns an event), each against the C++ figure
    on the same lines."""
    m = vizad_matcher(patterns)
    quiet = [line for line in lines if not m.feed(line)]
    loud = [line for line in lines if m.feed(line)]
    patterns_path = os.path.join(work, "triggers-%d.patterns" % size)
    out = {}
    for name, part in (("quiet", quiet), ("loud", loud)):
        path = os.path.join(work, "%s-%d.log" % (name, size))
        with open(path, "wb") as f:
            f.write(b"".join(line + b"\n" for line in part))
        seconds, events = best_time(make_vizad_scan(patterns, forms), part, repeat)
        out[name] = (seconds * 1e9 / len(part), cpp_figure(build, patterns_path, path), len(part),
                     events)
    return out


def cpp_figure(build, patterns_path, log_path):
    """ns a line of the C++ library on the same files (vesk_bench file/vizad)."""
    out = subprocess.run(
        [os.path.join(build, "bin", "vesk_bench"), "--patterns_file=" + patterns_path,
         "--log_file=" + log_path, "--benchmark_filter=^file/vizad/",
         "--benchmark_repetitions=3", "--benchmark_format=json"],
        check=True, capture_output=True).stdout
    runs = [b for b in json.loads(out)["benchmarks"] if b.get("run_type") == "iteration"]
    return min(b["real_time"] for b in runs)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--lines", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--budget", type=float, default=60.0)
    parser.add_argument("--markdown", action="store_true")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    sys.path.insert(0, os.path.join(build, "python"))

    work = tempfile.mkdtemp(prefix="vizad-bench-python-")
    subprocess.run([os.path.join(build, "bin", "bench-logs"), work, str(args.lines)], check=True)
    log_path = os.path.join(work, "triggers.log")
    lines = read_lines(log_path)
    every = read_lines(os.path.join(work, "triggers.patterns"))

    start = time.perf_counter()
    for _ in lines:
        pass
    loop_ns = (time.perf_counter() - start) * 1e9 / len(lines)

    rows = []
    for size in (300, 3000):
        patterns = every[:size]
        patterns_path = os.path.join(work, "triggers-%d.patterns" % size)
        with open(patterns_path, "wb") as f:
            f.write(b"".join(p + b"\n" for p in patterns))
        forms = Forms(build, patterns_path, patterns)
        cpp = cpp_figure(build, patterns_path, log_path)
        rows.append((size, "C++ vizad", cpp, len(lines), None, None))
        reference = make_vizad_scan(patterns, forms)
        split = overhead_split(build, work, size, patterns, forms, lines, args.repeat)
        rows.append((size, "overhead", split, 0, None, None))
        for name, make in engines():
            try:
                run = make(patterns, forms)
            except Exception as error:  # an engine that cannot take the set
                rows.append((size, name, None, 0, None, "%s: %s" % (type(error).__name__, error)))
                continue
            probe, _ = best_time(run, lines[:PROBE_LINES], 1)
            timed = lines if probe / PROBE_LINES * len(lines) <= args.budget else lines[:PROBE_LINES]
            seconds, count = best_time(run, timed, args.repeat if timed is lines else 1)
            ours = count if name.startswith("vizad") else reference(timed)
            rows.append((size, name, seconds * 1e9 / len(timed), len(timed), (count, ours), None))
            print("%5d %-20s %10.0f ns a line (%d lines)" % (size, name, rows[-1][2], len(timed)),
                  file=sys.stderr)

    report(rows, loop_ns, args.markdown)


def machine():
    model = ""
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return "%s, %d cores, Python %s" % (model, os.cpu_count(), platform.python_version())


def report(rows, loop_ns, markdown):
    commit = subprocess.run(["git", "-C", SOURCE, "rev-parse", "--short", "HEAD"],
                            capture_output=True, text=True).stdout.strip()
    print("commit %s; %s; load average %s" % (commit, machine(),
                                                " ".join(open("/proc/loadavg").read().split()[:3])))
    print("an empty Python loop over the lines: %.0f ns a line" % loop_ns)
    by_size = {}
    for row in rows:
        by_size.setdefault(row[0], {})[row[1]] = row
    for size, named in by_size.items():
        scan, cpp = named["vizad scan"][2], named["C++ vizad"][2]
        print("%d triggers: the binding's overhead %.0f ns a line (vizad scan %.0f less C++ %.0f)"
              % (size, scan - cpp, scan, cpp))
        split = named["overhead"][2]
        q_py, q_cpp, q_lines, _ = split["quiet"]
        l_py, l_cpp, l_lines, l_events = split["loud"]
        print("  on the %d lines where nothing fires: %.0f ns a line (scan %.0f, C++ %.0f)"
              % (q_lines, q_py - q_cpp, q_py, q_cpp))
        print("  on the %d lines where something fires: %.0f ns an event (%d events; scan %.0f, "
              "C++ %.0f ns a line)" % (l_lines, (l_py - l_cpp) * l_lines / l_events, l_events,
                                        l_py, l_cpp))
    rows = [row for row in rows if row[1] != "overhead"]
    header = ("triggers", "engine", "ns a line", "lines", "events (vizad's)")
    if markdown:
        print("| " + " | ".join(header) + " |")
        print("|" + "---|" * len(header))
    else:
        print("%-8s %-20s %12s %9s %s" % header)
    for size, name, ns, count, events, error in rows:
        figure = error or "%.0f" % ns
        shown = "" if events is None else "%d (%d)" % events
        cells = (str(size), name, figure, "{:,}".format(count) if count else "-", shown)
        if markdown:
            print("| " + " | ".join(cells) + " |")
        else:
            print("%-8s %-20s %12s %9s %s" % cells)


if __name__ == "__main__":
    main()
