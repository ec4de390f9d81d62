// The nibble scan's vector loop (the tables and the contract: NibbleScan.h),
// written once over any lanes that can shuffle (Lanes.h, ShuffleLanes).
// Each block of kWidth places loads the text three times, at the place and
// one and two bytes on; at each of the three the lanes' low and high nibbles
// index that offset's two tables, and the six answers are joined by and: a
// lane left with a bit is a place some bucket is kept at.
//
// Example, width 32, one key `CAMP` by its window `AMP` and the folded text
// `A CAMP!` padded out: in the block of places 0..31 the loads at +0, +1 and
// +2 hold `A`, `M`, `P` in lane 3, the only lane all six lookups keep bit 0
// in; the answer is bit 3, and lanes past the text's places are cleared.
// Included only by files compiled for the lanes' instructions. Tested by
// tests/matcher/NibbleScanTest.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "matcher/literal/Lanes.h"
#include "matcher/literal/NibbleScan.h"

namespace vizad {
namespace {

template <ShuffleLanes L>
void NibbleCandidatesWithLanes(const NibbleTables& tables, const char* text, std::size_t places,
                               std::uint64_t* bits) {
  static_assert(L::kWidth == kNibbleBlock, "a block of the loop is kNibbleBlock places");
  static_assert(64 % L::kWidth == 0, "whole blocks fill each word of the answer");
  using Register = typename L::Register;
  Register low[kNibbleWindow], high[kNibbleWindow];
  for (std::size_t j = 0; j < kNibbleWindow; ++j) {
    low[j] = L::LoadTable(tables.Low[j]);
    high[j] = L::LoadTable(tables.High[j]);
  }
  const Register none = L::Splat(0);
  for (std::size_t w = 0; w < (places + 63) / 64; ++w) bits[w] = 0;
  for (std::size_t i = 0; i < places; i += L::kWidth) {
    Register kept = L::Splat(0xFF);
    for (std::size_t j = 0; j < kNibbleWindow; ++j) {
      const Register bytes = L::Load(text + i + j);
      kept = L::And(kept, L::And(L::Shuffle(low[j], L::LowNibbles(bytes)),
                                 L::Shuffle(high[j], L::HighNibbles(bytes))));
    }
    std::uint32_t lanes = ~L::Bits(L::Equal(kept, none));
    if (places - i < L::kWidth) lanes &= (std::uint32_t{1} << (places - i)) - 1;
    bits[i / 64] |= std::uint64_t{lanes} << (i % 64);
  }
}

}  // namespace
}  // namespace vizad
