// ByteSignature: which byte values a text holds, ASCII letters folded, as
// one 64-bit word, so that the event index can tell at once that a line
// lacks a byte some end node's check needs.
//
// A byte sets bit Fold(byte) & 63. Folded letters are upper case, so the 26
// letters, the ten digits and most punctuation get bits of their own; a few
// bytes share one ('`' and ' ', '|' and '<', and every byte from 0x80 up
// with some ASCII byte), which only makes the test pass more often:
//
//   end node "#a# hp#b#!"   needs ' ', 'H', 'P', '!'
//   line "Orlaith has 20 hp left"   holds no '!': the check must fail, and
//                                   the node's replay is skipped
//   line "oom! 20 hp"               holds all four: replayed and checked
//
// The test is a necessary condition only: a line whose signature covers an
// end node's may still fail its check. Tested by
// tests/matcher/ByteSignatureTest.cpp and, against the plain walk, by
// tests/matcher/DifferentialFeedTest.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "matcher/Fold.h"

namespace vizad {

// Entry b: the signature bit of byte b, read from the fold table.
constexpr std::array<std::uint64_t, 256> kSignatureBit = [] {
  std::array<std::uint64_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) table[b] = std::uint64_t{1} << (kFold[b] & 63);
  return table;
}();

// The signature of the `length` bytes at `text`, two bytes a step into two
// words, so that each step need not wait on the one before.
inline std::uint64_t ByteSignature(const char* text, std::size_t length) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::uint64_t even = 0;
  std::uint64_t odd = 0;
  std::size_t i = 0;
  for (; i + 2 <= length; i += 2) {
    even |= kSignatureBit[bytes[i]];
    odd |= kSignatureBit[bytes[i + 1]];
  }
  if (i < length) even |= kSignatureBit[bytes[i]];
  return even | odd;
}

// Whether a text of signature `held` may hold every byte of a text of
// signature `needed`.
constexpr bool MayHoldAll(std::uint64_t held, std::uint64_t needed) {
  return (needed & ~held) == 0;
}

}  // namespace vizad
