// The pair scan's build (PairScanBuild.cpp): the probe of a literal, and
// the choice of the pair of its bytes that the scan compares, by how often
// chat text holds its bytes (ByteRates.h). The scan itself is PairScan.h.
// Tested by tests/matcher/PairScanTest.cpp and
// tests/matcher/EntryPrefilterTest.cpp.
#pragma once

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

// The offset of the pair of `folded` (folded by kFold, at least 2 bytes)
// least likely to occur in text: the one whose bytes chat text holds least
// often together (kByteRate, the product of the two rates), the first of
// equally rare ones. Computed from the literal alone, so a prefilter's plan
// is final when it is gathered.
std::uint32_t RarestPair(const std::string& folded);

}  // namespace vizad
