// The forest of a Vizad as a Graphviz DOT graph, for `vizad-match --dump
// --format=dot`: a picture of the trees for people who write patterns. Tested
// by tests/tools/vizad_match_test.py (--dump --format=dot) and the playground
// test.
#pragma once

#include <string>

namespace vizad {
class Vizad;
}

// digraph with one cluster "cluster_S" a non-empty slot S, ascending. Each
// node's first label line is its text as a JSON string, literals in boxes,
// captures in ellipses; a node that ends patterns has a double border and a
// second label line "events ID (line U), ..." (Events order, head first; U
// is the event's user data, the pattern's line number in vizad-match). Root
// lists and child lists keep their order left to right.
std::string ForestDot(const vizad::Vizad& matcher);
