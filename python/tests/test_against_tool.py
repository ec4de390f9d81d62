"""The module against vizad-match on random pattern sets: what scan yields,
written as the tool's JSON, is the tool's output byte for byte; explain gives
the tool's --explain text (every form, every line, and one pattern on one
line: --pattern --line); check gives its --check lines."""

import io
import os
import random
import subprocess

import pytest

import vizad
import differential
import vizad_model

CASES = int(os.environ.get("VIZAD_PY_CASES", "300"))


def run_tool(binary, *args):
    return subprocess.run([binary, *args], stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=60)


def load(case):
    """The case's patterns in a Matcher as vizad-match registers them (user
    word: the line), or None when one yields no segment (the tool stops)."""
    m = vizad.Matcher(bytes([case.delimiter]))
    for number, pattern in enumerate(vizad_model.split_lines(case.patterns_data()), 1):
        if pattern == b"":
            continue
        try:
            m.add(pattern, user=number)
        except ValueError:
            return None
    return m


def cases():
    rng = random.Random(2027)
    generator = differential.Generator(rng)
    return [generator.case() for _ in range(CASES)]


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    return tmp_path_factory.mktemp("cases")


@pytest.mark.parametrize("number,case", list(enumerate(cases())))
def test_scan_explain_and_check_give_the_tools_bytes(vizad_match, files, number, case):
    patterns = files / ("patterns-%d.txt" % number)
    lines = files / ("lines-%d.txt" % number)
    patterns.write_bytes(case.patterns_data())
    lines.write_bytes(case.lines_data())
    delimiter = os.fsdecode(bytes([case.delimiter]))

    checked = run_tool(vizad_match, "--check", "--delimiter", delimiter, str(patterns))
    want = [line.decode("utf-8", "surrogateescape") for line in checked.stdout.splitlines()]
    assert vizad.check(case.patterns_data(), delimiter=bytes([case.delimiter]),
                       file=str(patterns)) == want

    tool = run_tool(vizad_match, "--no-warnings", "--delimiter", delimiter, str(patterns), str(lines))
    m = load(case)
    if m is None:
        assert tool.returncode == 2
        return
    patterns_by_id = {pid: user for pid, _, user in m.patterns}
    got = "".join(
        vizad_model.call_json(line, pid, patterns_by_id[pid], captures) + "\n"
        for line, pid, captures in m.scan(io.BytesIO(case.lines_data())))
    assert got.encode("latin-1") == tool.stdout
    assert tool.returncode == (0 if got else 1)

    form = ["patterns", "walk", "json"][number % 3]
    option = "--explain" if form == "patterns" else "--explain=" + form
    explained = run_tool(vizad_match, option, "--delimiter", delimiter, "--no-warnings",
                         str(patterns), str(lines))
    got = "".join(m.explain(line, line_number=n, form=form)
                  for n, line in enumerate(vizad_model.split_lines(case.lines_data()), 1))
    assert got.encode("utf-8", "surrogateescape") == explained.stdout

    # One pattern, on one line: --pattern K --line N.
    fed = vizad_model.split_lines(case.lines_data())
    if not m.patterns or not fed:
        return
    pid, _, user = m.patterns[number % len(m.patterns)]
    n = 1 + number % len(fed)
    narrowed = run_tool(vizad_match, option, "--pattern", str(user), "--line", str(n),
                        "--delimiter", delimiter, "--no-warnings", str(patterns), str(lines))
    got = m.explain(fed[n - 1], pid, line_number=n, form=form)
    assert got.encode("utf-8", "surrogateescape") == narrowed.stdout
