#!/usr/bin/env python3
"""Prints the table of a vesk_bench run from Google Benchmark's JSON output
and plots the figures (PNG, with gnuplot) beside it.

usage: report.py RESULTS.json [RESULTS.json ...] OUTPUT_DIR

Several results files (one vesk_bench process each, as make bench runs the
workloads) are read as one run; the machine is the first file's.
"""
import json
import os
import re
import shutil
import subprocess
import sys


def load(paths):
    runs = {}
    context = None
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        if context is None:
            context = data.get("context", {})
        load_runs(data, runs)
    return context or {}, runs


def load_runs(data, runs):
    """Adds the medians (or single runs) of one results file to `runs`."""
    for b in data["benchmarks"]:
        name = b.get("run_name", b["name"]).replace("/manual_time", "")
        name = re.sub(r"/min_time:[0-9.]+", "", name)  # the sweep's feeds run longer
        kind = b.get("aggregate_name")
        if kind not in (None, "median"):
            continue
        if kind is None and name in runs and runs[name].get("aggregate_name") == "median":
            continue
        runs[name] = b


def ns(b):
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
    return b["real_time"] * scale


FIXED_WORKLOADS = ("scale", "triggers", "families", "sweep")  # reported first, in this order
# The shape mixes' draws held out from the figures reported first.
HELD_OUT = re.compile(r"_heldout[0-9]+$")
# The engines of a pattern set, with their column titles: the peers' whole
# job (detection, then the capture pass) and their detection alone.
PEERS = (("re2_detect", "re2 detect"), ("hyperscan_detect", "hs detect"),
         ("re2", "re2 +captures"), ("hyperscan", "hs +captures"))


def workloads_of(runs):
    """Every workload with pattern sets, the fixed ones first, then the others as they come."""
    found = []
    for name in runs:
        parts = name.split("/")
        if len(parts) == 3 and parts[1] == "vizad" and parts[0] not in found:
            found.append(parts[0])
    return [w for w in FIXED_WORKLOADS if w in found] + \
        [w for w in found if w not in FIXED_WORKLOADS]


def counts_of(runs, workload):
    return sorted({int(n.rsplit("/", 1)[1]) for n in runs if n.startswith(workload + "/vizad/")})


def time_of(runs, name):
    b = runs.get(name)
    if b is None or b.get("error_occurred"):
        return None
    return ns(b)


def ratio(runs, workload, engine, n):
    """The engine's time over the default policy's on one set (above 1: ours is faster)."""
    ours = time_of(runs, "%s/vizad/%d" % (workload, n))
    theirs = time_of(runs, "%s/%s/%d" % (workload, engine, n))
    if ours is None or theirs is None:
        return None
    return theirs / ours


# The counters vesk_bench attaches to the default policy's feed, in the
# order shown, with their column titles; a counter a run lacks shows "-".
COUNTERS = (
    ("default_considered_per_line", "considered"),
    ("default_candidates_per_line", "candidates"),
    ("default_fragment_matches_per_scan", "fragments/scan"),
    ("considered_per_line", "forced: considered"),
    ("candidates_per_line", "candidates"),
    ("fragment_matches_per_scan", "fragments/scan"),
    ("nodes_tried_per_line", "plain walk nodes"),
    ("default_index_to_tree_memory", "index/trees"),
    ("index_to_tree_memory", "forced: index/trees"),
)


def print_counters(runs):
    """Per pattern set, the work counters and the method of each tree."""
    header = ["set"] + [title for _, title in COUNTERS] + ["method per tree"]
    table = []
    for workload in workloads_of(runs):
        for n in counts_of(runs, workload):
            b = runs.get("%s/vizad/%d" % (workload, n), {})
            cells = ["%s/%d" % (workload, n)]
            for key, _ in COUNTERS:
                value = b.get(key)
                cells.append("-" if value is None or value < 0 else "%.2f" % value)
            cells.append(b.get("label", ""))
            table.append(cells)
    print("Work per line, from the matcher's index counters: the default policy, then with the")
    print("index forced on every tree; end nodes considered and candidates a line, fragment")
    print("matches a literal scan (\"-\": not counted), index memory over the trees':")
    print_table(header, table)


def print_sweep(runs):
    """Every set of the shape sweep: each peer's ratio to the default policy, and the worst."""
    counts = counts_of(runs, "sweep")
    if not counts:
        return
    engines = (("vizad_plain", "plain walk"), ("re2", "re2"), ("hyperscan", "hyperscan"))
    table = []
    worst = {}
    for n in counts:
        cells = ["sweep/%d" % n, "%.1f" % (time_of(runs, "sweep/vizad/%d" % n) or float("nan"))]
        for engine, _ in engines:
            r = ratio(runs, "sweep", engine, n)
            cells.append("-" if r is None else "%.2f" % r)
            if r is not None and (engine not in worst or r < worst[engine][0]):
                worst[engine] = (r, n)
        table.append(cells)
    print("Shape sweep (peer/ours: above 1, ours is faster):")
    print_table(["set", "default ns/line"] + ["%s/ours" % title for _, title in engines], table)
    for engine, title in engines:
        if engine in worst:
            print("worst %-10s %.2fx (sweep/%d)" % (title + ":", worst[engine][0], worst[engine][1]))


def print_engines(runs, held_out):
    """Every pattern set (held-out draws or the others) against every engine: our time, then
    each engine's time over ours, the peers detecting only and doing the whole job."""
    table = []
    for workload in workloads_of(runs):
        if bool(HELD_OUT.search(workload)) != held_out:
            continue
        for n in counts_of(runs, workload):
            ours = time_of(runs, "%s/vizad/%d" % (workload, n))
            cells = ["%s/%d" % (workload, n), "-" if ours is None else "%.1f" % ours]
            for engine in ["vizad_plain"] + [e for e, _ in PEERS]:
                r = ratio(runs, workload, engine, n)
                cells.append("-" if r is None else "%.2f" % r)
            b = runs.get("%s/vizad/%d" % (workload, n), {})
            share = b.get("firing_share")
            cells.append("-" if share is None else "%.0f%%" % (100 * share))
            table.append(cells)
    if not table:
        return
    print("%s (engine/ours: above 1, ours is faster; detect: the peer's detection alone,"
          % ("Held-out draws of the shape mixes" if held_out else "Every pattern set"))
    print("+captures: detection and the capture pass, the job ours does):")
    print_table(["set", "ours ns/line", "plain/ours"] + ["%s/ours" % t for _, t in PEERS] +
                ["lines firing"], table)


def print_targets(runs, floor, held_out):
    """The targets, each set (held-out draws or the others) against them; misses marked."""
    checks = []  # (target, set, figure, met)
    for workload in workloads_of(runs):
        if bool(HELD_OUT.search(workload)) != held_out:
            continue
        for n in counts_of(runs, workload):
            name = "%s/%d" % (workload, n)
            plain = ratio(runs, workload, "vizad_plain", n)
            if plain is not None:
                checks.append(("default >= 0.95x the plain walk", name, plain, plain >= 0.95))
                if n >= 1000:
                    checks.append(("default >= 2x the plain walk (1,000+ patterns)", name, plain,
                                   plain >= 2.0))
            for engine in ("re2", "hyperscan"):
                r = ratio(runs, workload, engine + "_detect", n)
                if r is not None and n >= 300:
                    checks.append(("detection alone: above 1 against %s (300+)" % engine, name, r,
                                   r > 1.0))
                r = ratio(runs, workload, engine, n)
                if r is not None:
                    checks.append(("with captures: >= 1.5x %s" % engine, name, r, r >= 1.5))
            memory = runs.get("%s/vizad/%d" % (workload, n), {}).get(
                "default_index_to_tree_memory")
            if memory is not None:
                checks.append(("default's index memory <= the trees'", name, memory, memory <= 1.0))
    ours = time_of(runs, "plugin/vizad")
    if ours is not None and floor and not held_out:
        checks.append(("plug-in <= 1.5x the floor", "plugin", ours / floor, ours <= 1.5 * floor))
    if not checks:
        return
    print("Targets%s (figures are ratios; MISS marks a set that misses):"
          % (", held-out draws" if held_out else ""))
    by_target = {}
    for target, name, figure, met in checks:
        by_target.setdefault(target, []).append((name, figure, met))
    misses = 0
    for target, results in by_target.items():
        missed = [(name, figure) for name, figure, met in results if not met]
        misses += len(missed)
        worst = min(results, key=lambda r: r[1]) if "memory" not in target and "floor" not in target \
            else max(results, key=lambda r: r[1])
        print("  %-48s %s: %d of %d sets met, worst %.2f (%s)"
              % (target, "ok  " if not missed else "MISS", len(results) - len(missed),
                 len(results), worst[1], worst[0]))
        for name, figure in missed:
            print("      MISS %-28s %.2f" % (name, figure))
    print("%d misses" % misses)


def print_table(header, table):
    widths = [max(len(str(r[i])) for r in table + [header]) for i in range(len(header))]
    text = "  ".join("%-*s" % (widths[i], header[i]) for i in range(len(header)))
    print(text)
    print("-" * len(text))
    for r in table:
        print("  ".join(("%-*s" if i == 0 or i == len(header) - 1 else "%*s") % (widths[i], r[i])
                        for i in range(len(header))))


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: report.py RESULTS.json [RESULTS.json ...] OUTPUT_DIR")
    results, out = sys.argv[1:-1], sys.argv[-1]
    context, runs = load(results)
    rows = []  # workload, engine, ns/line, MB/s, peer/ours, x floor

    def row(workload, engine, name, ours=None, floor=None):
        b = runs.get(name)
        if b is None:
            return None
        if b.get("error_occurred"):
            rows.append((workload, engine, "DIFFERS", "", "", b.get("error_message", "")))
            return None
        t = ns(b)
        mbs = b.get("bytes_per_second", 0) / 1e6
        ratio = "" if ours is None else "%.2f" % (t / ours)
        over = "" if floor is None else "%.1fx" % (t / floor)
        rows.append((workload, engine, "%.1f" % t, "%.0f" % mbs, ratio, over))
        return t

    floor = ns(runs["plugin/floor"]) if "plugin/floor" in runs else None
    ours = row("plugin", "vizad", "plugin/vizad", None, floor)
    row("plugin", "vizad, plain walk", "plugin/vizad_plain", ours, floor)
    for engine in ("re2", "pcre2_jit", "std_regex", "hyperscan", "re2_detect",
                   "hyperscan_detect"):
        row("plugin", engine, "plugin/" + engine, ours, floor)
    row("plugin", "floor (strlen+memchr)", "plugin/floor")
    vector = row("search", "vector FindNoCase", "search/vector")
    row("search", "scalar FindNoCase", "search/scalar", vector)
    def pattern_sets(workload):
        counts = sorted({int(n.rsplit("/", 1)[1]) for n in runs
                         if n.startswith(workload + "/vizad/")})
        sets = []
        for n in counts:
            name = "%s/%d" % (workload, n)
            base = row(name, "vizad", "%s/vizad/%d" % (workload, n))
            row(name, "vizad, plain walk", "%s/vizad_plain/%d" % (workload, n), base)
            re2 = row(name, "re2", "%s/re2/%d" % (workload, n), base)
            hs = row(name, "hyperscan", "%s/hyperscan/%d" % (workload, n), base)
            row(name, "re2, detection alone", "%s/re2_detect/%d" % (workload, n), base)
            row(name, "hyperscan, detection alone", "%s/hyperscan_detect/%d" % (workload, n), base)
            sets.append((n, base, re2, hs))
        return counts, sets

    counts, scale = pattern_sets("scale")
    _, triggers = pattern_sets("triggers")
    for n in sorted({int(n.rsplit("/", 1)[1]) for n in runs
                     if n.startswith("triggers/vizad_growing/")}):
        row("triggers/%d" % n, "vizad, a pattern added every line",
            "triggers/vizad_growing/%d" % n)
    _, families = pattern_sets("families")
    _, sweep = pattern_sets("sweep")
    for workload in workloads_of(runs):
        if workload not in FIXED_WORKLOADS:
            pattern_sets(workload)
    for name in ("quiet", "recording", "recording/every_line", "recording/lock_only", "out_of_zone"):
        row("intake", name, "intake/" + name)

    header = ("workload", "engine", "ns/line", "MB/s", "peer/ours", "vs floor")
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(6)]
    line = "  ".join("%-*s" % (widths[i], header[i]) for i in range(6))
    print(line)
    print("-" * len(line))
    for r in rows:
        print("  ".join(("%-*s" if i < 2 else "%*s") % (widths[i], r[i]) for i in range(6)))
    for n in counts:
        b = runs.get("scale/vizad_register/%d" % n)
        if b:
            print("registration of %5d patterns: %6.0f ns and %4.0f bytes a pattern"
                  % (n, b["ns_per_pattern"] * 1e9, b["bytes_per_pattern"]))
    for workload in ("scale", "triggers"):
        for n in sorted({int(k.rsplit("/", 1)[1]) for k in runs
                         if k.startswith(workload + "/vizad_index_build/")}):
            b = runs["%s/vizad_index_build/%d" % (workload, n)]
            if not b.get("error_occurred"):
                print("index build, %-8s %5d patterns: %6.0f ns a pattern"
                      % (workload, n, b["ns_per_pattern"] * 1e9))
    print("(peer/ours above 1: ours is faster; vs floor: time over one strlen+memchr pass)")
    print()
    print_counters(runs)
    print()
    print_sweep(runs)
    print()
    print_engines(runs, False)
    print()
    print_engines(runs, True)
    print()
    print_targets(runs, floor, False)
    print()
    print_targets(runs, floor, True)
    model = "?"
    try:
        for text in subprocess.run(["lscpu"], capture_output=True, text=True).stdout.splitlines():
            if text.startswith("Model name:"):
                model = text.split(":", 1)[1].strip()
    except OSError:
        pass
    print("machine: %s, %s CPUs at %s MHz, one core used"
          % (model, context.get("num_cpus", "?"), context.get("mhz_per_cpu", "?")))

    # The plot: workload 1 as bars, workload 2 as lines over the pattern count.
    with open(os.path.join(out, "bench-plugin.dat"), "w") as f:
        for r in rows:
            if r[0] == "plugin" and r[2] != "DIFFERS":
                f.write('"%s" %s\n' % (r[1].split(" ")[0], r[2]))
    for name, sets in (("scale", scale), ("triggers", triggers), ("families", families),
                       ("sweep", sweep)):
        with open(os.path.join(out, "bench-%s.dat" % name), "w") as f:
            for n, base, re2, hs in sets:
                f.write("%d %s %s %s\n" % (n, base or "NaN", re2 or "NaN", hs or "NaN"))
    png = os.path.join(out, "bench-results.png")
    script = """set terminal pngcairo size 3000,500 noenhanced
set output '%(png)s'
set multiplot layout 1,5
set title 'Workload 1: the plug-in patterns'
set ylabel 'ns per line'
set logscale y
set style fill solid 0.6
set boxwidth 0.6
set xtics rotate by -30
plot '%(dir)s/bench-plugin.dat' using 0:2:xtic(1) with boxes notitle
set title 'Workload 2: registered patterns'
set xlabel 'patterns'
set logscale xy
set xtics norotate
set key left top
plot '%(dir)s/bench-scale.dat' using 1:2 with linespoints title 'vizad', \\
     '' using 1:3 with linespoints title 're2', \\
     '' using 1:4 with linespoints title 'hyperscan'
set title 'Workload 4: triggers on a chat log'
plot '%(dir)s/bench-triggers.dat' using 1:2 with linespoints title 'vizad', \\
     '' using 1:3 with linespoints title 're2', \\
     '' using 1:4 with linespoints title 'hyperscan'
set title 'Workload 5: families of triggers'
plot '%(dir)s/bench-families.dat' using 1:2 with linespoints title 'vizad', \\
     '' using 1:3 with linespoints title 're2', \\
     '' using 1:4 with linespoints title 'hyperscan'
set title 'Workload 6: the shape sweep'
plot '%(dir)s/bench-sweep.dat' using 1:2 with linespoints title 'vizad', \\
     '' using 1:3 with linespoints title 're2', \\
     '' using 1:4 with linespoints title 'hyperscan'
unset multiplot
""" % {"png": png, "dir": out}
    with open(os.path.join(out, "bench.gp"), "w") as f:
        f.write(script)
    if shutil.which("gnuplot"):
        subprocess.run(["gnuplot", os.path.join(out, "bench.gp")], check=False)
        print("plot: %s" % png)
    else:
        print("gnuplot not found: no plot (script in %s/bench.gp)" % out)
    print("figures: %s" % " ".join(results))


if __name__ == "__main__":
    main()
