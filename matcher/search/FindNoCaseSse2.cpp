// The case-folding search 16 starts at a time, with SSE2: this file is
// compiled with -msse2 (part of every x86-64 CPU; the dispatch in
// FindNoCase.cpp calls it on a 32-bit CPU only when the CPU has SSE2).
#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#include "matcher/search/VectorSearch.h"

namespace vizad {
namespace {

// The Lanes of VectorSearch.h at 16 bytes.
struct Sse2Lanes {
  static constexpr std::size_t kWidth = 16;
  using Register = __m128i;
  static Register Load(const char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  static Register Splat(unsigned char b) { return _mm_set1_epi8(static_cast<char>(b)); }
  static Register Test(Register bytes, Register mask, Register value) {
    return _mm_cmpeq_epi8(_mm_or_si128(bytes, mask), value);
  }
  static Register And(Register a, Register b) { return _mm_and_si128(a, b); }
  static std::uint32_t Bits(Register r) { return static_cast<std::uint32_t>(_mm_movemask_epi8(r)); }
};

}  // namespace

Candidates NextCandidatesSse2(const char* hay, std::size_t hayLen, const NeedleProbe& probe,
                              std::size_t next) {
  return NextCandidates<Sse2Lanes>(hay, hayLen, probe, next);
}

Candidates CandidatesSse2Few(const char* hay, std::size_t hayLen, const NeedleProbe& probe) {
  return CandidatesInOneBlock<Sse2Lanes>(hay, hayLen, probe);
}

}  // namespace vizad

#endif  // x86
