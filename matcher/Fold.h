// ASCII case folding, the one rule by which the matcher compares text: the
// 52 ASCII letters match either case, every other byte only itself.
//
// The table kFold states the rule; every other fold here (the root slot of a
// first byte, four bytes at once in a word, a buffer 16 bytes at a time) is
// either read from it or checked against it over every byte value and every
// alignment by tests/matcher/FoldTest.cpp. Tested by
// tests/matcher/FoldTest.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vizad {

// Entry b is the upper-case form of b for 'a'..'z' and b itself otherwise, so
// two bytes match without regard to ASCII letter case when their entries are
// equal; bytes 128..255 match only themselves.
constexpr std::array<unsigned char, 256> kFold = [] {
  std::array<unsigned char, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    table[b] = static_cast<unsigned char>((b >= 'a' && b <= 'z') ? b - 32 : b);
  }
  return table;
}();

inline unsigned char Fold(char c) { return kFold[static_cast<unsigned char>(c)]; }

// True when the first `n` bytes of `a` and `b` match, ASCII letters folded.
inline bool EqualNoCase(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

// Length of the common beginning of the NUL-terminated `a` and `b`, ASCII
// letters folded; never more than the shorter text's length.
inline std::uint32_t CommonPrefixLength(const char* a, const char* b) {
  std::uint32_t count = 0;
  while (a[count] != '\0' && Fold(a[count]) == Fold(b[count])) ++count;
  return count;
}

// The Roots slot for a line or literal that begins with byte `c` (non-zero):
// 'a'..'z' share the slots of 'A'..'Z'; every other byte is its own slot.
constexpr unsigned SlotOfFirstByte(unsigned char c) { return kFold[c]; }

// The four bytes at `p` folded as kFold folds them, as one word (the bytes
// in memory order).
inline std::uint32_t FoldedFragment(const char* p) {
  // Bytes 'a'..'z' lose their 0x20 bit, all four at once: bit 7 of `atLeastA`
  // is set where the low seven bits are >= 'a', of `aboveZ` where they are
  // > 'z', and bytes from 0x80 up are left alone.
  std::uint32_t word;
  std::memcpy(&word, p, sizeof word);
  const std::uint32_t low = word & 0x7F7F7F7Fu;
  const std::uint32_t atLeastA = low + 0x1F1F1F1Fu;  // 0x80 - 'a' in every byte
  const std::uint32_t aboveZ = low + 0x05050505u;    // 0x80 - ('z' + 1)
  const std::uint32_t lower = atLeastA & ~aboveZ & ~word & 0x80808080u;
  return word ^ (lower >> 2);
}

// The `n` bytes at `from` folded as kFold folds them, into `to` (which may
// be `from` itself, but no other overlap). Fold.cpp.
void FoldInto(char* to, const char* from, std::size_t n);

}  // namespace vizad
