// The vector loops of the case-folding search, written once for any block
// width: a block of starts is tried at a time by comparing the needle's
// first, middle and last bytes with the bytes at those places after each
// start, and the rest of the needle is compared only where all three match.
//
// Example, width 16, needle "Death" in "This makes 3 Death again": the heads
// of starts 0..15 are compared with 'D'/'d', the bytes two further on with
// 'A'/'a' and the bytes four further on with 'H'/'h'; only start 13 passes
// all three, and "ea" is then compared at 14.
//
// Example, width 32, 40 starts: the first block tries starts 0..31; the last
// block is moved back to try 8..39 and its lanes for 8..31, tried already,
// are masked off. Every load lies inside the haystack.
//
// Example, fewer starts than the width (say 5, needle of 12 in 16 bytes):
// one load of the haystack's first 16 bytes gives the heads, one of its last
// 16 bytes the tails (tail lane j belongs to start j - 11), and the starts'
// lanes are masked to the first 5.
//
// Each width lives in a file of its own, compiled for that width's
// instructions (FindNoCaseSse2.cpp, FindNoCaseAvx2.cpp). The template is
// internal to each and calls nothing outside itself: it hands back a block's
// candidate starts, and FindNoCase.cpp, compiled for every CPU, compares the
// rest of the needle there and asks for the next block. So no code built for
// a wider CPU can stand in for code that every CPU runs, and the loop keeps
// its registers (no call inside it). Tested by
// tests/matcher/FindNoCaseTest.cpp and tests/matcher/FoldTest.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "matcher/Check.h"
#include "matcher/Fold.h"
#include "matcher/literal/Lanes.h"

namespace vizad {

// A byte b matches a needle byte when (b | Mask) == Value: for an ASCII letter
// Mask is 0x20 and Value its lower-case form, which only the two cases of the
// letter satisfy; for any other byte Mask is 0 and Value the byte itself.
struct ByteTest {
  unsigned char Mask;   // bits set in b before the comparison
  unsigned char Value;  // what b must then equal
};

// The test of needle byte `c`, read from the fold table: checked against it
// for every pair of bytes by tests/matcher/FoldTest.cpp.
inline ByteTest ByteTestFor(char c) {
  const unsigned char folded = Fold(c);
  if (folded >= 'A' && folded <= 'Z')
    return ByteTest{0x20, static_cast<unsigned char>(folded | 0x20)};
  return ByteTest{0, static_cast<unsigned char>(c)};
}

// The three bytes of a needle the vector loops compare, and the needle.
struct NeedleProbe {
  const char* Needle;     // the needle (borrowed for the search)
  std::size_t NeedleLen;  // its length, at least 1
  ByteTest First;         // its byte 0
  ByteTest Middle;        // its byte NeedleLen / 2
  ByteTest Last;          // its byte NeedleLen - 1
};

// The candidate starts of one block: Base + i for every bit i set in Bits.
struct Candidates {
  std::size_t Base;    // the block's first start
  std::uint32_t Bits;  // one bit per start whose probes all match; 0: the search is over
};

// The first block from start `next` on with a candidate, at each width.
// Each requires what its comment says and is called only when the CPU runs
// its instructions.
// At least 16 starts: hayLen - NeedleLen + 1 >= 16 (SSE2).
Candidates NextCandidatesSse2(const char* hay, std::size_t hayLen, const NeedleProbe& probe,
                              std::size_t next);
// Fewer than 16 starts, at least one, and hayLen >= 16: every start in one block (SSE2).
Candidates CandidatesSse2Few(const char* hay, std::size_t hayLen, const NeedleProbe& probe);
// At least 32 starts: hayLen - NeedleLen + 1 >= 32 (AVX2).
Candidates NextCandidatesAvx2(const char* hay, std::size_t hayLen, const NeedleProbe& probe,
                              std::size_t next);

namespace {

// Lanes: the width's register type and operations (the contract: Lanes.h),
// supplied by each file.

// The first block, tried from start `next` on, holding a start at which all
// three probes match. At least Lanes::kWidth starts, next < starts.
template <VectorLanes Lanes>
Candidates NextCandidates(const char* hay, std::size_t hayLen, const NeedleProbe& probe,
                          std::size_t next) {
  using Register = typename Lanes::Register;
  constexpr std::size_t kWidth = Lanes::kWidth;
  const Register firstMask = Lanes::Splat(probe.First.Mask);
  const Register firstValue = Lanes::Splat(probe.First.Value);
  const Register middleMask = Lanes::Splat(probe.Middle.Mask);
  const Register middleValue = Lanes::Splat(probe.Middle.Value);
  const Register lastMask = Lanes::Splat(probe.Last.Mask);
  const Register lastValue = Lanes::Splat(probe.Last.Value);
  const std::size_t needleLen = probe.NeedleLen;
  const std::size_t starts = hayLen - needleLen + 1;
  VIZAD_DCHECK(needleLen > 0 && needleLen <= hayLen);
  VIZAD_DCHECK(starts >= kWidth && next < starts);
  for (;;) {
    const std::size_t base = next + kWidth <= starts ? next : starts - kWidth;
    const Register heads = Lanes::Load(hay + base);
    const Register tails = Lanes::Load(hay + base + needleLen - 1);
    const Register middles = Lanes::Load(hay + base + needleLen / 2);
    const Register all = Lanes::And(Lanes::And(Lanes::Test(heads, firstMask, firstValue),
                                               Lanes::Test(tails, lastMask, lastValue)),
                                    Lanes::Test(middles, middleMask, middleValue));
    // Lanes below `next` are starts an earlier block tried.
    const std::uint32_t bits = Lanes::Bits(all) & (~std::uint32_t{0} << (next - base));
    if (bits != 0) return Candidates{base, bits};
    next = base + kWidth;
    if (next >= starts) return Candidates{base, 0};
  }
}

// The starts at which the first and last probes match, when there are fewer
// starts than lanes but at least Lanes::kWidth bytes: one block from 0.
template <VectorLanes Lanes>
Candidates CandidatesInOneBlock(const char* hay, std::size_t hayLen, const NeedleProbe& probe) {
  constexpr std::size_t kWidth = Lanes::kWidth;
  const std::size_t starts = hayLen - probe.NeedleLen + 1;
  VIZAD_DCHECK(probe.NeedleLen > 0 && probe.NeedleLen <= hayLen);
  VIZAD_DCHECK(hayLen >= kWidth && starts < kWidth);
  const auto heads = Lanes::Load(hay);
  const auto tails = Lanes::Load(hay + hayLen - kWidth);
  const std::uint32_t headBits = Lanes::Bits(
      Lanes::Test(heads, Lanes::Splat(probe.First.Mask), Lanes::Splat(probe.First.Value)));
  const std::uint32_t tailBits = Lanes::Bits(
      Lanes::Test(tails, Lanes::Splat(probe.Last.Mask), Lanes::Splat(probe.Last.Value)));
  // Tail lane j is the last byte of the start j - (kWidth - starts).
  return Candidates{
      0, headBits & (tailBits >> (kWidth - starts)) & ((std::uint32_t{1} << starts) - 1)};
}

}  // namespace
}  // namespace vizad
