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

#include <cstddef>
#include <cstdint>

#include "matcher/Fold.h"

namespace vizad {

// The signature of the `length` bytes at `text`.
inline std::uint64_t ByteSignature(const char* text, std::size_t length) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < length; ++i) bits |= std::uint64_t{1} << (Fold(text[i]) & 63);
  return bits;
}

// Whether a text of signature `held` may hold every byte of a text of
// signature `needed`.
constexpr bool MayHoldAll(std::uint64_t held, std::uint64_t needed) {
  return (needed & ~held) == 0;
}

}  // namespace vizad
