// How often chat text holds each folded byte: the one estimate of text that
// the literal matchers' builds price keys by (the nibble scan's windows and
// buckets, the entry prefilter's probed pairs). Only the work of a scan
// depends on it, never which keys it reports. Tested through its users, by
// tests/matcher/NibbleScanTest.cpp and tests/matcher/PairScanTest.cpp.
#pragma once

#include <array>

namespace vizad {

// The share of the bytes of English chat text that are each byte folded by
// kFold: the English letter frequencies over about four fifths of the
// bytes, a sixth blanks, digits and the common punctuation a little,
// anything else rarely. Not measured on the lines fed: an estimate of text
// in general, so that a build can price keys before any line.
inline constexpr std::array<double, 256> kByteRate = [] {
  std::array<double, 256> rate{};
  for (double& r : rate) r = 1e-4;
  for (unsigned b = 0x21; b < 0x7F; ++b) rate[b] = 1e-3;
  constexpr double kLetters[26] = {8.2,  1.5,  2.8, 4.3,  12.7, 2.2,  2.0, 6.1,   7.0,
                                   0.15, 0.77, 4.0, 2.4,  6.7,  7.5,  1.9, 0.095, 6.0,
                                   6.3,  9.1,  2.8, 0.98, 2.4,  0.15, 2.0, 0.074};
  for (unsigned i = 0; i < 26; ++i) rate['A' + i] = kLetters[i] * 0.0078;
  for (unsigned b = '0'; b <= '9'; ++b) rate[b] = 0.008;
  rate[' '] = 0.16;
  rate['.'] = rate[','] = rate['\''] = 0.005;
  return rate;
}();

}  // namespace vizad
