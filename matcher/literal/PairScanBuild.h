// The pair scan's build (PairScanBuild.cpp): the probe of a literal, and
// the choice of the pair of its bytes that the scan compares, by how often
// pairs occur in the lines sampled. The scan itself is PairScan.h. Tested by
// tests/matcher/PairScanTest.cpp and tests/matcher/EntryPrefilterTest.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "matcher/Check.h"
#include "matcher/literal/PairScan.h"

namespace vizad {

// The probe of the `length` bytes at `folded` (folded by kFold, at least 2),
// by its pair at `pairAt` (pairAt + 1 < length), answering for `tree`.
// Borrows `folded`.
inline PairProbe PairProbeFor(const char* folded, std::uint32_t length, std::uint32_t pairAt,
                              unsigned tree) {
  VIZAD_DCHECK(length >= 2 && pairAt + 1 < length);
  return PairProbe{folded,
                   length,
                   pairAt,
                   static_cast<unsigned char>(folded[pairAt] | kLooseBit),
                   static_cast<unsigned char>(folded[pairAt + 1] | kLooseBit),
                   tree};
}

// How often each pair of bytes occurred in the lines sampled, by PairSlot,
// up to 255.
using PairCounts = std::array<std::uint8_t, 4096>;

// The count of the pair (a, b) of a line, or of a literal, compared loosely
// as the scan compares it (pairs that differ only in bit 0x20 share one),
// shared with a few others.
constexpr unsigned PairSlot(unsigned char a, unsigned char b) {
  return (((a | kLooseBit) * 67u) ^ (b | kLooseBit)) & 4095u;
}

// Adds the pairs of the `length` bytes at `line` to `seen`.
void CountPairs(PairCounts& seen, const char* line, std::size_t length);

// The offset of the pair of `folded` (at least 2 bytes) least likely to
// occur in text: the one seen least often in the sampled lines (`seen`, when
// `learned`: the sample is complete), then the one whose bytes chat text
// holds least often together (kByteRate, the product of the two rates); the
// first of equally rare ones.
std::uint32_t RarestPair(const std::string& folded, const PairCounts& seen, bool learned);

}  // namespace vizad
