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

# The matcher's edge cases: patterns, one line, the walk node by node
# (--explain=walk), and the steps of the JSON explanation as (level, text,
# from column, outcome, verdict), where verdict is None for a node that is no
# candidate, "accepted", or the refusal's reason.
EXPLAIN_CASES = [
    {
        "name": 'a literal is taken at its first occurrence only',
        "patterns": TIME_OF_DEATH,
        "line": b'Time of Death is 10.30.',
        "walk": '''\
line 1 "Time of Death is 10.30.": no callback (columns count from 1)
  the tree of "T" (slot 84)
    literal "Time of Death is " from column 1: found at column 1 [pattern line 1]
      capture "2" from column 18: takes no text in the walk [pattern line 1]
        literal "." from column 18: found at column 20, not at the line end, so no pattern \
ends here [pattern line 1]
  the tree of the patterns that begin with a capture (slot 0): empty
''',
        "steps": [(0, 'Time of Death is ', 1, 'found', None), (1, '2', 18, 'capture_passed', None), (2, '.', 18, 'found', None)],
    },
    {
        "name": 'a trailing blank leaves the final literal short of the line end',
        "patterns": TIME_OF_DEATH,
        "line": b'Time of Death is 5. ',
        "walk": '''\
line 1 "Time of Death is 5. ": no callback (columns count from 1)
  the tree of "T" (slot 84)
    literal "Time of Death is " from column 1: found at column 1 [pattern line 1]
      capture "2" from column 18: takes no text in the walk [pattern line 1]
        literal "." from column 18: found at column 19, not at the line end, so no pattern \
ends here [pattern line 1]
  the tree of the patterns that begin with a capture (slot 0): empty
''',
        "steps": [(0, 'Time of Death is ', 1, 'found', None), (1, '2', 18, 'capture_passed', None), (2, '.', 18, 'found', None)],
    },
    {
        "name": 'the walk anchors nothing but the whole-line check does',
        "patterns": TIME_OF_DEATH,
        "line": b'TTime of Death is 5.',
        "walk": '''\
line 1 "TTime of Death is 5.": no callback (columns count from 1)
  the tree of "T" (slot 84)
    literal "Time of Death is " from column 1: found at column 2 [pattern line 1]
      capture "2" from column 19: takes no text in the walk [pattern line 1]
        literal "." from column 19: found at column 20: checked against the whole line \
[pattern line 1]
          pattern line 1: refused: the line must begin with "Time of Death is ", the text \
before the first capture; they part at column 2
  the tree of the patterns that begin with a capture (slot 0): empty
''',
        "steps": [(0, 'Time of Death is ', 1, 'found', None), (1, '2', 19, 'capture_passed', None), (2, '.', 19, 'found', 'first_run_not_at_start')],
    },
    {
        "name": 'a shared prefix whose first occurrence does not end the line',
        "patterns": b'abc\nabcdef\n',
        "line": b'abc xyz abc',
        "walk": '''\
line 1 "abc xyz abc": no callback (columns count from 1)
  the tree of "A" (slot 65)
    literal "abc" from column 1: found at column 1, not at the line end, so no pattern ends \
here [pattern lines 1, 2]
      literal "def" from column 4: not found, the nodes below are skipped [pattern line 2]
  the tree of the patterns that begin with a capture (slot 0): empty
''',
        "steps": [(0, 'abc', 1, 'found', None), (1, 'def', 4, 'not_found', None)],
    },
    {
        "name": 'a literal that fills the rest of the line is compared in place',
        "patterns": b'abc\nabcdef\n',
        "line": b'abc',
        "walk": '''\
line 1 "abc": 1 callback (columns count from 1)
  the tree of "A" (slot 65)
    literal "abc" from column 1: equal to the rest of the line: checked against the whole line \
[pattern lines 1, 2]
      pattern line 1: accepted (callback 1)
      literal "def" from column 4: too long for the 0 bytes left, the nodes below are skipped \
[pattern line 2]
  the tree of the patterns that begin with a capture (slot 0): empty
''',
        "steps": [(0, 'abc', 1, 'in_place_equal', 'accepted'), (1, 'def', 4, 'too_long', None)],
    },
    {
        "name": 'the deeper node of a shared prefix ends the line',
        "patterns": b'abc\nabcdef\n',
        "line": b'ABCDEF',
        "walk": '''\
line 1 "ABCDEF": 1 callback (columns count from 1)
  the tree of "A" (slot 65)
    literal "abc" from column 1: found at column 1, not at the line end, so no pattern ends \
here [pattern lines 1, 2]
      literal "def" from column 4: equal to the rest of the line: checked against the whole \
line [pattern line 2]
        pattern line 2: accepted (callback 1)
  the tree of the patterns that begin with a capture (slot 0): empty
''',
        "steps": [(0, 'abc', 1, 'found', None), (1, 'def', 4, 'in_place_equal', 'accepted')],
    },
    {
        "name": 'a literal as long as the rest of the line that differs prunes its subtree',
        "patterns": b'abc\nabcdef\n',
        "line": b'abd',
        "walk": '''\
line 1 "abd": no callback (columns count from 1)
  the tree of "A" (slot 65)
    literal "abc" from column 1: differs from the rest of the line, the nodes below are \
skipped [pattern lines 1, 2]
  the tree of the patterns that begin with a capture (slot 0): empty
''',
        "steps": [(0, 'abc', 1, 'in_place_differs', None)],
    },
    {
        "name": 'a last capture that would be shorter than empty is refused',
        "patterns": b'#a#b##c#d#c\n',
        "line": b'b_#cb#c',
        "walk": '''\
line 1 "b_#cb#c": no callback (columns count from 1)
  the tree of "B" (slot 66): empty
  the tree of the patterns that begin with a capture (slot 0)
    capture "a" from column 1: takes no text in the walk [pattern line 1]
      literal "b" from column 1: found at column 1 [pattern line 1]
        literal "#c" from column 2: found at column 3 [pattern line 1]
          capture "d" from column 5: takes no text in the walk [pattern line 1]
            literal "c" from column 5: found at column 7: checked against the whole line \
[pattern line 1]
              pattern line 1: refused: the line ends with "c", but that text begins at column \
7, before column 8, where the last capture begins
''',
        "steps": [(0, 'a', 1, 'capture_passed', None), (1, 'b', 1, 'found', None), (2, '#c', 2, 'found', None), (3, 'd', 5, 'capture_passed', None), (4, 'c', 5, 'found', 'final_run_overlaps')],
    },
    {
        "name": 'a joined run between captures that is not found is refused',
        "patterns": b'#a#b##c#d#\n',
        "line": b'b_#c',
        "walk": '''\
line 1 "b_#c": no callback (columns count from 1)
  the tree of "B" (slot 66): empty
  the tree of the patterns that begin with a capture (slot 0)
    capture "a" from column 1: takes no text in the walk [pattern line 1]
      literal "b" from column 1: found at column 1 [pattern line 1]
        literal "#c" from column 2: found at column 3: checked against the whole line [pattern \
line 1]
          no pattern ends here; the check fails: the line must end with "b#c", the text after \
the last capture; they part at column 2
          capture "d" from column 5: takes no text in the walk: checked against the whole line \
[pattern line 1]
            pattern line 1: refused: "b#c" is not found from the start of the line (the \
capture before it begins at column 1)
''',
        "steps": [(0, 'a', 1, 'capture_passed', None), (1, 'b', 1, 'found', None), (2, '#c', 2, 'found', 'final_run_not_at_end'), (3, 'd', 5, 'capture_passed', 'run_not_found')],
    },
    {
        "name": 'siblings restart from the start of their level',
        "patterns": b'Qzz yy\nQyy\n',
        "line": b'Qzz yy',
        "walk": '''\
line 1 "Qzz yy": 1 callback (columns count from 1)
  the tree of "Q" (slot 81)
    literal "Q" from column 1: found at column 1 [pattern lines 1, 2]
      literal "yy" from column 2: found at column 5: checked against the whole line [pattern \
line 2]
        pattern line 2: refused: the pattern has no capture, so the line must be exactly \
"Qyy"; they part at column 2
      literal "zz yy" from column 2: equal to the rest of the line: checked against the whole \
line [pattern line 1]
        pattern line 1: accepted (callback 1)
  the tree of the patterns that begin with a capture (slot 0): empty
''',
        "steps": [(0, 'Q', 1, 'found', None), (1, 'yy', 2, 'found', 'length_differs'), (1, 'zz yy', 2, 'in_place_equal', 'accepted')],
    },
    {
        "name": "the plug-in's death count fires at the last capture",
        "patterns": PLUGIN_PATTERNS,
        "line": b'This makes 3 Death',
        "walk": '''\
line 1 "This makes 3 Death": 1 callback (columns count from 1)
  the tree of "T" (slot 84)
    literal "Time of Death is " from column 1: not found, the nodes below are skipped [pattern \
line 2]
  the tree of the patterns that begin with a capture (slot 0)
    capture "*" from column 1: takes no text in the walk [pattern lines 1, 3]
      literal "Your Anti-Camp flag has been set. It will release in two hours." from column 1: \
too long for the 18 bytes left, the nodes below are skipped [pattern line 3]
      literal "This makes " from column 1: found at column 1 [pattern line 1]
        capture "1" from column 12: takes no text in the walk [pattern line 1]
          literal " Death" from column 12: found at column 13: checked against the whole line \
[pattern line 1]
            no pattern ends here; the check passes, "*" = ""; "1" = "3"
            capture "*" from column 19: takes no text in the walk: checked against the whole \
line [pattern line 1]
              pattern line 1: accepted (callback 1), "*" = ""; "1" = "3"; "*" = ""
''',
        "steps": [(0, 'Time of Death is ', 1, 'not_found', None), (0, '*', 1, 'capture_passed', None), (1, 'Your Anti-Camp flag has been set. It will release in two hours.', 1, 'too_long', None), (1, 'This makes ', 1, 'found', None), (2, '1', 12, 'capture_passed', None), (3, ' Death', 12, 'found', 'accepted'), (4, '*', 19, 'capture_passed', 'accepted')],
    },
]


# The per-pattern explanation (the default --explain) on fixed cases:
# patterns, a line, the pattern line asked about, and what it must say: the
# reason's name, the caret's 1-based column and words the reason must hold.
PATTERN_CASES = [
    ("a tell with an apostrophe is cut at its first quote",
     b"#name# tells you, '#msg#'\n", b"Kelrin tells you, 'it's here'", 1, "not_at_line_end", 22,
     ["\"'\" is found at column 22, but the pattern needs it at the end of the line",
      "only the first occurrence after column 19 is tried",
      "the one at column 29 ends the line but is never tried"]),
    ("a final literal found before its last occurrence",
     TIME_OF_DEATH, b"Time of Death is 10.30.", 1, "not_at_line_end", 20,
     ["after column 17", "the one at column 23 ends the line"]),
    ("a trailing blank in the line",
     TIME_OF_DEATH, b"Time of Death is 5. ", 1, "not_at_line_end", 19,
     ["and the line does not end with it"]),
    ("a literal found later than the line's start",
     TIME_OF_DEATH, b"TTime of Death is 5.", 1, "first_run_not_at_start", 2,
     ["the line must begin with \"Time of Death is \"", "they part at column 2"]),
    ("a literal compared with the rest of the line",
     b"abc\n", b"abd", 1, "differs_at_end", 3, ["they part at column 3"]),
    ("a pattern without a capture that the line is longer than",
     b"Qzz yy\nQyy\n", b"Qzz yy", 2, "length_differs", 2,
     ["the line must be exactly \"Qyy\""]),
    ("a literal longer than the line",
     PLUGIN_PATTERNS, b"This makes 3 Death", 3, "too_long", 1,
     ["is 63 characters long, but only 18 are left from the start of the line"]),
    ("a literal that is not in the line",
     PLUGIN_PATTERNS, b"This makes 3 Death", 2, "not_found", 1,
     ["\"Time of Death is \" is not found in the line"]),
    ("a last capture that would be shorter than empty",
     b"#a#b##c#d#c\n", b"b_#cb#c", 1, "final_run_overlaps", 7,
     ["begins at column 7, before column 8, where the last capture begins"]),
    ("a joined run between captures that is not in the line",
     b"#a#b##c#d#\n", b"b_#c", 1, "run_not_found", 1, ["\"b#c\" is not found"]),
    ("a joined final run that does not end the line",
     b"#a#b##c\n", b"b_#c", 1, "final_run_not_at_end", 2,
     ["the line must end with \"b#c\"", "they part at column 2"]),
]


def pattern_blocks(text):
    """The per-pattern text as {pattern line: (fires, caret column from the
    caret's place under the quoted line, the column it names, reason)}."""
    blocks = {}
    lines = text.splitlines()
    for i, line in enumerate(lines):
        m = re.match(r'  pattern line (\d+) .*: (fires|does not fire)', line)
        if not m:
            continue
        if m.group(2) == "fires":
            blocks[int(m.group(1))] = (True, None, None, None)
            continue
        quoted, caret, reason = lines[i + 1], lines[i + 2], lines[i + 3]
        assert quoted.startswith('    "'), quoted
        named = int(re.search(r"\^ column (\d+)$", caret).group(1))
        blocks[int(m.group(1))] = (False, caret.index("^") - len('    "') + 1, named,
                                   reason.strip())
    return blocks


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
            steps.append((step["level"], step["text"], step["from_column"], step["outcome"],
                          verdict))
    return steps


class Explain(unittest.TestCase):
    def setUp(self):
        work = tempfile.mkdtemp(prefix="vizad-explain-")
        self.addCleanup(shutil.rmtree, work, True)
        self.tool = Tool(work)

    def test_the_walk_of_the_edge_cases_is_labelled_with_pattern_lines(self):
        for case in EXPLAIN_CASES:
            with self.subTest(case["name"]):
                p = self.tool.file("p.txt", case["patterns"])
                status, out, err = self.tool.run("--explain=walk", p, stdin=case["line"] + b"\n")
                self.assertEqual(err, b"")
                self.assertEqual(out.decode("latin-1"), case["walk"])
                self.assertEqual(status, 1 if "no callback" in case["walk"] else 0)

    def test_a_pattern_is_explained_in_its_own_words_whatever_else_is_loaded(self):
        says = b"#who# says, '#msg#'\n"
        others = [b"", b"#who# shouts, '#msg#'\n", b"#who# slays #x#\n#who# says hi\n",
                  b"#a# s\n#who# sa\n"]
        lines = b"Bob tells you, 'hi'\nBob shouts, 'x'\nBob sa\nBob says, 'a\nBo sayz, 'q'\n"
        first = None
        for other in others:
            with self.subTest(other=other):
                p = self.tool.file("p.txt", says + other)
                _, out, _ = self.tool.run("--explain=json", "--pattern", "1", p, stdin=lines)
                said = [[(e["column"], e["message"]) for e in json.loads(x)["patterns"]]
                        for x in out.splitlines()]
                first = first or said
                self.assertEqual(said, first)
        self.assertIn((1, '" says, \'" is not found in the line'), first[0])
        # A pattern that shares its nodes with one spelled in another case is
        # quoted as it spells itself.
        p = self.tool.file("p.txt", b"Time of Death is #2#.\ntime OF death is #x#.\n")
        _, out, _ = self.tool.run("--explain=json", "--no-warnings", p, stdin=b"TTime of Death is 5.\n")
        messages = [e["message"] for e in json.loads(out)["patterns"]]
        self.assertIn('must begin with "Time of Death is "', messages[0])
        self.assertIn('must begin with "time OF death is "', messages[1])

    def test_the_apostrophe_trap_suggests_a_pattern_that_fires(self):
        p = self.tool.file("p.txt", b"#name# tells you, '#msg#'\n")
        line = b"Kelrin tells you, 'it's here'\n"
        _, out, _ = self.tool.run("--explain=json", p, stdin=line)
        suggestion = json.loads(out)["patterns"][0]["suggestion"]
        self.assertIn('"msg" takes "it\'s here\'"', suggestion)
        suggested = re.search(r'fires on this line: "(.*?)" \(', suggestion).group(1)
        fixed = self.tool.file("fixed.txt", suggested.encode() + b"\n")
        status, out, _ = self.tool.run(fixed, stdin=line)
        self.assertEqual((status, json.loads(out)["captures"][1]), (0, ["msg", "it's here'"]))

    def test_each_pattern_gets_a_caret_and_a_reason_and_json_says_the_same(self):
        for name, patterns, line, pattern_line, reason, column, words in PATTERN_CASES:
            with self.subTest(name):
                p = self.tool.file("p.txt", patterns)
                _, text, err = self.tool.run("--explain", p, stdin=line + b"\n")
                self.assertEqual(err, b"")
                shown = pattern_blocks(text.decode("latin-1"))
                fires, caret, named, message = shown[pattern_line]
                self.assertFalse(fires)
                self.assertEqual((caret, named), (column, column))  # under the right byte
                for word in words:
                    self.assertIn(word, message)
                _, out, _ = self.tool.run("--explain=json", p, stdin=line + b"\n")
                explained = {e["pattern_line"]: e for e in json.loads(out)["patterns"]}
                entry = explained[pattern_line]
                self.assertEqual((entry["fires"], entry["reason"], entry["column"], entry["message"]),
                                 (False, reason, column, message))
                # Every pattern of the text is in the JSON, and no other.
                self.assertEqual(sorted(explained), sorted(shown))
                for number, (fires, _, named, message) in shown.items():
                    self.assertEqual(explained[number]["fires"], fires)
                    if not fires:
                        self.assertEqual((explained[number]["column"], explained[number]["message"]),
                                         (named, message))

    def test_the_caret_counts_the_escapes_of_the_quoted_line(self):
        p = self.tool.file("p.txt", b"a\tb\"c#x#d\n")
        _, out, _ = self.tool.run("--explain", p, stdin=b"a\tb\"c-d-\n")
        quoted, caret = out.decode().splitlines()[2:4]
        self.assertEqual(quoted, '    "a\\tb\\"c-d-"')
        self.assertEqual(caret.index("^"), quoted.index("d"))  # column 7, after two escapes

    def test_a_pattern_that_fires_names_its_callback_in_the_order_they_ran(self):
        p = self.tool.file("p.txt", b"#a# makes #b#\nTime of Death is #2#.\n#*#\n")
        _, out, _ = self.tool.run("--explain", p, stdin=b"Time of Death is 10:30.\n")
        text = out.decode()
        self.assertIn("callbacks, in the order they ran: pattern line 2, pattern line 3", text)
        self.assertIn('pattern line 2 "Time of Death is #2#.": fires (callback 1), "2" = "10:30"',
                      text)
        self.assertIn('pattern line 3 "#*#": fires (callback 2)', text)

    def test_pattern_shows_only_that_pattern_and_counts_only_its_callbacks(self):
        p = self.tool.file("p.txt", PLUGIN_PATTERNS + b"#*#\n")
        _, out, _ = self.tool.run("--explain", "--pattern", "2", p,
                                  stdin=b"Time of Death is 10.30.\n")
        self.assertEqual(sorted(pattern_blocks(out.decode())), [2])
        self.assertIn(b": no callback\n", out)  # pattern 4 fired, but is not shown
        _, out, _ = self.tool.run("--explain=json", "--pattern", "2", p,
                                  stdin=b"Time of Death is 10.30.\n")
        explained = json.loads(out)
        self.assertEqual([e["pattern_line"] for e in explained["patterns"]], [2])
        self.assertEqual(explained["callbacks"], [])
        self.assertEqual([t["callbacks"] for t in explained["trees"]], [0])

    def test_pattern_explains_a_pattern_whose_tree_the_line_does_not_walk(self):
        p = self.tool.file("p.txt", TIME_OF_DEATH)
        _, out, _ = self.tool.run("--explain", "--pattern", "1", p, stdin=b"Xyz\n")
        self.assertEqual(pattern_blocks(out.decode())[1][0], False)
        self.assertIn(b'the pattern begins with "T" and the line with "X": a line is tried only '
                      b"against the patterns that begin with its first character or with a "
                      b"capture", out)
        _, out, _ = self.tool.run("--explain=json", "--pattern", "1", p, stdin=b"Xyz\n")
        self.assertEqual(json.loads(out)["patterns"][0]["reason"], "tree_not_walked")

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
        self.assertEqual(last["at_column"], 23)
        self.assertEqual(last["pattern_lines"], [2])
        self.assertEqual(last["events"], [{"id": 2, "user": 2}])
        self.assertEqual(last["verdict"], {"accepted": True, "captures": [["2", "10:30"]]})
        refused = second["trees"][0]["steps"][-1]["verdict"]
        self.assertEqual(refused, {
            "accepted": False, "reason": "first_run_not_at_start", "run": "Time of Death is ",
            "message": 'the line must begin with "Time of Death is ", the text before the first '
                       'capture; they part at column 2'})
        self.assertEqual(second["callbacks"], [])

    def test_an_empty_line_walks_no_tree(self):
        p = self.tool.file("p.txt", PLUGIN_PATTERNS)
        status, out, _ = self.tool.run("--explain=json", p, stdin=b"\n")
        self.assertEqual(status, 1)
        self.assertEqual(json.loads(out)["trees"], [])
        for form in ("--explain", "--explain=walk"):
            _, out, _ = self.tool.run(form, p, stdin=b"\n")
            self.assertIn(b'line 1 "": no callback', out)
            self.assertTrue(out.endswith(b"\n  an empty line walks no tree\n"), out)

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
        _, out, _ = self.tool.run("--explain=walk", "--line", "2", p,
                                  stdin=b"Time of Death is 1:00.\nTime of Death is 10.30.\n")
        self.assertEqual(out.decode(), EXPLAIN_CASES[0]["walk"].replace("line 1 ", "line 2 "))

    def test_colour_only_when_asked_or_on_a_terminal(self):
        p = self.tool.file("p.txt", TIME_OF_DEATH)
        line = b"Time of Death is 1:00.\n"
        _, always, _ = self.tool.run("--explain=walk", "--color=always", p, stdin=line)
        _, never, _ = self.tool.run("--explain=walk", "--color=never", p, stdin=line)
        _, auto, _ = self.tool.run("--explain=walk", "--color=auto", p, stdin=line)  # a pipe
        _, bare, _ = self.tool.run("--explain=walk", "--color", p, stdin=line)  # auto, as grep
        self.assertIn(b"\x1b[32maccepted\x1b[0m", always)
        self.assertNotIn(b"\x1b", never)
        self.assertEqual(auto, never)
        self.assertEqual(bare, never)
        self.assertEqual(re.sub(rb"\x1b\[[0-9;]*m", b"", always), never)
        # No byte of a line reaches the terminal raw, whatever the colour.
        _, out, _ = self.tool.run("--explain", "--color=always", p, stdin=b"\x1b[2J\x07\n")
        self.assertNotIn(b"\x1b[2J", out)
        self.assertIn(b'"\\x1b[2J\\x07"', out)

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
            delimiter = ["--no-warnings", "--delimiter", os.fsdecode(bytes([case.delimiter]))]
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
        delimiter = ("--no-warnings", *delimiter)  # random patterns may well warn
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
