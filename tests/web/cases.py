#!/usr/bin/env python3
"""Prints, as one JSON object, the inputs the playground's browser test feeds
the page and vizad-match alike: the fixed explain cases and random cases of
the tools' own tests, sets of 500 trigger patterns, and Latin-1 captures.
Bytes are written as the characters U+0000..U+00FF, as the page's boxes hold
them. The expected outputs come from vizad-match itself, in the test."""
import json
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
sys.path.insert(0, os.path.join(HERE, "..", "model"))
import differential  # noqa: E402
import vizad_explain_test  # noqa: E402


def text(data):
    return data.decode("latin-1")


def trigger_set(seed, count=500, lines=300):
    """Chat-like patterns over a small vocabulary, so that many lines fire."""
    rng = random.Random(seed)
    words = ["tells", "you", "the", "group", "Death", "of", "is", "has", "been", "slain",
             "by", "a", "gnoll", "Kelrin", "Aswyn", "loot", "corpse", "bank", "Fr\xe9y\xe4"]
    patterns = []
    for _ in range(count):
        parts = [rng.choice(words) for _ in range(rng.randint(1, 4))]
        for _ in range(rng.randint(0, 2)):
            parts.insert(rng.randint(0, len(parts)), "#%s#" % rng.choice(["a", "b", "*", "n\xe4me"]))
        patterns.append(" ".join(parts))
    fed = [" ".join(rng.choice(words + ["x", "12", "10.30.", "\xff\x80"])
                    for _ in range(rng.randint(1, 9))) for _ in range(lines)]
    return {"name": f"500 trigger patterns, seed {seed}", "patterns": "\n".join(patterns),
            "lines": "\n".join(fed), "delimiter": "#", "log": False}


def random_cases(seed, count):
    rng = random.Random(seed)
    generator = differential.Generator(rng)
    cases = []
    for number in range(count):
        case = generator.case()
        cases.append({"name": f"random case {number} of seed {seed}",
                      "patterns": text(case.patterns_data()), "lines": text(case.lines_data()),
                      "delimiter": chr(case.delimiter), "log": False})
    return cases


def main():
    explain = [{"name": case["name"], "patterns": text(case["patterns"]), "line": text(case["line"])}
               for case in vizad_explain_test.EXPLAIN_CASES]
    print(json.dumps({
        "explain": explain,
        "random": random_cases(1801, 12),
        "triggers": [trigger_set(1802), trigger_set(1803)],
    }))


if __name__ == "__main__":
    main()
