// Text helpers shared by the matcher's files: the ASCII fold table, folded
// comparison and search over measured texts, and owned text copies.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>

struct CaptureValue;

namespace vizad_text {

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

// First place in [hay, hay + hayLen) at which the `needleLen` bytes of
// `needle` begin, ASCII letters folded; null when there is none. Gives the
// same place as FindNoCase on the NUL-terminated texts. needleLen > 0.
const char* FindNoCaseIn(const char* hay, std::size_t hayLen, const char* needle,
                         std::size_t needleLen);

// The same search one byte at a time, whatever the CPU offers: the reference
// the vector search is tested and measured against.
const char* FindNoCaseScalarIn(const char* hay, std::size_t hayLen, const char* needle,
                               std::size_t needleLen);

// A new[]-allocated NUL-terminated copy of the `n` bytes at `text`; the caller
// owns it and releases it with delete[].
inline char* CopyText(const char* text, std::size_t n) {
  char* copy = new char[n + 1];
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}

// Releases a CaptureValue list: each pair's Value, then its Name, then the pair.
void ReleaseValues(CaptureValue* values);

}  // namespace vizad_text
