// Random feed cases for the differential harness: pattern sets over a small
// alphabet with lines made from their literals, optionally with callbacks
// that register, clear and feed again; and sets of the shapes game messages
// take, with lines from the same templates. A seed names the same case
// every time.
#pragma once

#include <cstdint>

#include "tests/matcher/FeedPlayer.h"

namespace vizad::matcher_test {

// 1 to 120 patterns of up to five segments over a small alphabet (texts
// share beginnings, differ in case, hold Latin-1 letters and runs of four
// bytes and more), 30 lines made of their literals or plain random text, and
// 40 patterns for kRegister callbacks. With `reentrant`, about a third of the
// callbacks register, clear or feed again.
FeedCase MakeRandomCase(std::uint64_t seed, bool reentrant);

// 2 to 401 patterns of game-message shapes (numbered families inside longer
// literals, hundreds sharing an anchored head or tail, literals of 1 to 3
// bytes, several captures, Latin-1 bytes) and 200 lines from the same
// templates: enough that the cost model's trial of each busy tree ends and
// its choice is used.
FeedCase MakeGameMessageCase(std::uint64_t seed);

}  // namespace vizad::matcher_test
