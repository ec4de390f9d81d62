// The short-key scan's vector pre-pass (ShortKeyScan.h), for a width's
// lanes (Lanes.h): which of kWidth offsets begin a probed pair of bytes or
// hold a probed byte, one bit an offset. ShortKeyScan looks up only the
// offsets whose bit is set, as its byte-by-byte loop looks up every offset
// its sets hold, so the two give the same keys in the same order.
//
// Each byte is compared as (byte | mask) == value, with the loose bit 0x20
// in the mask of a letter only: 'a' and 'A' both give 0x61 there, and a
// byte other than a letter is compared exactly. A probe of a one-byte key
// compares its second byte with mask and value 0xFF, which every byte
// passes. Worked example, the probes ">>" and "a>" over "x a>>y":
//
//   offset                0   1   2   3   4   5
//   byte                  x  ' '  a   >   >   y
//   ">>": first, second   0   0   0   1   1   0
//                         0   0   1   1   0   0    offset 3 begins ">>"
//   "a>": first, second   0   0   1   0   0   0
//                         0   0   1   1   0   0    offset 2 begins "a>"
//   bits                  0b001100: offsets 2 and 3
//
// Compiled in ShortKeyScanSse2.cpp and ShortKeyScanAvx2.cpp; tested at
// every width by tests/matcher/ShortKeyScanTest.cpp.
#pragma once

#include <cstdint>

#include "matcher/literal/Lanes.h"
#include "matcher/literal/ShortKeyScan.h"

namespace vizad {
namespace {

// Bit i: the byte at `at + i` (i < kWidth) is a probe's first byte and the
// one after it the probe's second. Reads the kWidth + 1 bytes at `at`.
template <VectorLanes L>
std::uint32_t ShortKeyHits(const char* at, const ShortKeyProbes& probes) {
  using Register = typename L::Register;
  const Register here = L::Load(at);
  const Register next = L::Load(at + 1);
  Register hits = L::Splat(0);
  for (std::uint32_t p = 0; p < probes.Count; ++p) {
    const Register first = L::Test(here, L::Splat(probes.FirstMask[p]), L::Splat(probes.First[p]));
    const Register second =
        L::Test(next, L::Splat(probes.SecondMask[p]), L::Splat(probes.Second[p]));
    hits = L::Or(hits, L::And(first, second));
  }
  return L::Bits(hits);
}

}  // namespace
}  // namespace vizad
