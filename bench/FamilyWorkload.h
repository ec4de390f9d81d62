// The families workload: game-message triggers that differ only in a number
// or a name inside a longer literal, hundreds of them sharing an anchored
// head or tail ("#*#looted Rusty Dagger from #who#'s corpse." and 500 more
// ending in "'s corpse."), over a chat log made from the same templates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/Corpus.h"

// How many trigger templates (families) the workload knows.
std::size_t FamilyCount();
// A short name of family `index`, for messages.
const char* FamilyName(std::size_t index);

// One trigger and the family it belongs to.
struct FamilyTrigger {
  std::string Pattern;  // the matcher's pattern text
  std::size_t Family;   // 0 .. FamilyCount() - 1
};

// `count` distinct triggers from `seed` (count <= 3,400), spread evenly over
// the families, each naming one member (an item, a number, a name, a
// faction, a skill and level), drawn from all members alike; the log names
// the members at Zipf-like frequencies.
std::vector<FamilyTrigger> FamilyTriggers(std::size_t count, std::uint64_t seed);

// `lines` chat lines from `seed`: 60% messages of the families' templates
// with members at the same Zipf-like frequencies, 40% other chat.
Corpus FamilyLog(std::size_t lines, std::uint64_t seed);
