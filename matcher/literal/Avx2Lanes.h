// The 32-byte lanes of the vector loops (the contract: Lanes.h)
// with AVX2. Included only by files compiled with -mavx2, whose functions are
// called only on a CPU that has AVX2. Tested by
// tests/matcher/FindNoCaseTest.cpp, tests/matcher/PairScanTest.cpp and
// tests/matcher/NibbleScanTest.cpp.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "matcher/literal/Lanes.h"
#include "matcher/literal/WholeBlockReads.h"

namespace vizad {
namespace {

struct Avx2Lanes {
  static constexpr std::size_t kWidth = 32;
  using Register = __m256i;
  static Register Load(const char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  // The 32-byte block at `p` (32-byte aligned), which never crosses a
  // page, and the 32 bytes one further on (which do not either when the
  // block holds no NUL of the text it lies in: the text goes on past it).
  VIZAD_READS_WHOLE_BLOCKS static Register LoadBlock(const char* p) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
  }
  VIZAD_READS_WHOLE_BLOCKS static Register LoadBlockPlusOne(const char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
  }
  // The bytes of `r` one lane down, a zero byte in the top lane.
  static Register ShiftDownOne(Register r) {
    return _mm256_alignr_epi8(_mm256_permute2x128_si256(r, r, 0x81), r, 1);
  }
  static Register Splat(unsigned char b) { return _mm256_set1_epi8(static_cast<char>(b)); }
  static Register Test(Register bytes, Register mask, Register value) {
    return _mm256_cmpeq_epi8(_mm256_or_si256(bytes, mask), value);
  }
  static Register Or(Register a, Register b) { return _mm256_or_si256(a, b); }
  static Register Equal(Register a, Register b) { return _mm256_cmpeq_epi8(a, b); }
  static Register And(Register a, Register b) { return _mm256_and_si256(a, b); }
  static std::uint32_t Bits(Register r) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(r));
  }
  static Register LoadTable(const std::uint8_t* table) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
  }
  static Register LowNibbles(Register r) { return _mm256_and_si256(r, Splat(0x0F)); }
  static Register HighNibbles(Register r) {
    return _mm256_and_si256(_mm256_srli_epi16(r, 4), Splat(0x0F));
  }
  // (Both halves hold the same table, so the shuffle's halves agree.)
  static Register Shuffle(Register table, Register index) {
    return _mm256_shuffle_epi8(table, index);
  }
};
static_assert(VectorLanes<Avx2Lanes>, "the AVX2 lanes give every operation the loops use");
static_assert(ShuffleLanes<Avx2Lanes>, "the AVX2 lanes give the table lookups of the nibble scan");

}  // namespace
}  // namespace vizad
