// Plays a feed case on a fresh matcher under one index policy and records
// all a caller can see: the IDs handed out, each line's callbacks with their
// pairs in order (the calls of lines fed from a callback inside brackets),
// the index counters and every tree's walk method at the end. The ways of
// feeding that the tests compare are listed here once, the plain walk first:
// it is the reference every other way must give byte for byte
// (DifferentialFeedTest.cpp plays every case group under each of them).
//
// Only the matcher's public interface (matcher/Vizad.h) is used, so the
// fast path's internals may move without touching the harness; the one
// exception, the vector width a failure names, is read in FeedPlayer.cpp.
// The vector widths are the table's third dimension: ctest runs the whole
// program at each width the CPU has (tests/widths/CMakeLists.txt).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "matcher/Vizad.h"

namespace vizad::matcher_test {

// What a callback does besides recording its call, chosen by its user word.
enum FeedAction : std::uint32_t {
  kRecord,     // records the call only
  kRegister,   // registers the next of FeedCase::Later and records "+ID"
  kClear,      // clears the forest on every third such call, the first included
  kFeedAgain,  // feeds the next nested line, at most three deep
  kFeedActionCount,
};

// One case: patterns with their actions, and the lines fed.
struct FeedCase {
  std::string Name;                    // names the case in a failure message
  std::vector<std::string> Patterns;   // registered in order before the first line
  std::vector<std::uint32_t> Actions;  // each pattern's FeedAction; empty: all kRecord
  std::vector<std::string> Lines;      // fed in order
  std::vector<std::string> Later;      // patterns kRegister callbacks add, in turn
  std::vector<std::string> Nested;     // lines kFeedAgain callbacks feed, in turn; empty: Lines
};

// What one play of a case showed.
struct Played {
  std::vector<std::uint32_t> IDs;         // what RegisterEvent returned, pattern by pattern
  std::vector<std::string> Calls;         // per line fed: "ID(name=value,...)" blank-separated,
                                          // a nested line's calls as "[ ... ]"
  IndexCounters Counters{};               // the matcher's counters after the last line
  std::array<WalkMethod, 256> Methods{};  // TreeMethod(slot) after the last line
};

// One way of feeding, named for test names and failure messages.
struct FeedPolicy {
  const char* Name;    // CamelCase, as it appears in a test's name
  IndexPolicy Policy;  // set on the matcher before the first pattern
};

// Every way of feeding the tests compare; the first is the reference, the
// plain walk.
const std::vector<FeedPolicy>& EveryFeedPolicy();
inline const FeedPolicy& ReferencePolicy() { return EveryFeedPolicy().front(); }

// Plays `played` on a fresh matcher under `policy`.
Played Play(const FeedCase& played, const IndexPolicy& policy);

// Empty when `played` shows what `reference` shows (IDs and calls; the
// counters and methods may differ); else the first difference, with the
// line that shows it.
std::string FirstDifference(const FeedCase& fed, const Played& reference, const Played& played);

}  // namespace vizad::matcher_test
