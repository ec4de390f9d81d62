// FoldInto: a buffer folded as kFold folds it, 16 bytes at a time where the
// CPU has SSE2. Checked against kFold at every byte value, alignment and
// length by tests/matcher/FoldTest.cpp. Tested by tests/matcher/FoldTest.cpp.
#include "matcher/Fold.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vizad {

void FoldInto(char* to, const char* from, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // 16 bytes at a time: 'a'..'z' (signed compares leave bytes from 0x80 up
  // alone) lose their 0x20 bit.
  const __m128i belowA = _mm_set1_epi8('a' - 1);
  const __m128i aboveZ = _mm_set1_epi8('z' + 1);
  const __m128i caseBit = _mm_set1_epi8(0x20);
  const auto foldBlock = [&](std::size_t at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
    const __m128i lower =
        _mm_and_si128(_mm_cmpgt_epi8(bytes, belowA), _mm_cmpgt_epi8(aboveZ, bytes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at),
                     _mm_xor_si128(bytes, _mm_and_si128(lower, caseBit)));
  };
  for (; i + 16 <= n; i += 16) foldBlock(i);
  // The last bytes as one block that ends at n and overlaps the one before:
  // folding a folded byte again leaves it as it is, so this holds even when
  // `to` is `from`.
  if (i < n && n >= 16) {
    foldBlock(n - 16);
    return;
  }
#endif
  for (; i < n; ++i) to[i] = static_cast<char>(Fold(from[i]));
}

}  // namespace vizad
