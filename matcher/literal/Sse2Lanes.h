// The 16-byte lanes of the vector loops (the contract: Lanes.h)
// with SSE2. Included only by files compiled with -msse2, whose functions are
// called only on a CPU that has SSE2. Tested by
// tests/matcher/FindNoCaseTest.cpp and tests/matcher/PairScanTest.cpp.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "matcher/literal/Lanes.h"
#include "matcher/literal/WholeBlockReads.h"

namespace vizad {
namespace {

struct Sse2Lanes {
  static constexpr std::size_t kWidth = 16;
  using Register = __m128i;
  static Register Load(const char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  // The 16-byte block at `p` (16-byte aligned), which never crosses a
  // page, and the 16 bytes one further on (which do not either when the
  // block holds no NUL of the text it lies in: the text goes on past it).
  VIZAD_READS_WHOLE_BLOCKS static Register LoadBlock(const char* p) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
  }
  VIZAD_READS_WHOLE_BLOCKS static Register LoadBlockPlusOne(const char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
  }
  // The bytes of `r` one lane down, a zero byte in the top lane.
  static Register ShiftDownOne(Register r) { return _mm_srli_si128(r, 1); }
  static Register Splat(unsigned char b) { return _mm_set1_epi8(static_cast<char>(b)); }
  static Register Test(Register bytes, Register mask, Register value) {
    return _mm_cmpeq_epi8(_mm_or_si128(bytes, mask), value);
  }
  static Register Or(Register a, Register b) { return _mm_or_si128(a, b); }
  static Register Equal(Register a, Register b) { return _mm_cmpeq_epi8(a, b); }
  static Register And(Register a, Register b) { return _mm_and_si128(a, b); }
  static std::uint32_t Bits(Register r) { return static_cast<std::uint32_t>(_mm_movemask_epi8(r)); }
};
static_assert(VectorLanes<Sse2Lanes>, "the SSE2 lanes give every operation the loops use");

}  // namespace
}  // namespace vizad
