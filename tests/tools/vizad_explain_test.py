#!/usr/bin/env python3
"""Tests of what vizad-match shows pattern writers: --explain (text and JSON)
on the matcher's edge cases, the agreement of the explanation with the
callbacks on random pattern sets and lines, --pattern and --color, and the
DOT picture of the forest read back into the forest of --dump.

    vizad_explain_test.py --binary PATH/vizad-match [unittest arguments]
"""

import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from collections import Counter

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "model"))
from differential import Generator  # noqa: E402

BINARY = None

PLUGIN_PATTERNS = (
    b"#*#This makes #1# Death#*#\n"
    b"Time of Death is #2#.\n"
    b"#*#Your Anti-Camp flag has been set. It will release in two hours.#*#\n"
)
TIME_OF_DEATH = b"Time of Death is #2#.\n"

# The matcher's edge cases: patterns, one line, the text explanation, and the
# steps of the JSON explanation as (level, text, from, outcome, verdict),
# where verdict is None for a node that is no candidate, "accepted", or the
# refusal's reason.
EXPLAIN_CASES = [
    {
        "name": "a literal is taken at its first occurrence only",
        "patterns": TIME_OF_DEATH,
        "line": b"Time of Death is 10.30.",
        "text": '''\
line 1 "Time of Death is 10.30.": no callback
  slot 84 'T'
    literal "Time of Death is " from 0: found at 0
      capture "2" from 17: passed through
        literal "." from 17: found at 19, not at the line end, so no candidate
  slot 0: empty
''',
        "steps": [(0, "Time of Death is ", 0, "found", None), (1, "2", 17, "capture_passed", None),
                  (2, ".", 17, "found", None)],
    },
    {
        "name": "a trailing blank leaves the final literal short of the line end",
        "patterns": TIME_OF_DEATH,
        "line": b"Time of Death is 5. ",
        "text": '''\
line 1 "Time of Death is 5. ": no callback
  slot 84 'T'
    literal "Time of Death is " from 0: found at 0
      capture "2" from 17: passed through
        literal "." from 17: found at 18, not at the line end, so no candidate
  slot 0: empty
''',
        "steps": [(0, "Time of Death is ", 0, "found", None), (1, "2", 17, "capture_passed", None),
                  (2, ".", 17, "found", None)],
    },
    {
        "name": "the walk anchors nothing but the whole-line check does",
        "patterns": TIME_OF_DEATH,
        "line": b"TTime of Death is 5.",
        "text": '''\
line 1 "TTime of Death is 5.": no callback
  slot 84 'T'
    literal "Time of Death is " from 0: found at 1
      capture "2" from 18: passed through
        literal "." from 18: found at 19, ends the line: candidate
          event 1 (pattern line 1): refused: the line does not begin with "Time of Death is "
  slot 0: empty
''',
        "steps": [(0, "Time of Death is ", 0, "found", None), (1, "2", 18, "capture_passed", None),
                  (2, ".", 18, "found", "first_run_not_at_start")],
    },
    {
        "name": "a shared prefix whose first occurrence does not end the line",
        "patterns": b"abc\nabcdef\n",
        "line": b"abc xyz abc",
        "text": '''\
line 1 "abc xyz abc": no callback
  slot 65 'A'
    literal "abc" from 0: found at 0, not at the line end, so no candidate
      literal "def" from 3: not found, its subtree is skipped
  slot 0: empty
''',
        "steps": [(0, "abc", 0, "found", None), (1, "def", 3, "not_found", None)],
    },
    {
        "name": "a literal that fills the rest of the line is compared in place",
        "patterns": b"abc\nabcdef\n",
        "line": b"abc",
        "text": '''\
{"line":1,"id":1,"user":1,"captures":[]}
line 1 "abc": 1 callback
  slot 65 'A': 1 callback
    literal "abc" from 0: equal to the rest of the line, compared in place: candidate
      event 1 (pattern line 1): accepted
      literal "def" from 3: too long for the 0 bytes left, its subtree is skipped
  slot 0: empty
''',
        "steps": [(0, "abc", 0, "in_place_equal", "accepted"), (1, "def", 3, "too_long", None)],
    },
    {
        "name": "the deeper node of a shared prefix ends the line",
        "patterns": b"abc\nabcdef\n",
        "line": b"ABCDEF",
        "text": '''\
{"line":1,"id":2,"user":2,"captures":[]}
line 1 "ABCDEF": 1 callback
  slot 65 'A': 1 callback
    literal "abc" from 0: found at 0, not at the line end, so no candidate
      literal "def" from 3: equal to the rest of the line, compared in place: candidate
        event 2 (pattern line 2): accepted
  slot 0: empty
''',
        "steps": [(0, "abc", 0, "found", None), (1, "def", 3, "in_place_equal", "accepted")],
    },
    {
        "name": "a literal as long as the rest of the line that differs prunes its subtree",
        "patterns": b"abc\nabcdef\n",
        "line": b"abd",
        "text": '''\
line 1 "abd": no callback
  slot 65 'A'
    literal "abc" from 0: differs from the rest of the line, compared in place; its subtree is \
skipped
  slot 0: empty
''',
        "steps": [(0, "abc", 0, "in_place_differs", None)],
    },
    {
        "name": "a last capture that would be shorter than empty is refused",
        # The run "b#c" between the captures is two nodes ('b', '#c'): the walk
        # finds them apart, the check finds them joined further on.
        "patterns": b"#a#b##c#d#c\n",
        "line": b"b_#cb#c",
        "text": '''\
line 1 "b_#cb#c": no callback
  slot 66 'B': empty
  slot 0
    capture "a" from 0: passed through
      literal "b" from 0: found at 0
        literal "#c" from 1: found at 2
          capture "d" from 4: passed through
            literal "c" from 4: found at 6, ends the line: candidate
              event 1 (pattern line 1): refused: the line ends with "c", but that text begins \
before 7, where the last capture begins (the capture would be shorter than empty)
''',
        "steps": [(0, "a", 0, "capture_passed", None), (1, "b", 0, "found", None),
                  (2, "#c", 1, "found", None), (3, "d", 4, "capture_passed", None),
                  (4, "c", 4, "found", "final_run_overlaps")],
    },
    {
        "name": "a joined run between captures that is not found is refused",
        "patterns": b"#a#b##c#d#\n",
        "line": b"b_#c",
        "text": '''\
line 1 "b_#c": no callback
  slot 66 'B': empty
  slot 0
    capture "a" from 0: passed through
      literal "b" from 0: found at 0
        literal "#c" from 1: found at 2, ends the line: candidate
          no event ends here; the check fails: the line does not end with "b#c"
          capture "d" from 4: passed through: candidate
            event 1 (pattern line 1): refused: "b#c" is not found from 0, where the capture \
before it begins
''',
        "steps": [(0, "a", 0, "capture_passed", None), (1, "b", 0, "found", None),
                  (2, "#c", 1, "found", "final_run_not_at_end"),
                  (3, "d", 4, "capture_passed", "run_not_found")],
    },
    {
        "name": "siblings restart from the start of their level",
        # 'Qyy' heads the child list of 'Q'; 'zz yy' is tried from 1 again,
        # not from where 'yy' was found.
        "patterns": b"Qzz yy\nQyy\n",
        "line": b"Qzz yy",
        "text": '''\
{"line":1,"id":1,"user":1,"captures":[]}
line 1 "Qzz yy": 1 callback
  slot 81 'Q': 1 callback
    literal "Q" from 0: found at 0
      literal "yy" from 1: found at 4, ends the line: candidate
        event 2 (pattern line 2): refused: the line is 6 bytes long, the path's texts 3: there \
is text before, between or after them
      literal "zz yy" from 1: equal to the rest of the line, compared in place: candidate
        event 1 (pattern line 1): accepted
  slot 0: empty
''',
        "steps": [(0, "Q", 0, "found", None), (1, "yy", 1, "found", "length_differs"),
                  (1, "zz yy", 1, "in_place_equal", "accepted")],
    },
    {
        "name": "the plug-in's death count fires at the last capture",
        "patterns": PLUGIN_PATTERNS,
        "line": b"This makes 3 Death",
        "text": '''\
{"line":1,"id":1,"user":1,"captures":[["*",""],["1","3"],["*",""]]}
line 1 "This makes 3 Death": 1 callback
  slot 84 'T'
    literal "Time of Death is " from 0: not found, its subtree is skipped
  slot 0: 1 callback
    capture "*" from 0: passed through
      literal "Your Anti-Camp flag has been set. It will release in two hours." from 0: too \
long for the 18 bytes left, its subtree is skipped
      literal "This makes " from 0: found at 0
        capture "1" from 11: passed through
          literal " Death" from 11: found at 12, ends the line: candidate
            no event ends here; the check passes, "*" = ""; "1" = "3"
            capture "*" from 18: passed through: candidate
              event 1 (pattern line 1): accepted, "*" = ""; "1" = "3"; "*" = ""
''',
        "steps": [(0, "Time of Death is ", 0, "not_found", None),
                  (0, "*", 0, "capture_passed", None), (1, "Your Anti-Camp flag has been set. "
                  "It will release in two hours.", 0, "too_long", None),
                  (1, "This makes ", 0, "found", None), (2, "1", 11, "capture_passed", None),
                  (3, " Death", 11, "found", "accepted"),
                  (4, "*", 18, "capture_passed", "accepted")],
    },
]


class Tool:
    def __init__(self, workdir):
        self.dir = workdir

    def file(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def run(self, *args, stdin=b"", env=None):
        p = subprocess.run([BINARY, *args], input=stdin, capture_output=True, timeout=120,
                           env=None if env is None else {**os.environ, **env})
        return p.returncode, p.stdout, p.stderr


def steps_of(explained):
    """The JSON explanation's steps as (level, text, from, outcome, verdict)."""
    steps = []
    for tree in explained["trees"]:
        for step in tree["steps"]:
            verdict = None
            if step["candidate"]:
                v = step["verdict"]
                verdict = "accepted" if v["accepted"] else v["reason"]
            steps.append((step["level"], step["text"], step["from"], step["outcome"], verdict))
    return steps


class Explain(unittest.TestCase):
    def setUp(self):
        work = tempfile.mkdtemp(prefix="vizad-explain-")
        self.addCleanup(shutil.rmtree, work, True)
        self.tool = Tool(work)

    def test_text_explanations_of_the_edge_cases(self):
        for case in EXPLAIN_CASES:
            with self.subTest(case["name"]):
                p = self.tool.file("p.txt", case["patterns"])
                status, out, err = self.tool.run("--explain", p, stdin=case["line"] + b"\n")
                self.assertEqual(err, b"")
                self.assertEqual(out.decode("latin-1"), case["text"])
                self.assertEqual(status, 0 if case["text"].startswith("{") else 1)

    def test_json_explanations_of_the_edge_cases(self):
        for case in EXPLAIN_CASES:
            with self.subTest(case["name"]):
                p = self.tool.file("p.txt", case["patterns"])
                _, out, _ = self.tool.run("--explain=json", p, stdin=case["line"] + b"\n")
                lines = out.decode("latin-1").splitlines()
                self.assertEqual(len(lines), 1)  # one object a line, callbacks inside it
                explained = json.loads(lines[0])
                self.assertEqual(explained["line"], 1)
                self.assertEqual(explained["text"], case["line"].decode("latin-1"))
                self.assertEqual(steps_of(explained), case["steps"])

    def test_json_gives_positions_captures_runs_and_callbacks(self):
        p = self.tool.file("p.txt", PLUGIN_PATTERNS)
        _, out, _ = self.tool.run("--explain=json", p,
                                  stdin=b"Time of Death is 10:30.\nTTime of Death is 5.\n")
        first, second = (json.loads(line) for line in out.splitlines())
        self.assertEqual(first["callbacks"], [{"id": 2, "user": 2, "captures": [["2", "10:30"]]}])
        self.assertEqual([t["slot"] for t in first["trees"]], [84, 0])
        self.assertEqual([t["callbacks"] for t in first["trees"]], [1, 0])
        last = first["trees"][0]["steps"][-1]
        self.assertEqual(last["at"], 22)
        self.assertEqual(last["events"], [{"id": 2, "user": 2}])
        self.assertEqual(last["verdict"], {"accepted": True, "captures": [["2", "10:30"]]})
        refused = second["trees"][0]["steps"][-1]["verdict"]
        self.assertEqual(refused, {"accepted": False, "reason": "first_run_not_at_start",
                                   "run": "Time of Death is "})
        self.assertEqual(second["callbacks"], [])

    def test_an_empty_line_walks_no_tree(self):
        p = self.tool.file("p.txt", PLUGIN_PATTERNS)
        status, out, _ = self.tool.run("--explain=json", p, stdin=b"\n")
        self.assertEqual(status, 1)
        self.assertEqual(json.loads(out)["trees"], [])
        _, out, _ = self.tool.run("--explain", p, stdin=b"\n")
        self.assertEqual(out, b'line 1 "": no callback\n  an empty line walks no tree\n')

    def test_pattern_shows_only_the_nodes_on_that_patterns_path(self):
        p = self.tool.file("p.txt", PLUGIN_PATTERNS)
        _, out, _ = self.tool.run("--explain=json", "--pattern", "1", p,
                                  stdin=b"This makes 3 Death\n")
        texts = [s[1] for s in steps_of(json.loads(out))]
        self.assertEqual(texts, ["*", "This makes ", "1", " Death", "*"])
        _, out, _ = self.tool.run("--explain=json", "--pattern=2", p, stdin=b"This makes 3 Death\n")
        self.assertEqual([s[1] for s in steps_of(json.loads(out))], ["Time of Death is "])

    def test_line_explains_only_that_line(self):
        p = self.tool.file("p.txt", TIME_OF_DEATH)
        _, out, _ = self.tool.run("--explain", "--line", "2", p,
                                  stdin=b"Time of Death is 1:00.\nTime of Death is 10.30.\n")
        self.assertEqual(out.decode(), EXPLAIN_CASES[0]["text"].replace("line 1 ", "line 2 "))

    def test_colour_only_when_asked_or_on_a_terminal(self):
        p = self.tool.file("p.txt", TIME_OF_DEATH)
        line = b"Time of Death is 1:00.\n"
        _, always, _ = self.tool.run("--explain", "--color=always", p, stdin=line)
        _, never, _ = self.tool.run("--explain", "--color=never", p, stdin=line)
        _, auto, _ = self.tool.run("--explain", "--color=auto", p, stdin=line)  # a pipe
        _, bare, _ = self.tool.run("--explain", "--color", p, stdin=line)  # auto, as grep
        self.assertIn(b"\x1b[32maccepted\x1b[0m", always)
        self.assertNotIn(b"\x1b", never)
        self.assertEqual(auto, never)
        self.assertEqual(bare, never)
        self.assertEqual(re.sub(rb"\x1b\[[0-9;]*m", b"", always), never)
        # No byte of a line reaches the terminal raw, whatever the colour.
        _, out, _ = self.tool.run("--explain", "--color=always", p, stdin=b"\x1b[2J\x07\n")
        self.assertNotIn(b"\x1b[2J", out)
        self.assertIn(b'"\\u001b[2J\\u0007"', out)

    def test_log_explains_the_line_as_fed_without_its_stamp(self):
        p = self.tool.file("p.txt", TIME_OF_DEATH)
        _, out, _ = self.tool.run("--explain=json", "--log", p,
                                  stdin=b"[Tue Dec 22 14:58:03 2026] Time of Death is 1:00.\n")
        self.assertEqual(json.loads(out)["text"], "Time of Death is 1:00.")

    def test_accepted_candidates_are_the_callbacks_on_random_patterns_and_lines(self):
        rng = random.Random(1109)
        generator = Generator(rng)
        compared = 0
        for number in range(150):
            case = generator.case()
            p = self.tool.file("p.txt", case.patterns_data())
            lines = self.tool.file("l.txt", case.lines_data())
            delimiter = ["--delimiter", os.fsdecode(bytes([case.delimiter]))]
            status, plain, _ = self.tool.run(*delimiter, p, lines)
            if status == 2:
                continue  # a pattern that yields no segment: nothing to explain
            # The untraced feed may walk a tree through its event index; the
            # explanation always runs the plain walk. Both give these callbacks.
            indexed = self.tool.run(*delimiter, p, lines, env={"VIZAD_INDEX": "always"})
            self.assertEqual(indexed, (status, plain, b""), number)
            estatus, explained, err = self.tool.run(*delimiter, "--explain=json", p, lines)
            self.assertEqual((estatus, err), (status, b""), number)
            called = {}
            for line in plain.decode("latin-1").splitlines():
                call = json.loads(line)
                called.setdefault(call.pop("line"), []).append(call)
            for line in explained.decode("latin-1").splitlines():
                record = json.loads(line)
                calls = called.pop(record["line"], [])
                # The callbacks of the explained run are those of the plain run.
                self.assertEqual(record["callbacks"], calls, (number, record["line"]))
                accepted = Counter()
                for tree in record["trees"]:
                    for step in tree["steps"]:
                        if step["candidate"] and step["verdict"]["accepted"]:
                            for event in step["events"]:
                                accepted[json.dumps([event["id"], event["user"],
                                                     step["verdict"]["captures"]])] += 1
                self.assertEqual(accepted, Counter(json.dumps([c["id"], c["user"], c["captures"]])
                                                   for c in calls), (number, record["line"]))
                compared += 1
            self.assertEqual(called, {}, number)  # every line with callbacks was explained
        self.assertGreater(compared, 300)

    def test_callbacks_agree_on_a_large_trigger_set(self):
        # Enough patterns for the untraced feed to use its event index.
        rng = random.Random(1111)
        words = ["tells", "you", "the", "group", "Death", "of", "is", "has", "been", "slain",
                 "by", "a", "gnoll", "Kelrin", "Aswyn", "loot", "corpse", "bank"]
        patterns = []
        for _ in range(600):
            parts = [rng.choice(words) for _ in range(rng.randint(1, 4))]
            for _ in range(rng.randint(0, 2)):
                parts.insert(rng.randint(0, len(parts)), "#%s#" % rng.choice("abc*"))
            patterns.append(" ".join(parts))
        lines = [" ".join(rng.choice(words + ["x", "12", "10.30."]) for _ in range(rng.randint(1, 9)))
                 for _ in range(400)]
        p = self.tool.file("p.txt", "\n".join(patterns).encode() + b"\n")
        l = self.tool.file("l.txt", "\n".join(lines).encode() + b"\n")
        _, plain, _ = self.tool.run(p, l)
        _, explained, _ = self.tool.run("--explain=json", p, l)
        calls = [json.loads(x) for x in plain.decode().splitlines()]
        from_explain = []
        for record in map(json.loads, explained.decode().splitlines()):
            from_explain += [{"line": record["line"], **c} for c in record["callbacks"]]
        self.assertGreater(len(calls), 100)
        self.assertEqual(from_explain, calls)


def read_dot(text):
    """Reads the DOT that --dump --format=dot writes back into the forest of
    --dump --format=json: last_id, and the slots with their node lists."""
    def unquote(quoted):
        return re.sub(r'\\(.)', lambda m: "\n" if m.group(1) == "n" else m.group(1), quoted)

    last_id = int(re.search(r'graph \[[^\]]*label="last id (\d+)"', text).group(1))
    slots = []
    for cluster in re.finditer(r"subgraph cluster_(\d+) \{(.*?)\n  \}", text, re.S):
        nodes, order, has_parent = {}, [], set()
        body = cluster.group(2)
        for m in re.finditer(r'(n\d+) \[label="((?:[^"\\]|\\.)*)", shape=(box|ellipse)'
                             r'(, peripheries=2)?\];', body):
            name, label, shape, ends = m.groups()
            parts = unquote(label).split("\n")
            events = [int(e) for e in re.findall(r"(\d+) \(line \d+\)", parts[1])] if ends else []
            nodes[name] = {"type": "literal" if shape == "box" else "capture",
                           "text": json.loads(parts[0]), "events": events, "children": []}
            order.append(name)
        for m in re.finditer(r"^\s*(n\d+) -> (n\d+);$", body, re.M):
            nodes[m.group(1)]["children"].append(nodes[m.group(2)])
            has_parent.add(m.group(2))
        roots = [nodes[n] for n in order if n not in has_parent]
        slots.append({"slot": int(cluster.group(1)), "nodes": roots})
    return {"last_id": last_id, "slots": slots}


class Dot(unittest.TestCase):
    def setUp(self):
        work = tempfile.mkdtemp(prefix="vizad-dot-")
        self.addCleanup(shutil.rmtree, work, True)
        self.tool = Tool(work)

    def assert_same_forest(self, patterns, *delimiter):
        p = self.tool.file("p.txt", patterns)
        status, dumped, _ = self.tool.run(*delimiter, "--dump", p)
        if status == 2:
            return False
        dstatus, dot, err = self.tool.run(*delimiter, "--dump", "--format=dot", p)
        self.assertEqual((dstatus, err), (0, b""))
        self.assertEqual(read_dot(dot.decode("latin-1")), json.loads(dumped))
        if shutil.which("dot"):  # Graphviz reads it too
            drawn = subprocess.run(["dot", "-Tjson"], input=dot, capture_output=True, timeout=60)
            self.assertEqual(drawn.returncode, 0, drawn.stderr)
        return True

    def test_the_plugin_forest_drawn_and_read_back_is_the_dumped_forest(self):
        self.assert_same_forest(PLUGIN_PATTERNS)
        p = self.tool.file("p.txt", PLUGIN_PATTERNS)
        _, dot, _ = self.tool.run("--dump", "--format=dot", p)
        self.assertIn(b'label="\\"*\\"\\nevents 3 (line 3)", shape=ellipse, peripheries=2', dot)
        self.assertIn(b'label="\\".\\"\\nevents 2 (line 2)", shape=box, peripheries=2', dot)
        self.assertIn(b"subgraph cluster_84 {\n    label=\"slot 84 'T'\";", dot)

    def test_splits_escapes_and_high_bytes_read_back_the_same(self):
        self.assert_same_forest(b"abcdef\nabc\nABX\nabc\n")
        self.assert_same_forest(b'\xe9"\\\x01\t#\x7f#\n#n#x\n#N#x\nq##"r\n')

    def test_random_forests_read_back_the_same(self):
        generator = Generator(random.Random(1110))
        drawn = 0
        for _ in range(60):
            case = generator.case()
            drawn += self.assert_same_forest(case.patterns_data(), "--delimiter",
                                             os.fsdecode(bytes([case.delimiter])))
        self.assertGreater(drawn, 40)

    def test_an_empty_forest_is_an_empty_graph(self):
        status, dot, _ = self.tool.run("--dump", "--format=dot", self.tool.file("p.txt", b""))
        self.assertEqual(status, 0)
        self.assertEqual(read_dot(dot.decode()), {"last_id": 0, "slots": []})


if __name__ == "__main__":
    from binary_test_main import run_tests
    run_tests(globals(), "vizad_explain_test.py")
