#!/usr/bin/env python3
"""An independent reference model of the Vizad chat-pattern matcher.

Written from the written description of the matcher's behaviour alone
(records and pattern registration, clearing; candidate evaluation, captures
and FindNoCase; line feeding, the walk and the dispatch), without looking at
the C++ matcher, so that the two can be compared: any difference between this
model and `vizad-match` is a fault in one of them.

The model keeps the same trees (lists of nodes in list order, head first), so
that its dump can be compared with `vizad-match --dump`, but it walks them with
plain recursion and Python byte strings: it is meant to be obviously right, not
fast. Where the description leaves a case open it follows the sound
behaviour that issue 2 asks for:

* a path of any depth is walked like any other;
* a literal run of any length is joined and tested like any other;
* a final literal run that ends the line but begins before the current
  position rejects the line (nothing is queued);
* a pattern that yields no segment registers nothing (register() returns 0),
  and so does a registration that would take LastID past 4294967295; the run
  reports it and goes on with the other patterns, and exits 2.

As a program it takes the arguments of vizad-match and prints the same
output:

    vizad_model.py [--delimiter C] [--dump] PATTERNS_FILE [LINES_FILE]

Standard library only.
"""

import sys

LITERAL = 0  # the NodeType values
CAPTURE = 2
MAX_ID = 4294967295

sys.setrecursionlimit(20000)


def slot_of(byte):
    """The Roots slot of a first byte: 'a'..'z' count as 'A'..'Z'."""
    return byte - 32 if 97 <= byte <= 122 else byte


def fold(text):
    """Only the 52 ASCII letters fold; bytes.upper() touches nothing else."""
    return text.upper()


def common_prefix_length(a, b):
    """CommonPrefixLength: the common beginning, ASCII letters folded."""
    n = 0
    for x, y in zip(a, b):
        if x == y or (97 <= x <= 122 and y == x - 32) or (65 <= x <= 90 and y == x + 32):
            n += 1
        else:
            break
    return n


def find_no_case(haystack, needle):
    """FindNoCase: index of the first occurrence, or None."""
    if not needle:
        return 0
    at = fold(haystack).find(fold(needle))
    return None if at < 0 else at


def cut_segments(pattern, delimiter):
    """The (type, bytes) segments of a pattern, in order."""
    segments = []
    mode = LITERAL
    start = 0
    i = 0
    size = len(pattern)

    def complete(end):
        if end > start:
            segments.append((mode, pattern[start:end]))

    while i < size:
        if pattern[i] != delimiter:
            i += 1
        elif mode == LITERAL and i + 1 < size and pattern[i + 1] == delimiter:
            complete(i)  # an escape: the second D starts the next literal
            start = i + 1
            i += 2
        elif mode == LITERAL:
            complete(i)
            mode = CAPTURE
            start = i + 1
            i += 1
        else:
            complete(i)
            mode = LITERAL
            start = i + 1
            i += 1
    complete(size)
    return segments


class Node:
    """A PatternNode: children and events are Python lists, head first."""

    __slots__ = ("type", "text", "parent", "slot", "children", "events")

    def __init__(self, parent, slot, text, node_type):
        self.type = node_type
        self.text = bytes(text)
        self.parent = parent
        self.slot = slot
        self.children = []
        self.events = []  # EventRecords, head of the Events list first


class Event:
    __slots__ = ("id", "user", "pattern", "callback", "node")

    def __init__(self, event_id, user, pattern, callback, node):
        self.id = event_id
        self.user = user
        self.pattern = pattern
        self.callback = callback
        self.node = node


class Model:
    """The matcher object with its operations."""

    def __init__(self, delimiter=b"#"[0]):
        if isinstance(delimiter, (bytes, bytearray)):
            delimiter = delimiter[0]
        self.delimiter = delimiter
        self.roots = [[] for _ in range(256)]
        self.events = {}
        self.last_id = 0

    # ---- registration and clearing -----------------------------------

    def clear(self):
        for slot in range(256):
            for root in self.roots[slot]:
                self._forget(root)
            self.roots[slot] = []
        self.events = {}
        self.last_id = 0

    def _forget(self, node):
        stack = [node]
        while stack:
            n = stack.pop()
            for ev in n.events:
                ev.node = None
            stack.extend(n.children)

    def register(self, pattern, callback, user):
        """RegisterEvent: returns the new ID, or 0 when nothing is registered."""
        pattern = bytes(pattern).split(b"\0", 1)[0]  # a C string
        segments = cut_segments(pattern, self.delimiter)
        if not segments or self.last_id == MAX_ID:
            return 0
        node = None
        for node_type, text in segments:
            if node is None:
                slot = 0 if node_type == CAPTURE else slot_of(text[0])
                node = self._insert(None, slot, self.roots[slot], text, node_type)
            else:
                node = self._insert(node, node.slot, node.children, text, node_type)
        self.last_id += 1
        event = Event(self.last_id, user & 0xFFFFFFFF, pattern, callback, node)
        node.events.insert(0, event)
        self.events[event.id] = event
        return event.id

    def _insert(self, parent, slot, lst, text, node_type):
        """Inserts a segment into the list `lst` (a root list or a child list)."""
        for index, node in enumerate(lst):
            if node.type != node_type:
                continue
            if node_type == CAPTURE:
                if node.text == text:
                    return node
                continue
            n = common_prefix_length(node.text, text)
            if n == 0:
                continue
            if len(text) == n and len(node.text) == n:
                return node
            if len(node.text) == n:  # text is longer: go on below the node
                return self._insert(node, slot, node.children, text[n:], LITERAL)
            # The node's text is longer than n: a new upper node takes its place.
            upper_text = text if len(text) == n else node.text[:n]
            upper = Node(parent, slot, upper_text, LITERAL)
            lst[index] = upper
            node.parent = upper
            node.text = node.text[n:]
            upper.children = [node]
            if len(text) == n:
                return upper
            return self._insert(upper, slot, upper.children, text[n:], LITERAL)
        new = Node(parent, slot, text, node_type)
        lst.insert(0, new)
        return new

    # ---- candidate evaluation ----------------------------------------

    @staticmethod
    def evaluate(pending, candidate, line):
        """EvaluateCandidate: puts new calls in front of `pending` (a list,
        head first); each call is (id, user, callback, values)."""
        chain = []
        node = candidate
        while node is not None:
            chain.insert(0, node)
            node = node.parent
        if not any(n.type == CAPTURE for n in chain):
            if sum(len(n.text) for n in chain) == len(line):
                Model._queue(pending, candidate, None)
            return
        run = b""
        position = 0
        open_capture = None
        values = []
        for node in chain:
            if node.type == LITERAL:
                run += node.text
            elif open_capture is None:
                if len(line) < len(run) or fold(line[: len(run)]) != fold(run):
                    return
                position += len(run)
                run = b""
                open_capture = node
            elif not run:
                values.append((open_capture.text, b""))
                open_capture = node
            else:
                at = find_no_case(line[position:], run)
                if at is None:
                    return
                values.append((open_capture.text, line[position : position + at]))
                position += at + len(run)
                run = b""
                open_capture = node
        if run:
            place = len(line) - len(run)
            if place < position or fold(line[place:]) != fold(run):
                return  # includes the negative-length last capture
            values.append((open_capture.text, line[position:place]))
        else:
            values.append((open_capture.text, line[position:]))
        Model._queue(pending, candidate, values)

    @staticmethod
    def _queue(pending, candidate, values):
        for event in candidate.events:
            copy = None if values is None else list(values)
            pending.insert(0, (event.id, event.user, event.callback, copy))

    # ---- line feeding, the walk and the dispatch -------------------

    def feed_line(self, line):
        line = bytes(line).split(b"\0", 1)[0]
        if not line:
            return
        self.walk_tree(self.roots[slot_of(line[0])], line)
        self.walk_tree(self.roots[0], line)  # read only after the first walk

    @staticmethod
    def walk_tree(level0, line):
        """WalkTree on a root list; returns the number of callbacks run."""
        if not level0:
            return 0
        pending = []
        upper_line = fold(line)
        Model._walk_level(list(level0), 0, line, upper_line, pending)
        count = 0
        for event_id, user, callback, values in pending:
            callback(event_id, user, values)
            count += 1
        return count

    @staticmethod
    def _walk_level(nodes, start, line, upper_line, pending):
        end = len(line)
        for node in nodes:
            position = start  # every sibling is tried from the level's Start
            if node.type == LITERAL:
                size = len(node.text)
                left = end - position
                if left > size:
                    at = upper_line.find(fold(node.text), position)
                    if at < 0:
                        continue
                    position = at + size
                    candidate = position == end
                elif left == size:
                    if upper_line[position:] != fold(node.text):
                        continue
                    position = end
                    candidate = True
                else:
                    continue
            else:
                candidate = not node.children or bool(node.events)
            if candidate:
                Model.evaluate(pending, node, line)
            if node.children:
                Model._walk_level(node.children, position, line, upper_line, pending)

    # ---- the --dump form ---------------------------------------------

    def dump(self):
        parts = ['{"last_id":%d,"slots":[' % self.last_id]
        first = True
        for slot in range(256):
            if not self.roots[slot]:
                continue
            if not first:
                parts.append(",")
            first = False
            parts.append('{"slot":%d,"nodes":' % slot)
            parts.append(_nodes_json(self.roots[slot]))
            parts.append("}")
        parts.append("]}")
        return "".join(parts)


def _nodes_json(nodes):
    return "[" + ",".join(_node_json(n) for n in nodes) + "]"


def _node_json(node):
    return (
        '{"type":"%s","text":%s,"events":[%s],"children":%s}'
        % (
            "literal" if node.type == LITERAL else "capture",
            json_string(node.text),
            ",".join(str(e.id) for e in node.events),
            _nodes_json(node.children),
        )
    )


_SHORT = {0x22: '\\"', 0x5C: "\\\\", 0x08: "\\b", 0x0C: "\\f", 0x0A: "\\n", 0x0D: "\\r", 0x09: "\\t"}


def json_string(data):
    """Bytes as a JSON string, one byte to one character U+0000..U+00FF;
    control characters, '"', '\\' and bytes from 0x7F up are escaped."""
    out = ['"']
    for b in data:
        if b in _SHORT:
            out.append(_SHORT[b])
        elif b < 0x20 or b >= 0x7F:
            out.append("\\u%04x" % b)
        else:
            out.append(chr(b))
    out.append('"')
    return "".join(out)


def call_json(line_number, event_id, user, values):
    captures = ",".join(
        "[%s,%s]" % (json_string(name), json_string(value)) for name, value in (values or [])
    )
    return '{"line":%d,"id":%d,"user":%d,"captures":[%s]}' % (line_number, event_id, user, captures)


def split_lines(data):
    """Split on b"\\n", removing one b"\\r" before each; a final b"\\n" makes
    no extra empty line (a b"\\r" at the very end, with no b"\\n", stays)."""
    if not data:
        return []
    pieces = data.split(b"\n")
    if pieces[-1] == b"":
        pieces.pop()
        return [p[:-1] if p.endswith(b"\r") else p for p in pieces]
    last = pieces.pop()
    return [p[:-1] if p.endswith(b"\r") else p for p in pieces] + [last]


class UsageError(Exception):
    pass


def run(patterns_data, lines_data, delimiter=b"#"[0], dump=False, patterns_name="PATTERNS"):
    """The whole vizad-match run on in-memory inputs.

    Returns (exit status, stdout text, stderr text)."""
    model = Model(delimiter)
    out = []
    errors = ""  # a pattern that registers nothing is reported, and the others still run
    for number, pattern in enumerate(split_lines(patterns_data), 1):
        if pattern == b"":
            continue
        if model.register(pattern, None, number) == 0:
            errors += ("%s:%d:1: error: pattern yields no segment: it holds no text and no named "
                       "capture, so it cannot be registered\n" % (patterns_name, number))
    if dump:
        return 2 if errors else 0, model.dump() + "\n", errors
    state = {"line": 0, "ran": False}

    def callback(event_id, user, values):
        state["ran"] = True
        out.append(call_json(state["line"], event_id, user, values))

    for event in model.events.values():
        event.callback = callback
    for number, line in enumerate(split_lines(lines_data), 1):
        state["line"] = number
        model.feed_line(line)
    text = "".join(o + "\n" for o in out)
    return (2 if errors else 0 if state["ran"] else 1), text, errors


def main(argv):
    import os

    args = [os.fsencode(a) for a in argv[1:]]
    delimiter = b"#"[0]
    dump = False
    files = []
    i = 0
    options = True
    while i < len(args):
        a = args[i]
        if options and a == b"--":
            options = False
        elif options and a in (b"-h", b"--help"):
            sys.stdout.write(__doc__)
            return 0
        elif options and a == b"--dump":
            dump = True
        elif options and (a == b"--delimiter" or a.startswith(b"--delimiter=")):
            if a == b"--delimiter":
                i += 1
                if i == len(args):
                    sys.stderr.write("vizad_model: --delimiter needs a character\n")
                    return 2
                value = args[i]
            else:
                value = a[len(b"--delimiter=") :]
            if len(value) != 1:
                sys.stderr.write("vizad_model: the delimiter must be one byte\n")
                return 2
            delimiter = value[0]
        elif options and a.startswith(b"-") and a != b"-":
            sys.stderr.write("vizad_model: unknown option %s\n" % os.fsdecode(a))
            return 2
        else:
            files.append(a)
        i += 1
    if len(files) not in (1, 2) or (dump and len(files) == 2):
        sys.stderr.write("vizad_model: usage: vizad_model.py [--delimiter C] [--dump] PATTERNS_FILE [LINES_FILE]\n")
        return 2
    try:
        with open(files[0], "rb") as f:
            patterns = f.read()
        if dump:
            lines = b""
        elif len(files) == 2 and files[1] != b"-":
            with open(files[1], "rb") as f:
                lines = f.read()
        else:
            lines = sys.stdin.buffer.read()
    except OSError as e:
        sys.stderr.write("vizad_model: %s\n" % e)
        return 2
    status, out, err = run(patterns, lines, delimiter, dump, os.fsdecode(files[0]))
    sys.stdout.write(out)
    sys.stderr.write(err)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
