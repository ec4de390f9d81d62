// The case-folding search 32 starts at a time, with AVX2: this file alone is
// compiled with -mavx2, and the dispatch in FindNoCase.cpp calls it only when
// the CPU has AVX2.
#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#include "matcher/search/VectorSearch.h"

namespace vizad {
namespace {

// The Lanes of VectorSearch.h at 32 bytes.
struct Avx2Lanes {
  static constexpr std::size_t kWidth = 32;
  using Register = __m256i;
  static Register Load(const char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static Register Splat(unsigned char b) { return _mm256_set1_epi8(static_cast<char>(b)); }
  static Register Test(Register bytes, Register mask, Register value) {
    return _mm256_cmpeq_epi8(_mm256_or_si256(bytes, mask), value);
  }
  static Register And(Register a, Register b) { return _mm256_and_si256(a, b); }
  static std::uint32_t Bits(Register r) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(r));
  }
};

}  // namespace

Candidates NextCandidatesAvx2(const char* hay, std::size_t hayLen, const NeedleProbe& probe,
                              std::size_t next) {
  return NextCandidates<Avx2Lanes>(hay, hayLen, probe, next);
}

}  // namespace vizad

#endif  // x86
