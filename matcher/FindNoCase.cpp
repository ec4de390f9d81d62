// FindNoCase: the matcher's search for the first occurrence of a text within a
// text, ASCII letters compared without case and every other byte exactly.
//
// On x86 the search looks for the needle's first and last bytes, and the one
// at its middle, a block of starts at a time (16 with SSE2, 32 with AVX2 when
// the CPU has it), and compares the needle in full only where all three
// match. On the benchmark corpus (83-byte lines) a search for "This makes "
// takes 31 ns a line against 122 ns one byte at a time; the middle byte cut
// it from about 46 ns, by sparing most of the false starts that "t ... " has.
//
// Every vector load lies inside [hay, hay + hayLen): the last block of a
// search is moved back to end at the last start that fits, and its starts
// already tried are masked off. So the search never reads past the haystack,
// whatever page follows it, and AddressSanitizer has nothing to flag.
#include <cstdint>
#include <cstring>

#include "matcher/Check.h"
#include "matcher/Fold.h"
#include "matcher/Search.h"
#include "matcher/Vizad.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#define VIZAD_X86_VECTOR_SEARCH 1
#endif

namespace vizad {
namespace {

// One byte at a time through the fold table.
const char* FindScalar(const char* hay, std::size_t hayLen, const char* needle,
                       std::size_t needleLen) {
  const unsigned char first = Fold(needle[0]);
  const char* last = hay + (hayLen - needleLen);  // last start that can fit
  for (const char* start = hay; start <= last; ++start) {
    if (Fold(*start) == first && EqualNoCase(start + 1, needle + 1, needleLen - 1)) {
      return start;
    }
  }
  return nullptr;
}

#if defined(VIZAD_X86_VECTOR_SEARCH)

// A byte b matches a needle byte when (b | Mask) == Value: for an ASCII letter
// Mask is 0x20 and Value its lower-case form, which only the two cases of the
// letter satisfy; for any other byte Mask is 0 and Value the byte itself.
struct ByteTest {
  unsigned char Mask;
  unsigned char Value;
};

ByteTest TestFor(char c) {
  const unsigned char folded = Fold(c);
  if (folded >= 'A' && folded <= 'Z')
    return ByteTest{0x20, static_cast<unsigned char>(folded | 0x20)};
  return ByteTest{0, static_cast<unsigned char>(c)};
}

// Bytes from 1 to needleLen - 2 of the needle match at `start`.
inline bool MiddleMatches(const char* start, const char* needle, std::size_t needleLen) {
  return needleLen <= 2 || EqualNoCase(start + 1, needle + 1, needleLen - 2);
}

// Fewer than 16 starts in at least 16 bytes: the needle is long for the
// haystack. The heads are loaded from the haystack's first byte and the tails
// so that they end with its last one; both loads stay inside it.
__attribute__((target("sse2"))) const char* FindSse2Few(const char* hay, std::size_t hayLen,
                                                        const char* needle, std::size_t needleLen) {
  const ByteTest first = TestFor(needle[0]);
  const ByteTest last = TestFor(needle[needleLen - 1]);
  const std::size_t starts = hayLen - needleLen + 1;
  const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay));
  const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + hayLen - 16));
  const auto headBits = static_cast<std::uint32_t>(_mm_movemask_epi8(
      _mm_cmpeq_epi8(_mm_or_si128(heads, _mm_set1_epi8(static_cast<char>(first.Mask))),
                     _mm_set1_epi8(static_cast<char>(first.Value)))));
  const auto tailBits = static_cast<std::uint32_t>(_mm_movemask_epi8(
      _mm_cmpeq_epi8(_mm_or_si128(tails, _mm_set1_epi8(static_cast<char>(last.Mask))),
                     _mm_set1_epi8(static_cast<char>(last.Value)))));
  // Tail lane j is the last byte of the start j - (16 - starts).
  std::uint32_t bits = headBits & (tailBits >> (16 - starts)) & ((std::uint32_t{1} << starts) - 1);
  while (bits != 0) {
    const char* start = hay + static_cast<unsigned>(__builtin_ctz(bits));
    if (MiddleMatches(start, needle, needleLen)) return start;
    bits &= bits - 1;
  }
  return nullptr;
}

// Requires at least 16 starts: hayLen - needleLen + 1 >= 16.
__attribute__((target("sse2"))) const char* FindSse2(const char* hay, std::size_t hayLen,
                                                     const char* needle, std::size_t needleLen) {
  const ByteTest first = TestFor(needle[0]);
  const ByteTest last = TestFor(needle[needleLen - 1]);
  const __m128i firstMask = _mm_set1_epi8(static_cast<char>(first.Mask));
  const __m128i firstValue = _mm_set1_epi8(static_cast<char>(first.Value));
  const __m128i lastMask = _mm_set1_epi8(static_cast<char>(last.Mask));
  const __m128i lastValue = _mm_set1_epi8(static_cast<char>(last.Value));
  const ByteTest middle = TestFor(needle[needleLen / 2]);
  const __m128i middleMask = _mm_set1_epi8(static_cast<char>(middle.Mask));
  const __m128i middleValue = _mm_set1_epi8(static_cast<char>(middle.Value));
  const std::size_t starts = hayLen - needleLen + 1;
  VIZAD_DCHECK(starts >= 16);
  std::size_t next = 0;  // the first start not tried yet
  for (;;) {
    const std::size_t base = next + 16 <= starts ? next : starts - 16;
    const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + base));
    const __m128i tails =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + base + needleLen - 1));
    const __m128i middles =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + base + needleLen / 2));
    const __m128i both =
        _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(heads, firstMask), firstValue),
                                    _mm_cmpeq_epi8(_mm_or_si128(tails, lastMask), lastValue)),
                      _mm_cmpeq_epi8(_mm_or_si128(middles, middleMask), middleValue));
    std::uint32_t bits = static_cast<std::uint32_t>(_mm_movemask_epi8(both));
    bits &= ~std::uint32_t{0} << (next - base);
    while (bits != 0) {
      const char* start = hay + base + static_cast<unsigned>(__builtin_ctz(bits));
      if (MiddleMatches(start, needle, needleLen)) return start;
      bits &= bits - 1;
    }
    next = base + 16;
    if (next >= starts) return nullptr;
  }
}

// Requires at least 32 starts: hayLen - needleLen + 1 >= 32.
__attribute__((target("avx2"))) const char* FindAvx2(const char* hay, std::size_t hayLen,
                                                     const char* needle, std::size_t needleLen) {
  const ByteTest first = TestFor(needle[0]);
  const ByteTest last = TestFor(needle[needleLen - 1]);
  const __m256i firstMask = _mm256_set1_epi8(static_cast<char>(first.Mask));
  const __m256i firstValue = _mm256_set1_epi8(static_cast<char>(first.Value));
  const __m256i lastMask = _mm256_set1_epi8(static_cast<char>(last.Mask));
  const __m256i lastValue = _mm256_set1_epi8(static_cast<char>(last.Value));
  const ByteTest middle = TestFor(needle[needleLen / 2]);
  const __m256i middleMask = _mm256_set1_epi8(static_cast<char>(middle.Mask));
  const __m256i middleValue = _mm256_set1_epi8(static_cast<char>(middle.Value));
  const std::size_t starts = hayLen - needleLen + 1;
  VIZAD_DCHECK(starts >= 32);
  std::size_t next = 0;  // the first start not tried yet
  for (;;) {
    const std::size_t base = next + 32 <= starts ? next : starts - 32;
    const __m256i heads = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + base));
    const __m256i tails =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + base + needleLen - 1));
    const __m256i middles =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + base + needleLen / 2));
    const __m256i both = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(heads, firstMask), firstValue),
                         _mm256_cmpeq_epi8(_mm256_or_si256(tails, lastMask), lastValue)),
        _mm256_cmpeq_epi8(_mm256_or_si256(middles, middleMask), middleValue));
    std::uint32_t bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(both));
    bits &= ~std::uint32_t{0} << (next - base);
    while (bits != 0) {
      const char* start = hay + base + static_cast<unsigned>(__builtin_ctz(bits));
      if (MiddleMatches(start, needle, needleLen)) return start;
      bits &= bits - 1;
    }
    next = base + 32;
    if (next >= starts) return nullptr;
  }
}

// The widest search this CPU runs: 32 (AVX2), 16 (SSE2) or 0 (none).
int DetectVectorWidth() {
  __builtin_cpu_init();  // may run before the runtime's own start-up code
  if (__builtin_cpu_supports("avx2")) return 32;
  if (__builtin_cpu_supports("sse2")) return 16;
  return 0;
}

// Zero, and so the scalar search, for any call made before this file's
// start-up code has run.
const int kVectorWidth = DetectVectorWidth();

#endif  // VIZAD_X86_VECTOR_SEARCH

}  // namespace

const char* FindNoCaseIn(const char* hay, std::size_t hayLen, const char* needle,
                         std::size_t needleLen) {
  VIZAD_DCHECK(needleLen > 0);
  if (needleLen > hayLen) return nullptr;
#if defined(VIZAD_X86_VECTOR_SEARCH)
  const std::size_t starts = hayLen - needleLen + 1;
  if (starts >= 32 && kVectorWidth >= 32) return FindAvx2(hay, hayLen, needle, needleLen);
  if (starts >= 16 && kVectorWidth >= 16) return FindSse2(hay, hayLen, needle, needleLen);
  if (hayLen >= 16 && kVectorWidth >= 16) return FindSse2Few(hay, hayLen, needle, needleLen);
#endif
  return FindScalar(hay, hayLen, needle, needleLen);
}

const char* FindNoCaseScalarIn(const char* hay, std::size_t hayLen, const char* needle,
                               std::size_t needleLen) {
  VIZAD_DCHECK(needleLen > 0);
  if (needleLen > hayLen) return nullptr;
  return FindScalar(hay, hayLen, needle, needleLen);
}

const char* FindNoCase(const char* haystack, const char* needle) {
  if (needle[0] == '\0') return haystack;
  return FindNoCaseIn(haystack, std::strlen(haystack), needle, std::strlen(needle));
}

}  // namespace vizad
