#!/usr/bin/env python3
"""End-to-end tests of vizad-match: its arguments, exit codes and messages,
--dump, the JSON output and its escaping, the splitting of files into lines,
and long inputs (how fast and how flat it streams is measured apart, not here).

    vizad_match_test.py --binary PATH/vizad-match [unittest arguments]
"""

import json
import os
import resource
import subprocess
import sys
import tempfile
import unittest

BINARY = None

PLUGIN_PATTERNS = (
    b"#*#This makes #1# Death#*#\n"
    b"Time of Death is #2#.\n"
    b"#*#Your Anti-Camp flag has been set. It will release in two hours.#*#\n"
)


def lit(text, events, children):
    return '{"type":"literal","text":"%s","events":[%s],"children":[%s]}' % (
        text, events, ",".join(children))


def cap(text, events, children):
    return '{"type":"capture","text":"%s","events":[%s],"children":[%s]}' % (
        text, events, ",".join(children))


class VizadMatch(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def file(self, name, data):
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def run_tool(self, *args, stdin=b""):
        p = subprocess.run([BINARY, *args], input=stdin, capture_output=True, timeout=120)
        return p.returncode, p.stdout, p.stderr

    def match(self, patterns, lines, *options):
        return self.run_tool(*options, self.file("p.txt", patterns), self.file("l.txt", lines))

    def assert_error(self, result, message_part):
        status, out, err = result
        self.assertEqual(status, 2)
        self.assertEqual(out, b"")
        self.assertIn(message_part, err)
        self.assertEqual(err.count(b"\n"), 1, err)  # one line
        self.assertTrue(err.endswith(b"\n"))

    # ---- arguments and errors ----------------------------------------

    def test_help_explains_the_usage_and_exits_0(self):
        status, out, err = self.run_tool("--help")
        self.assertEqual(status, 0)
        self.assertIn(b"Usage: vizad-match [OPTIONS] PATTERNS_FILE [LINES_FILE]", out)
        self.assertIn(b"Exit status", out)
        self.assertEqual(err, b"")

    def test_no_arguments_is_an_error(self):
        self.assert_error(self.run_tool(), b"missing PATTERNS_FILE")

    def test_an_unknown_option_is_an_error(self):
        self.assert_error(self.run_tool("--colour", self.file("p.txt", b"a\n")), b"--colour")

    def test_several_lines_files_are_matched_in_order_with_their_names(self):
        p = self.file("p.txt", b"x#n#\n")
        a, b = self.file("a.log", b"x1\nno\n"), self.file("b.log", b"x2\n")
        _, out, _ = self.run_tool(p, a, b)
        self.assertEqual([(o["file"], o["line"]) for o in map(json.loads, out.splitlines())],
                         [(a, 1), (b, 1)])
        cases = [  # (options, output); the file name is cut to its base below
            (("--format=text",), b"a.log:x1\n  p.txt:1: n = \"1\"\nb.log:x2\n  p.txt:1: n = \"2\"\n"),
            (("--format=text", "-h"), b"x1\n  p.txt:1: n = \"1\"\nx2\n  p.txt:1: n = \"2\"\n"),
            (("-nc",), b"a.log:1\nb.log:1\n"),
            (("-c", "-h"), b"1\n1\n"),
            (("--format=text", "-n"), b"a.log:1:x1\n  p.txt:1: n = \"1\"\nb.log:1:x2\n"
                                      b"  p.txt:1: n = \"2\"\n"),
        ]
        for options, expected in cases:
            with self.subTest(options):
                status, out, _ = self.run_tool(*options, p, a, b)
                self.assertEqual((status, out.replace(os.path.join(self.dir.name, "").encode(),
                                                      b"")), (0, expected))
        # One file named with -H; a missing file is reported, the others still run.
        _, out, _ = self.run_tool("-H", "--format=text", p, b)
        self.assertTrue(out.startswith(b.encode() + b":x2\n"), out)
        status, out, err = self.run_tool("-c", p, a, os.path.join(self.dir.name, "nope.log"), b)
        self.assertEqual(status, 2)
        self.assertEqual(out.count(b"\n"), 2)
        self.assertIn(b"nope.log", err)

    def test_r_matches_every_file_under_a_folder_in_name_order(self):
        p = self.file("p.txt", b"x#n#\n")
        os.makedirs(os.path.join(self.dir.name, "logs", "old"))
        for name, data in (("logs/b.log", b"x2\n"), ("logs/a.log", b"x1\n"),
                           ("logs/old/c.log", b"x3\n")):
            self.file(name, data)
        status, out, _ = self.run_tool("-rc", p, os.path.join(self.dir.name, "logs"))
        self.assertEqual(status, 0)
        self.assertEqual(out.replace(os.path.join(self.dir.name, "logs", "").encode(), b""),
                         b"a.log:1\nb.log:1\nold/c.log:1\n")

    def test_j_gives_byte_for_byte_the_output_of_one_thread(self):
        import random
        rng = random.Random(7)
        p = self.file("p.txt", b"".join(b"w%d #v# #*#\n" % n for n in range(40)) + b"#*#z\n")
        logs = [self.file("l%02d.log" % i, b"".join(
            b"w%d %d tail%s\n" % (rng.randrange(60), rng.randrange(9), b"z" * rng.randrange(2))
            for _ in range(rng.randrange(0, 4000)))) for i in range(9)]
        for options in ((), ("--format=text", "-n"), ("-c",), ("-L",), ("--explain",),
                        ("--explain=json",), ("--log",)):
            with self.subTest(options):
                one = self.run_tool("-j", "1", *options, p, *logs)
                for jobs in ("2", "5", "16"):
                    self.assertEqual(self.run_tool("-j", jobs, *options, p, *logs), one)

    def test_j_keeps_file_order_when_the_files_ahead_hold_megabytes_of_output(self):
        # Each file's output is past what a file ahead of the writer keeps in
        # memory: the rest goes through a temporary file, in order.
        p = self.file("p.txt", b"#a#\nline #n# of #f#\n")
        logs = [self.file("big%d.log" % i, b"".join(b"line %d of %d\n" % (n, i)
                                                    for n in range(60000))) for i in range(5)]
        one = self.run_tool("-j", "1", p, *logs)
        self.assertGreater(len(one[1]), 5 * 4 * (1 << 20))
        for jobs in ("2", "5"):
            self.assertEqual(self.run_tool("-j", jobs, p, *logs), one)

    def test_patterns_come_from_standard_input_with_a_dash(self):
        l = self.file("l.txt", b"x1\n")
        for args in (("-",), ("-f", "-"), ("-f-",)):
            with self.subTest(args):
                status, out, _ = self.run_tool(*args, l, stdin=b"x#n#\n")
                self.assertEqual((status, json.loads(out)["captures"]), (0, [["n", "1"]]))
        self.assert_error(self.run_tool("-", stdin=b"x#n#\n"), b"give a LINES_FILE")

    def test_short_options_combine_as_in_grep(self):
        p = self.file("p.txt", b"x#n#\n")
        l = self.file("l.txt", b"x1\nx2\n")
        self.assertEqual(self.run_tool("-nc", p, l)[1], b"2\n")
        self.assertEqual(self.run_tool("-ce", "x#n#", l)[1], b"2\n")
        self.assertEqual(self.run_tool("-cex#n#", l)[1], b"2\n")
        self.assertEqual(self.run_tool("-c", "-e", "-x", l)[1], b"0\n")  # a value as it stands
        self.assert_error(self.run_tool("-cz", p, l), b"unknown option '-z'")
        # -n goes with every form: JSON and the explanation give the number anyway.
        self.assertEqual(self.run_tool("-n", p, l), self.run_tool(p, l))
        self.assertEqual(self.run_tool("-n", "--explain", p, l), self.run_tool("--explain", p, l))

    def test_q_is_quiet_with_log_too(self):
        p = self.file("p.txt", b"x#n#\n")
        l = self.file("l.txt", b"[Tue Dec 22 14:58:03 2026] x1\nx2\n")
        self.assertEqual(self.run_tool("-q", "--log", p, l), (0, b"", b""))
        self.assertEqual(self.run_tool("-q", "--log", p, self.file("m.txt", b"y\n")), (1, b"", b""))

    def test_empty_patterns_are_warned_about(self):
        l = self.file("l.txt", b"x\n")
        cases = [
            ((self.file("p.txt", b""),), b"p.txt: warning: no pattern: the patterns are empty"),
            ((self.file("q.txt", b"\n\n"),), b"q.txt: warning: no pattern: every line is empty"),
            (("-e", ""), b"-e:1:1: warning: an empty pattern registers nothing"),
        ]
        for args, warning in cases:
            with self.subTest(args):
                status, out, err = self.run_tool(*args, l)
                self.assertEqual((status, out), (1, b""))
                self.assertIn(warning, err)

    def test_the_delimiter_must_be_one_byte(self):
        p = self.file("p.txt", b"a\n")
        self.assert_error(self.run_tool("--delimiter", "ab", p), b"one byte")
        self.assert_error(self.run_tool("--delimiter", "", p), b"one byte")
        self.assert_error(self.run_tool(p, "--delimiter"), b"needs a character")

    def test_a_line_break_cannot_be_the_delimiter(self):
        # Files are split on "\n": no pattern can hold one, so no capture could open.
        p = self.file("p.txt", b"a\n")
        self.assert_error(self.run_tool("--delimiter", "\n", p), b"cannot be a line break")
        self.assert_error(self.run_tool("--delimiter=\n", "--dump", p), b"cannot be a line break")

    def test_the_new_options_refuse_bad_values_and_combinations(self):
        p = self.file("p.txt", b"abc\n")
        cases = [
            (("--explain=html", p), b"--explain takes patterns, text, walk or json"),
            (("--format=svg", "--dump", p), b"--format takes json, text or dot"),
            (("--format=dot", p), b"--format=dot applies to --dump"),
            (("--format=text", "--dump", p), b"--format=text does not apply to --dump"),
            (("--format",), b"--format needs a value"),
            (("--explain", "--color=sometimes", p), b"--color takes auto, always or never"),
            (("--dump", "--color", p), b"--dump reads no lines"),
            (("--check", p, p), b"--check reads no LINES_FILE"),
            (("--check", "--explain", p), b"--check reads no lines"),
            (("--check", "--dump", p), b"--dump and --check do not go together"),
            (("-e",), b"-e needs a pattern"),
            (("-e", "a", "-f", p), b"-e and -f do not go together"),
            (("-j", "0", p), b"-j takes a number of jobs from 1"),
            (("--follow", p), b"--follow reads one LINES_FILE"),
            (("--follow", p, p, p), b"--follow reads one LINES_FILE"),
            (("--follow", p, "-"), b"--follow reads a file, not standard input"),
            (("-q", "-c", p), b"-q prints nothing"),
            (("-q", "-l", p), b"-q prints nothing"),
            (("-c", "-L", p), b"choose one"),
            (("-l", "--format=text", p), b"--format=text does not apply"),
            (("--check", "-l", p), b"--check reads no lines"),
            (("--explain", "-c", p), b"--explain replaces the output"),
            (("--explain", "--format=text", p), b"--explain replaces the output"),
            (("--explain", "-e", "a", "--pattern", "2"), b"only 1 patterns given with -e"),
            (("--line", "0", p), b"--line takes a line number from 1"),
            (("--line=x", p), b"--line takes a line number from 1"),
            (("--line", "-3", p), b"--line takes a line number from 1"),
            (("--explain", "--pattern", "4294967296", p), b"--pattern takes a line number"),
            (("--pattern", "1", p), b"--pattern narrows --explain"),
            (("--explain", "--pattern", "2", p), b"line 2 of " + p.encode() + b" holds no pattern"),
            (("--dump", "--explain", p), b"--dump reads no lines"),
            (("--dump", "--log", p), b"--dump reads no lines"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assert_error(self.run_tool(*args), message)
                _, _, err = self.run_tool(*args)
                if b"holds no pattern" not in message and b"only 1" not in message:
                    self.assertTrue(err.endswith(b" (see --help)\n"), err)  # one wording

    def test_dump_reads_no_lines_file(self):
        p = self.file("p.txt", b"a\n")
        self.assert_error(self.run_tool("--dump", p, p), b"--dump")

    def test_an_unreadable_patterns_file_is_an_error(self):
        missing = os.path.join(self.dir.name, "missing.txt")
        self.assert_error(self.run_tool(missing), b"missing.txt")
        self.assert_error(self.run_tool(self.dir.name), self.dir.name.encode())  # a folder

    def test_an_unreadable_lines_file_is_an_error(self):
        p = self.file("p.txt", b"a\n")
        self.assert_error(self.run_tool(p, os.path.join(self.dir.name, "nope.log")), b"nope.log")

    NO_SEGMENT = b"error: pattern yields no segment: it holds no text and no named capture"

    def test_a_bad_pattern_is_reported_and_the_others_still_run(self):
        patterns = self.file("pats.txt", b"#a#\n#\nx#b#\n")
        lines = self.file("l.txt", b"hello\nxy\n")
        for options in ((), ("--no-warnings",)):
            with self.subTest(options):
                status, out, err = self.run_tool(*options, patterns, lines)
                self.assertEqual(status, 2)  # at the end, as grep with a missing file
                self.assertEqual([(o["line"], o["user"]) for o in map(json.loads, out.splitlines())],
                                 [(1, 1), (2, 3), (2, 1)])
                self.assertTrue(err.startswith(patterns.encode() + b":2:1: " + self.NO_SEGMENT), err)

    def test_a_pattern_that_is_only_the_chosen_delimiter_yields_no_segment(self):
        patterns = self.file("pats.txt", b"%\n")
        status, out, err = self.run_tool("--delimiter", "%", "--dump", patterns)
        self.assertEqual((status, out), (2, b'{"last_id":0,"slots":[]}\n'))
        self.assertTrue(err.startswith(patterns.encode() + b":1:1: " + self.NO_SEGMENT))

    def test_a_pattern_cut_short_by_a_nul_byte_yields_no_segment(self):
        patterns = self.file("pats.txt", b"abc\n\0abc\n")
        status, _, err = self.run_tool("--dump", patterns)
        self.assertEqual(status, 2)
        self.assertTrue(err.startswith(patterns.encode() + b":2:1: " + self.NO_SEGMENT))

    # ---- --dump --------------------------------------------------------

    def test_dump_of_the_plugin_patterns_is_the_worked_example_forest(self):
        status, out, err = self.run_tool("--dump", self.file("p.txt", PLUGIN_PATTERNS))
        expected = (
            '{"last_id":3,"slots":[{"slot":0,"nodes":['
            + cap("*", "", [
                lit("Your Anti-Camp flag has been set. It will release in two hours.", "",
                    [cap("*", "3", [])]),
                lit("This makes ", "", [cap("1", "", [lit(" Death", "", [cap("*", "1", [])])])]),
            ])
            + ']},{"slot":84,"nodes":['
            + lit("Time of Death is ", "", [cap("2", "", [lit(".", "2", [])])])
            + "]}]}\n"
        )
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(out.decode(), expected)

    def test_the_demo_draws_the_plugin_patterns(self):
        # make demo draws the forest of examples/plugin-patterns.txt.
        here = os.path.dirname(os.path.abspath(__file__))
        with open(os.path.join(here, "..", "..", "examples", "plugin-patterns.txt"), "rb") as f:
            self.assertEqual(f.read(), PLUGIN_PATTERNS)

    def test_dump_of_the_split_example_shows_its_tree(self):
        status, out, _ = self.run_tool("--dump", self.file("p.txt", b"abcdef\nabc\nABX\nabc\n"))
        expected = (
            '{"last_id":4,"slots":[{"slot":65,"nodes":['
            + lit("ab", "", [lit("X", "3", []), lit("c", "4,2", [lit("def", "1", [])])])
            + "]}]}\n"
        )
        self.assertEqual(status, 0)
        self.assertEqual(out.decode(), expected)

    def test_dump_of_no_patterns_is_an_empty_forest(self):
        status, out, _ = self.run_tool("--dump", self.file("p.txt", b"\n\r\n"))
        self.assertEqual((status, out), (0, b'{"last_id":0,"slots":[]}\n'))

    def test_a_crlf_patterns_file_loses_one_carriage_return_per_line(self):
        status, out, _ = self.run_tool("--dump", self.file("p.txt", b"abc\r\nx\r\r\n"))
        self.assertEqual(status, 0)
        self.assertEqual(
            out.decode(),
            '{"last_id":2,"slots":[{"slot":65,"nodes":[%s]},{"slot":88,"nodes":[%s]}]}\n'
            % (lit("abc", "1", []), lit("x\\r", "2", [])),
        )

    def test_dump_escapes_bytes_of_pattern_texts(self):
        status, out, _ = self.run_tool("--dump", self.file("p.txt", b'\xe9"\\\x01\t#\x7f#\n'))
        self.assertEqual(status, 0)
        self.assertEqual(
            out.decode(),
            '{"last_id":1,"slots":[{"slot":233,"nodes":[%s]}]}\n'
            % lit('\\u00e9\\"\\\\\\u0001\\t', "", [cap("\\u007f", "1", [])]),
        )

    # ---- matching and output ---------------------------------------------

    def test_the_plugin_lines_print_their_captures(self):
        lines = (b"Time of Death is 10:30.\n"
                 b"Ombrith: This makes 7 Death\n"
                 b"Your Anti-Camp flag has been set. It will release in two hours.\n"
                 b"Time of Death is 10.30.\n")
        status, out, err = self.match(PLUGIN_PATTERNS, lines)
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(out.decode().splitlines(), [
            '{"line":1,"id":2,"user":2,"captures":[["2","10:30"]]}',
            '{"line":2,"id":1,"user":1,"captures":[["*","Ombrith: "],["1","7"],["*",""]]}',
            '{"line":3,"id":3,"user":3,"captures":[["*",""],["*",""]]}',
        ])

    def test_nothing_matched_exits_1_with_empty_output(self):
        self.assertEqual(self.match(b"abc\n", b"xyz\nab\n\n"), (1, b"", b""))

    def test_an_empty_lines_file_exits_1(self):
        self.assertEqual(self.match(b"#a#\n", b""), (1, b"", b""))

    def test_user_data_is_the_pattern_line_number_counting_skipped_lines(self):
        status, out, _ = self.match(b"\nabc\n\r\n\nab#x#\n", b"abc\n")
        self.assertEqual(status, 0)
        self.assertEqual(out.decode().splitlines(), [
            # 'ab#x#' splits 'abc' into 'ab' > ['#x#', 'c']: the later sibling runs first.
            '{"line":1,"id":1,"user":2,"captures":[]}',
            '{"line":1,"id":2,"user":5,"captures":[["x","c"]]}',
        ])

    def test_callbacks_print_in_callback_order(self):
        # Deeper first, later sibling first, one node in registration order,
        # the first character's slot before slot 0.
        patterns = b"#w#\nab\nab#x#\nab#x#cd\nab#y#\nab#x#\n"
        status, out, _ = self.match(patterns, b"ab--cd\n")
        self.assertEqual(status, 0)
        self.assertEqual([ln.split(',"user"')[0] for ln in out.decode().splitlines()], [
            '{"line":1,"id":4', '{"line":1,"id":3', '{"line":1,"id":6', '{"line":1,"id":5',
            '{"line":1,"id":1',
        ])

    def test_json_escapes_control_characters_quotes_backslashes_and_high_bytes(self):
        line = b'a\x01\x08\x0c\t\r"\\\x1f\x7f\x80\xe9\xff~ z'
        status, out, _ = self.match(b"#v#\n", line + b"\n")
        self.assertEqual(status, 0)
        self.assertEqual(
            out,
            b'{"line":1,"id":1,"user":1,"captures":[["v",'
            b'"a\\u0001\\b\\f\\t\\r\\"\\\\\\u001f\\u007f\\u0080\\u00e9\\u00ff~ z"]]}\n',
        )

    def test_a_final_newline_makes_no_extra_empty_line(self):
        _, out, _ = self.match(b"#a#\n", b"x\n\ny\n")
        self.assertEqual([ln[:10] for ln in out.decode().splitlines()], ['{"line":1,', '{"line":3,'])
        _, out, _ = self.match(b"#a#\n", b"x\n\ny")  # no final newline: y is still line 3
        self.assertEqual([ln[:10] for ln in out.decode().splitlines()], ['{"line":1,', '{"line":3,'])
        _, out, _ = self.match(b"#a#\n", b"\n\n\n")  # three empty lines, none fires
        self.assertEqual(out, b"")

    def test_crlf_lines_lose_one_carriage_return(self):
        _, out, _ = self.match(b"#a#\n", b"x\r\ny\r\r\nz\r")
        self.assertEqual(out.decode().splitlines(), [
            '{"line":1,"id":1,"user":1,"captures":[["a","x"]]}',
            '{"line":2,"id":1,"user":1,"captures":[["a","y\\r"]]}',
            # A "\r" with no "\n" after it is part of the last line.
            '{"line":3,"id":1,"user":1,"captures":[["a","z\\r"]]}',
        ])

    def test_the_matcher_sees_a_line_up_to_its_first_nul_byte(self):
        _, out, _ = self.match(b"#a#\n", b"ab\0cd\n\0x\n")
        self.assertEqual(out, b'{"line":1,"id":1,"user":1,"captures":[["a","ab"]]}\n')

    def test_lines_come_from_standard_input_without_a_lines_file_or_with_a_dash(self):
        p = self.file("p.txt", b"Time of Death is #2#.\n")
        expected = b'{"line":2,"id":1,"user":1,"captures":[["2","5"]]}\n'
        self.assertEqual(self.run_tool(p, stdin=b"x\ntime of death is 5.\n"), (0, expected, b""))
        self.assertEqual(self.run_tool(p, "-", stdin=b"x\ntime of death is 5.\n"), (0, expected, b""))

    def test_another_delimiter_is_taken_from_the_option(self):
        _, out, _ = self.match(b"%n%=%v%\n#a#\n", b"k=v\n", "--delimiter", "%")
        self.assertEqual(out.decode().splitlines(), [
            '{"line":1,"id":1,"user":1,"captures":[["n","k"],["v","v"]]}',
        ])
        _, out, _ = self.match(b"%n%=%v%\n", b"k=v\n", "--delimiter=%")
        self.assertIn(b'"captures":[["n","k"],["v","v"]]', out)

    def test_options_may_follow_the_files_and_a_double_dash_ends_them(self):
        p = self.file("--dump", b"abc\n")
        status, out, _ = self.run_tool("--", p)
        self.assertEqual(status, 1)  # '--dump' read as a file name, stdin empty
        status, out, _ = self.run_tool(self.file("q.txt", b"abc\n"), "--dump")
        self.assertEqual(status, 0)
        self.assertTrue(out.startswith(b'{"last_id":1,'))

    def test_log_cuts_the_time_stamp_and_feeds_a_line_without_one_whole(self):
        lines = (b"[Tue Dec 22 14:58:03 2026] Time of Death is 10:30.\r\n"
                 b"[Tue Dec 22 14:58 2026] Time of Death is 11:30.\r\n"  # malformed: whole
                 b"Time of Death is 12:30.\r\n"
                 b"[Tue Dec 22 14:58:05 2026] time of death is 13:30.\r\n")
        _, out, _ = self.match(b"Time of Death is #2#.\n", lines, "--log")
        self.assertEqual(out.decode().splitlines(), [
            '{"line":1,"id":1,"user":1,"captures":[["2","10:30"]]}',
            '{"line":3,"id":1,"user":1,"captures":[["2","12:30"]]}',
            '{"line":4,"id":1,"user":1,"captures":[["2","13:30"]]}',
        ])
        # Without --log the stamp is part of the line, and the pattern is anchored.
        self.assertEqual(self.match(b"Time of Death is #2#.\n", lines[:52])[0], 1)

    def test_log_cuts_a_stamp_whose_day_is_padded_with_a_blank(self):
        lines = b"[Wed Dec  2 14:58:03 2026] Time of Death is 10:30.\r\n"
        _, out, _ = self.match(b"Time of Death is #2#.\n", lines, "--log")
        self.assertEqual(out, b'{"line":1,"id":1,"user":1,"captures":[["2","10:30"]]}\n')

    def test_log_ends_with_a_summary_of_lines_and_callbacks_per_pattern(self):
        p = self.file("p.txt", b"".join(b"w%d #v#\n" % n for n in range(1, 13)))
        cases = [
            (b"", ["vizad-match: 0 lines read, none with a callback"]),
            (b"nothing\n", ["vizad-match: 1 line read, none with a callback"]),
            (b"w3 a\n", ["vizad-match: 1 line read, 1 with a callback, 1 callback",
                         "vizad-match: callbacks per pattern, most frequent first:",
                         "       1  %s:3" % p]),
            # Ties keep file order; beyond ten patterns one line counts the rest.
            (b"".join(b"w%d a\n" % n for n in range(12, 0, -1)) + b"w7 b\nw7 c\nw2 b\nx\n",
             ["vizad-match: 16 lines read, 15 with a callback, 15 callbacks",
              "vizad-match: callbacks per pattern, most frequent first:",
              "       3  %s:7" % p, "       2  %s:2" % p]
             + ["       1  %s:%d" % (p, n) for n in (1, 3, 4, 5, 6, 8, 9, 10)]
             + ["       2  the other 2 patterns together"]),
        ]
        for lines, summary in cases:
            with self.subTest(lines=lines[:40]):
                _, _, err = self.run_tool("--log", p, self.file("l.txt", lines))
                self.assertEqual(err.decode().splitlines(), summary)
        # Without --log, no summary.
        self.assertEqual(self.run_tool(p, self.file("l.txt", b"w1 a\n"))[2], b"")

    def test_line_feeds_only_that_line(self):
        lines = b"x1\nx2\nx3\n"
        _, out, _ = self.match(b"x#n#\n", lines, "--line", "2")
        self.assertEqual(out, b'{"line":2,"id":1,"user":1,"captures":[["n","2"]]}\n')
        self.assertEqual(self.match(b"x#n#\n", lines, "--line=9"), (1, b"", b""))

    # ---- streaming -------------------------------------------------------

    def test_every_callback_of_a_long_log_is_printed(self):
        lines = b"".join(b"line %d here\n" % i for i in range(100000))
        status, out, _ = self.match(b"line #n# here\n", lines)
        self.assertEqual(status, 0)
        printed = out.splitlines()
        self.assertEqual(len(printed), 100000)
        self.assertEqual(printed[-1], b'{"line":100000,"id":1,"user":1,"captures":[["n","99999"]]}')

    def test_a_line_longer_than_the_read_buffer_is_fed_whole(self):
        body = b"x" * 300000
        _, out, _ = self.match(b"a#v#b\n", b"a" + body + b"b\nab\n")
        printed = out.splitlines()
        self.assertEqual(len(printed), 2)
        self.assertEqual(printed[0], b'{"line":1,"id":1,"user":1,"captures":[["v","' + body + b'"]]}')
        self.assertEqual(printed[1], b'{"line":2,"id":1,"user":1,"captures":[["v",""]]}')

    def test_a_line_over_the_limit_is_reported_with_its_number_and_skipped(self):
        limit = 1 << 20
        p = self.file("p.txt", b"#a#\n")
        cases = [  # (name, lines, the lines with a callback, the lines skipped)
            ("one byte over", b"x\n" + b"y" * (limit + 1) + b"\nz\n", [1, 3], [2]),
            ("at the limit", b"x\n" + b"y" * limit + b"\nz\n", [1, 2, 3], []),
            ("at the limit with its carriage return", b"y" * limit + b"\r\nz\n", [1, 2], []),
            ("the last line, with no line break", b"x\n" + b"y" * (3 * limit), [1], [2]),
            ("two in a row", b"y" * (2 * limit) + b"\n" + b"y" * (limit + 7) + b"\nz", [3], [1, 2]),
        ]
        for name, lines, fed, skipped in cases:
            with self.subTest(name):
                status, out, err = self.run_tool(p, stdin=lines)
                called = [json.loads(line)["line"] for line in out.splitlines()]
                self.assertEqual(called, fed)
                self.assertEqual(err, b"".join(
                    b"vizad-match: standard input:%d: the line is longer than 1048576 bytes; "
                    b"skipped\n" % n for n in skipped))
                self.assertEqual(status, 2 if skipped else 0)

    def test_a_huge_line_is_skipped_within_a_small_address_space(self):
        limit = 160 << 20  # address space: 160 MB, less than the line

        def limited():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        p = self.file("p.txt", b"#a#\n")
        probe = subprocess.run([BINARY, p], input=b"x\n", capture_output=True, timeout=60,
                               preexec_fn=limited)
        if probe.returncode != 0:
            self.skipTest("this build cannot run under an address-space limit (a sanitizer)")
        line = b"y" * (200 << 20)
        for form in ((), ("--explain=json",)):
            with self.subTest(form):
                result = subprocess.run([BINARY, *form, p], input=b"x\n" + line + b"\nz\n",
                                        capture_output=True, timeout=120, preexec_fn=limited)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr, b"vizad-match: standard input:2: the line is "
                                 b"longer than 1048576 bytes; skipped\n")
                self.assertEqual([json.loads(x)["line"] for x in result.stdout.splitlines()],
                                 [1, 3])

    def test_a_pattern_over_the_limit_is_left_out_and_the_run_goes_on(self):
        p = self.file("p.txt", b"a\n" + b"b" * ((1 << 20) + 1) + b"\n")
        message = p.encode() + b":2:1: error: the line is longer than 1048576 bytes; the pattern " \
            b"is left out\n"
        status, out, err = self.run_tool(p, stdin=b"a\n")
        self.assertEqual((status, [json.loads(out)["user"]], err), (2, [1], message))
        status, out, _ = self.run_tool("--check", p)
        self.assertEqual((status, out), (2, message))

    # ---- the patterns' warnings and --check ------------------------------

    # (name, patterns, [(line, column, "warning: ..." begins with)], options)
    CHECK_CASES = [
        ("a comment line is a capture of every line", b"# combat triggers\n",
         [(1, 1, 'warning: looks like a comment, but "#" opens a capture here')], ()),
        ("a capture with no closing delimiter", b"#name tells you\n",
         [(1, 1, 'warning: unterminated capture: "#name tells you" has no closing "#"')], ()),
        ("a delimiter at the end is dropped", b"abc#\n",
         [(1, 4, 'warning: the "#" at the end is dropped (write "##" for a literal "#")')], ()),
        ("an escape takes the delimiter that was to close the capture", b"#*#100##*#\n",
         [(1, 10, 'warning: the "#" at the end is dropped, as "##" at column 7 was read as one '
           'literal "#"')], ()),
        ("adjacent captures", b"x #a##b#\n",
         [(1, 6, 'warning: adjacent captures: "a" is always empty, as "b" follows it')], ()),
        ("a duplicate in another letter case", b"Time of Death is #2#.\n\ntime OF death is #2#.\n",
         [(3, 1, "warning: duplicate of the pattern on line 1: both fire on the same lines")], ()),
        ("trailing blanks", b"You have been slain  \n",
         [(1, 20, "warning: trailing blank: a line must end with it too")], ()),
        ("another delimiter", b"%a%%b%\n",
         [(1, 4, 'warning: adjacent captures: "a" is always empty')], ("--delimiter", "%")),
        ("several findings, by line and column", b"#a##b# \n#open\n",
         [(1, 4, "warning: adjacent captures"), (1, 7, "warning: trailing blank"),
          (2, 1, "warning: unterminated capture")], ()),
        ("a pattern that yields no segment is an error", b"a\n#\n",
         [(2, 1, "error: pattern yields no segment")], ()),
        ("a duplicate but for the capture names",
         b"#who# tells you, '#msg#'\n#name# tells you, '#text#'\n",
         [(2, 1, "warning: duplicate of the pattern on line 1 but for the capture names")], ()),
        ("a pattern of blanks only matches blank lines", b"abc\n   \n",
         [(2, 1, 'warning: a pattern of blanks only: it fires on the lines that are exactly "   "')],
         ()),
        ("clean patterns", b"#a# tells you, #b#\nabc##\nx ##y## z\n#*#.#*#\n"
         b"#a# x\n#b# y\n", [], ()),
        ("comments, when asked for, are no patterns", b"# combat triggers\n#\n#\tx\nabc\n", [],
         ("--comments",)),
    ]

    def test_check_reports_each_suspicious_pattern_in_its_own_words(self):
        for name, patterns, expected, options in self.CHECK_CASES:
            with self.subTest(name):
                p = self.file("p.txt", patterns)
                status, out, err = self.run_tool("--check", *options, p)
                self.assertEqual(err, b"")
                got = out.decode().splitlines()
                self.assertEqual(len(got), len(expected), got)
                for line, (number, column, words) in zip(got, expected):
                    self.assertTrue(line.startswith("%s:%d:%d: %s" % (p, number, column, words)),
                                    line)
                errors = any(words.startswith("error") for _, _, words in expected)
                self.assertEqual(status, 2 if errors else 1 if expected else 0)

    def test_check_finds_nothing_in_the_plugins_and_the_examples_patterns(self):
        examples = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
        for path in (self.file("plugin.txt", PLUGIN_PATTERNS),
                     os.path.join(examples, "plugin-patterns.txt"),
                     self.file("example.txt", b"#who# tells you, #what#\n")):
            with self.subTest(path):
                self.assertEqual(self.run_tool("--check", path), (0, b"", b""))

    def test_a_run_warns_once_on_stderr_and_matches_as_before(self):
        patterns = b"abc#\nTime of Death is #2#.\nabc\n"
        line = b"Time of Death is 10:30.\nabc\n"
        status, out, err = self.match(patterns, line)
        p = os.path.join(self.dir.name, "p.txt").encode()
        self.assertEqual(err, p + b':1:4: warning: the "#" at the end is dropped (write "##" for a '
                         b'literal "#")\n' + p + b":3:1: warning: duplicate of the pattern on "
                         b"line 1: both fire on the same lines\n")
        quiet = self.match(patterns, line, "--no-warnings")
        self.assertEqual(quiet, (status, out, b""))
        self.assertEqual([json.loads(x)["user"] for x in out.splitlines()], [2, 1, 3])

    def test_comments_are_skipped_but_keep_the_line_numbers(self):
        patterns = b"# deaths\nTime of Death is #2#.\n#\n# camp\n#*#flag#*#\n"
        _, out, err = self.match(patterns, b"Time of Death is 1.\nthe flag is up\n", "--comments")
        self.assertEqual(err, b"")
        self.assertEqual([json.loads(x)["user"] for x in out.splitlines()], [2, 5])

    # ---- grep's habits -----------------------------------------------

    def test_e_gives_patterns_on_the_command_line_numbered_in_order(self):
        status, out, err = self.run_tool("-e", "Time of Death is #2#.", "-e#*#.", "-e", "x#",
                                         stdin=b"Time of Death is 10:30.\n")
        self.assertEqual(status, 0)
        self.assertEqual([(c["user"], c["captures"]) for c in map(json.loads, out.splitlines())],
                         [(1, [["2", "10:30"]]), (2, [["*", "Time of Death is 10:30"]])])
        self.assertEqual(err, b'-e:3:2: warning: the "#" at the end is dropped (write "##" for a '
                         b'literal "#")\n')

    def test_count_gives_the_lines_with_a_callback(self):
        lines = b"a1\nb\na2\n\na3\n"
        for patterns, count, status in ((b"a#n#\n#*#\n", b"4\n", 0), (b"zz\n", b"0\n", 1)):
            for option in ("-c", "--count"):
                with self.subTest(patterns=patterns, option=option):
                    self.assertEqual(self.match(patterns, lines, option), (status, count, b""))

    def test_l_lists_the_patterns_that_fired_and_capital_l_those_that_never_did(self):
        patterns = b"a#n#\n\n#x#zz\nb\nA#m#\n"
        lines = b"a1\nb\na2\n"
        cases = [("-l", b"p.txt:1: a#n#\np.txt:4: b\np.txt:5: A#m#\n"),
                 ("-L", b"p.txt:3: #x#zz\n")]
        for option, expected in cases:
            with self.subTest(option):
                status, out, err = self.match(patterns, lines, "--no-warnings", option)
                self.assertEqual((status, err), (0, b""))
                self.assertEqual(out.replace(os.path.join(self.dir.name, "").encode(), b""),
                                 expected)
        status, out, _ = self.run_tool("-L", "-e", "x", "-e", "a#n#", stdin=b"a1\n")
        self.assertEqual((status, out), (0, b"-e:1: x\n"))

    def test_quiet_prints_nothing_and_stops_at_the_first_callback(self):
        p = self.file("p.txt", b"a#n#\n")
        self.assertEqual(self.run_tool("-q", p, stdin=b"b\na1\n"), (0, b"", b""))
        self.assertEqual(self.run_tool("-q", p, stdin=b"b\n"), (1, b"", b""))
        # The answer is known at the first callback: the input is not read to its end.
        tool = subprocess.Popen([BINARY, "-q", p], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE)
        tool.stdin.write(b"a1\n")
        tool.stdin.flush()
        self.assertEqual(tool.wait(timeout=30), 0)
        tool.stdin.close()
        tool.stdout.close()

    def test_text_form_shows_each_line_then_its_patterns_and_captures(self):
        patterns = b"Time of Death is #2#.\n#*#.\n"
        lines = b"nothing\nTime of Death is 10:30.\nbell \x07\x1b[2J.\n"
        cases = [
            ((), b'Time of Death is 10:30.\n  p.txt:1: 2 = "10:30"\n  p.txt:2: * = '
                 b'"Time of Death is 10:30"\nbell \\x07\\x1b[2J.\n  p.txt:2: * = '
                 b'"bell \\x07\\x1b[2J"\n'),
            (("-n",), b'2:Time of Death is 10:30.\n  p.txt:1: 2 = "10:30"\n  p.txt:2: * = '
                      b'"Time of Death is 10:30"\n3:bell \\x07\\x1b[2J.\n  p.txt:2: * = '
                      b'"bell \\x07\\x1b[2J"\n'),
        ]
        for options, expected in cases:
            with self.subTest(options):
                status, out, _ = self.match(patterns, lines, "--format=text", *options)
                self.assertEqual((status, out.replace(os.path.join(self.dir.name, "").encode(),
                                                      b"")), (0, expected))

    def test_color_paints_the_captured_values_when_asked(self):
        red, end = b"\x1b[1;31m", b"\x1b[0m"
        patterns, line = b"Time of Death is #2#.\n", b"Time of Death is 10:30.\n"
        cases = [
            (("--color=always",), b'"captures":[["2",' + red + b'"10:30"' + end + b"]]"),
            (("--color=always", "--format=text"), b"2 = " + red + b'"10:30"' + end),
            (("--color=never",), b'"captures":[["2","10:30"]]'),
            (("--color",), b'"captures":[["2","10:30"]]'),  # auto: no terminal here
            ((), b'"captures":[["2","10:30"]]'),
        ]
        for options, part in cases:
            with self.subTest(options):
                _, out, _ = self.match(patterns, line, *options)
                self.assertIn(part, out)
                if red not in part:
                    self.assertNotIn(b"\x1b", out)

    def test_color_auto_on_a_terminal_honours_no_color_and_a_dumb_terminal(self):
        import pty
        p = self.file("p.txt", b"Time of Death is #2#.\n")
        l = self.file("l.txt", b"Time of Death is 10:30.\n")
        cases = [({}, True), ({"NO_COLOR": "1"}, False), ({"TERM": "dumb"}, False),
                 ({"NO_COLOR": ""}, True)]
        for env, painted in cases:
            with self.subTest(env):
                primary, secondary = pty.openpty()
                tool = subprocess.Popen([BINARY, "--color", p, l], stdout=secondary,
                                        env={**os.environ, "TERM": "xterm", **env})
                os.close(secondary)
                out = b""
                try:
                    while chunk := os.read(primary, 4096):
                        out += chunk
                except OSError:  # the terminal closes with the program
                    pass
                os.close(primary)
                self.assertEqual(tool.wait(timeout=30), 0)
                self.assertIn(b"10:30", out)
                self.assertEqual(b"\x1b[1;31m" in out, painted)

    def test_results_reach_a_pipe_before_the_input_ends(self):
        import select
        p = self.file("p.txt", b"Time of Death is #2#.\n")
        for options in ((), ("--line-buffered",), ("--format=text",)):
            with self.subTest(options):
                tool = subprocess.Popen([BINARY, *options, p], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE)
                for n in (1, 2):
                    tool.stdin.write(b"nothing\nTime of Death is %d.\n" % n)
                    tool.stdin.flush()
                    ready, _, _ = select.select([tool.stdout], [], [], 30)
                    self.assertTrue(ready, "no result while the input stays open")
                    self.assertIn(b"%d" % n, os.read(tool.stdout.fileno(), 4096))
                tool.stdin.close()
                self.assertEqual(tool.wait(timeout=30), 0)
                tool.stdout.close()

    def test_version_names_the_program(self):
        status, out, err = self.run_tool("--version")
        self.assertEqual((status, err), (0, b""))
        self.assertRegex(out, rb"^vizad-match \d+\.\d+\.\d+\n$")

if __name__ == "__main__":
    from binary_test_main import run_tests
    run_tests(globals(), "vizad_match_test.py")
