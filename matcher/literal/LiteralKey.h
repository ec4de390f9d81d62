// What the literal matchers of the event index share about a key: where the
// line must hold it, and the multiplier by which their tables and counts
// hash a key's value. Tested through the scans by
// tests/matcher/FragmentScanTest.cpp and tests/matcher/ShortKeyScanTest.cpp.
#pragma once

#include <cstdint>

namespace vizad {

// Where a key must lie in the line.
enum class KeyAnchor : std::uint8_t {
  Anywhere,  // any place
  Start,     // beginning at the line's first byte
  End,       // ending at the line's last byte
  Whole,     // the whole line
};

// The multiplier of the multiplicative hashes of the scans' tables and of
// HolderCounts: 2^64 divided by the golden ratio, odd, so that the top bits
// of a product mix every bit of the value.
inline constexpr std::uint64_t kHashFactor = 0x9E3779B97F4A7C15u;

}  // namespace vizad
