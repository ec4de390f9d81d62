// The shape rules of a matcher's forest, checked from outside: the one check
// that the matcher tests and the matcher fuzz target both run after changing
// a forest.
#pragma once

#include <string>

#include "matcher/Vizad.h"

// The first rule of the forest of `matcher` that does not hold, in words, or
// an empty text when every one holds. The rules: every list doubly linked;
// each node's Parent and RootSlot right; a literal has the length of its
// non-empty text, which holds the delimiter at most as its first byte, and
// sibling literals begin with different letters; a capture has a non-empty
// name without the delimiter and length 0, and sibling captures have
// different names; capture roots lie in slot 0 only, a literal root in the
// slot of its first letter, and no slot but 0 holds two roots; every event
// link points back to its node; the events are exactly the IDs 1..LastID,
// each named by one link, and the path from the root to each event's node
// spells its pattern.
std::string ForestProblem(const vizad::Vizad& matcher);
