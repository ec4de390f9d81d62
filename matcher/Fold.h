// ASCII case folding, the one rule by which the matcher compares text: the
// 52 ASCII letters match either case, every other byte only itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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
constexpr unsigned SlotOfFirstByte(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32u : c; }

}  // namespace vizad
