"""Callbacks that register, clear, feed or raise: the module gives the calls,
in the order, of the reference model of the C++ library (tests/model), on
random scripts; and the cases the library's rules single out."""

import random
import threading

import pytest

import vizad
import differential
import vizad_model


class Boom(Exception):
    pass


def raiser(message):
    """A callback that raises Boom(message)."""
    def callback(*_):
        raise Boom(message)
    return callback


class Script:
    """What each callback does, by the order in which the callbacks run, the
    same for the module and for the model."""

    def __init__(self, rng, patterns, lines):
        self.patterns = patterns
        self.lines = lines
        self.actions = []
        for _ in range(400):
            r = rng.random()
            if r < 0.45:
                self.actions.append(("none",))
            elif r < 0.65:
                self.actions.append(("add", rng.randrange(len(patterns))))
            elif r < 0.75:
                self.actions.append(("clear",))
            elif r < 0.83:
                self.actions.append(("clear_add", rng.randrange(len(patterns))))
            elif r < 0.96:
                self.actions.append(("feed", rng.randrange(len(lines))))
            else:
                self.actions.append(("raise",))


def play(script, matcher, add, clear, feed):
    """Runs the script against one matcher (through the three functions) and
    returns the log of every callback and every exception."""
    log = []
    state = {"step": 0, "depth": 0}

    def callback(event_id, user, values):
        log.append(("call", event_id, user, [tuple(p) for p in values or []]))
        action = script.actions[state["step"] % len(script.actions)]
        state["step"] += 1
        if action[0] in ("add", "clear_add"):
            if action[0] == "clear_add":
                clear()
            log.append(("added", add(script.patterns[action[1]], callback, action[1])))
        elif action[0] == "clear":
            clear()
        elif action[0] == "feed" and state["depth"] < 3:
            state["depth"] += 1
            try:
                feed(script.lines[action[1]])
            finally:
                state["depth"] -= 1
        elif action[0] == "raise":
            raise Boom()

    for user, pattern in enumerate(script.patterns):
        log.append(("added", add(pattern, callback, user)))
    for line in script.lines * 2:
        try:
            feed(line)
            log.append(("fed",))
        except Boom:
            log.append(("raised",))
    return log


def module_side(delimiter):
    m = vizad.Matcher(bytes([delimiter]))

    def add(pattern, callback, user):
        try:
            return m.add(pattern, callback, user)
        except ValueError:
            return 0

    return m, add, m.clear, m.feed


def model_side(delimiter):
    model = vizad_model.Model(delimiter)
    return model, model.register, model.clear, model.feed_line


@pytest.mark.parametrize("seed", range(150))
def test_callbacks_that_register_clear_feed_and_raise_run_as_the_library_runs_them(seed):
    rng = random.Random(seed)
    case = differential.Generator(rng).case()
    patterns = [p for p in case.patterns if p]
    script = Script(rng, patterns, case.lines)
    got = play(script, *module_side(case.delimiter))
    want = play(script, *model_side(case.delimiter))
    assert got == want


def test_calls_queued_before_a_clear_run_their_own_callbacks_when_an_id_is_reused():
    m = vizad.Matcher()
    log = []

    def shallow(pid, user, captures):
        log.append(("shallow", pid, captures))

    def deep(pid, user, captures):
        log.append(("deep", pid, captures))
        m.clear()
        assert m.add("ab#x#", newcomer) == 1  # the ID of the queued shallow call

    def newcomer(pid, user, captures):
        log.append(("newcomer", pid, captures))

    m.add("ab#x#", shallow)
    m.add("ab#x#cd", deep)
    events = m.feed("ab--cd")
    assert log == [("deep", 2, [("x", "--")]), ("shallow", 1, [("x", "--cd")])]
    assert [pid for pid, _ in events] == [2, 1]
    assert m.feed("ab--") == [(1, [("x", "--")])]
    assert log[-1] == ("newcomer", 1, [("x", "--")])


def test_a_capture_first_pattern_registered_by_the_first_walk_fires_on_the_same_line():
    m = vizad.Matcher()
    m.add("Time of Death is #t#.", lambda *_: m.add("#all#"))
    assert [pid for pid, _ in m.feed("Time of Death is 5.")] == [1, 2]


def test_a_callback_that_raises_stops_the_line_and_leaves_the_matcher_whole():
    m = vizad.Matcher()
    ran = []
    m.add("#a#", lambda pid, user, c: ran.append(pid))  # slot 0: after the raising one
    m.add("x#b#", raiser("from the callback"))
    with pytest.raises(Boom, match="from the callback"):
        m.feed("xyz")
    assert ran == []
    assert m.feed("abc") == [(1, [("a", "abc")])]
    assert ran == [1]
    with pytest.raises(Boom):
        m.feed("xyz")
    assert [pid for pid, _, _ in m.patterns] == [1, 2]


def test_a_raise_in_a_nested_feed_reaches_the_outer_caller_through_both_feeds():
    m = vizad.Matcher()
    m.add("inner", raiser("inner"))
    m.add("outer", lambda *_: m.feed("inner"))
    with pytest.raises(Boom, match="inner"):
        m.feed("outer")
    assert m.feed("inner x") == []  # "inner" must end the line: nothing left half-done
    with pytest.raises(Boom, match="inner"):
        m.feed("outer")


def test_clears_without_end_while_one_line_is_fed_are_refused_and_the_matcher_goes_on():
    m = vizad.Matcher()

    def clear_and_readd(pid, user, captures):
        m.clear()
        m.add("#x#", clear_and_readd)
        m.feed("again")

    m.add("#x#", clear_and_readd)
    with pytest.raises(RuntimeError, match="clears while one line is fed"):
        m.feed("go")
    m.clear()
    m.add("a#x#")
    assert m.feed("abc") == [(1, [("x", "bc")])]


def test_another_thread_cannot_use_a_matcher_while_its_callback_runs():
    m = vizad.Matcher()
    inside, done = threading.Event(), threading.Event()
    errors = []

    def waiting(*_):
        inside.set()
        done.wait(30)

    def other():
        inside.wait(30)
        for call in (lambda: m.add("y"), lambda: m.feed("y"), m.clear):
            try:
                call()
            except RuntimeError as error:
                errors.append(str(error))
        done.set()

    m.add("x", waiting)
    thread = threading.Thread(target=other)
    thread.start()
    m.feed("x")
    thread.join()
    assert errors == ["another thread is feeding this vizad.Matcher"] * 3
    assert [pid for pid, _, _ in m.patterns] == [1]


def test_a_callback_cannot_advance_the_scan_that_feeds_it():
    m = vizad.Matcher()
    scan = None

    def advance(*_):
        next(scan)

    m.add("x", advance)
    scan = m.scan(["x", "x"])
    with pytest.raises(ValueError, match="cannot advance the scan"):
        next(scan)
    assert list(scan) == []  # the scan ended with the error
