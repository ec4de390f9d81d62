// The check that the tools' explanation of a line agrees with what the
// matcher does, for the random test of tests/tools and the explanation's
// fuzz target alike: the explained feed runs the callbacks of the plain feed,
// a pattern said to fire is exactly one whose callback ran (as the callback
// number it names), every pattern of a walked tree is explained, and a
// pattern that does not fire has a caret inside the line (or just after it)
// and a reason in words.
#pragma once

#include <string>
#include <vector>

// Registers `patterns` (user data: 1, 2, ... in order; those that yield no
// segment are left out) with `delimiter`, feeds `line` plainly and explained,
// and returns "" when all agree, else what disagrees. Every form of the
// explanation is written out as well, for the sanitizers to see.
std::string ExplanationDisagreement(char delimiter, const std::vector<std::string>& patterns,
                                    const std::string& line);
