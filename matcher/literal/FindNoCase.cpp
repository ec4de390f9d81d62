// FindNoCase: the matcher's search for the first occurrence of a text within a
// text, ASCII letters compared without case and every other byte exactly.
//
// On x86 the search looks for the needle's first and last bytes, and the one
// at its middle, a block of starts at a time (16 with SSE2, 32 with AVX2 when
// the CPU has it), and compares the needle in full only where all three
// match: the middle byte spares most of the false starts that a needle such
// as "t ... " has (figures: docs/benchmarks.md, the search/ benchmarks).
//
// The vector loops are one template (FindNoCaseLoop.h) at two widths, each in a
// file compiled for its instructions; this file, compiled for every CPU,
// picks the widest the CPU runs once at start-up (a test may force a
// narrower one, so that every width is tested on a CPU that has the widest). Every vector load lies
// inside [hay, hay + hayLen): the last block of a search is moved back to end
// at the last start that fits, and its starts already tried are masked off.
// So the search never reads past the haystack, whatever page follows it, and
// AddressSanitizer has nothing to flag. Tested by
// tests/matcher/FindNoCaseTest.cpp.
#include "matcher/literal/FindNoCase.h"

#include <cstdint>
#include <cstring>

#include "matcher/Check.h"
#include "matcher/Fold.h"
#include "matcher/Vizad.h"

#if defined(__i386__) || defined(__x86_64__)
#include "matcher/literal/FindNoCaseLoop.h"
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

// Bytes 1 to NeedleLen - 2 of the needle match at `start`.
inline bool MiddleMatches(const char* start, const NeedleProbe& probe) {
  return probe.NeedleLen <= 2 || EqualNoCase(start + 1, probe.Needle + 1, probe.NeedleLen - 2);
}

// The first of `candidates` at which the whole needle matches, or null.
const char* FirstMatch(const char* hay, Candidates candidates, const NeedleProbe& probe) {
  for (std::uint32_t bits = candidates.Bits; bits != 0; bits &= bits - 1) {
    const char* start = hay + candidates.Base + static_cast<unsigned>(__builtin_ctz(bits));
    if (MiddleMatches(start, probe)) return start;
  }
  return nullptr;
}

// One of the NextCandidates functions of FindNoCaseLoop.h.
using NextCandidatesFunction = Candidates (*)(const char*, std::size_t, const NeedleProbe&,
                                              std::size_t);

// The search `width` starts at a time through `next`, confirming each
// block's candidates here.
template <std::size_t width, NextCandidatesFunction next>
const char* FindInBlocks(const char* hay, std::size_t hayLen, const NeedleProbe& probe) {
  const std::size_t starts = hayLen - probe.NeedleLen + 1;
  for (std::size_t from = 0;;) {
    const Candidates candidates = next(hay, hayLen, probe, from);
    if (candidates.Bits == 0) return nullptr;
    if (const char* found = FirstMatch(hay, candidates, probe)) return found;
    from = candidates.Base + width;
    if (from >= starts) return nullptr;
  }
}

// The widest search this CPU runs: 32 (AVX2), 16 (SSE2) or 0 (none).
int DetectVectorWidth() {
  __builtin_cpu_init();  // may run before the runtime's own start-up code
  if (__builtin_cpu_supports("avx2")) return 32;
  if (__builtin_cpu_supports("sse2")) return 16;
  return 0;
}

// The width ForceVectorSearchWidthForTesting set, -1 for none. Constant-
// initialised, so that a test's start-up code may force the width before
// or after this file's own start-up code runs.
constinit int gForcedWidth = -1;

// The width every vector search dispatches on: the widest the CPU runs
// unless a test forced a narrower one. Zero, and so the scalar search, for
// any call made before this file's start-up code has run.
int gVectorWidth = gForcedWidth >= 0 ? gForcedWidth : DetectVectorWidth();

#endif  // VIZAD_X86_VECTOR_SEARCH

}  // namespace

const char* FindNoCaseIn(const char* hay, std::size_t hayLen, const char* needle,
                         std::size_t needleLen) {
  VIZAD_DCHECK(needleLen > 0);
  if (needleLen > hayLen) return nullptr;
#if defined(VIZAD_X86_VECTOR_SEARCH)
  if (hayLen >= 16 && gVectorWidth >= 16) {
    const NeedleProbe probe{needle, needleLen, ByteTestFor(needle[0]),
                            ByteTestFor(needle[needleLen / 2]), ByteTestFor(needle[needleLen - 1])};
    const std::size_t starts = hayLen - needleLen + 1;
    if (starts >= 32 && gVectorWidth >= 32) {
      return FindInBlocks<32, NextCandidatesAvx2>(hay, hayLen, probe);
    }
    if (starts >= 16) return FindInBlocks<16, NextCandidatesSse2>(hay, hayLen, probe);
    return FirstMatch(hay, CandidatesSse2Few(hay, hayLen, probe), probe);
  }
#endif
  return FindScalar(hay, hayLen, needle, needleLen);
}

const char* FindNoCaseScalarIn(const char* hay, std::size_t hayLen, const char* needle,
                               std::size_t needleLen) {
  VIZAD_DCHECK(needleLen > 0);
  if (needleLen > hayLen) return nullptr;
  return FindScalar(hay, hayLen, needle, needleLen);
}

int VectorSearchWidth() {
#if defined(VIZAD_X86_VECTOR_SEARCH)
  return gVectorWidth;
#else
  return 0;
#endif
}

int CpuVectorWidth() {
#if defined(VIZAD_X86_VECTOR_SEARCH)
  return DetectVectorWidth();
#else
  return 0;
#endif
}

bool ForceVectorSearchWidthForTesting(int width) {
  if ((width != 0 && width != 16 && width != 32) || width > CpuVectorWidth()) return false;
#if defined(VIZAD_X86_VECTOR_SEARCH)
  gForcedWidth = width;
  gVectorWidth = width;
#endif
  return true;
}

const char* FindNoCase(const char* haystack, const char* needle) {
  if (needle[0] == '\0') return haystack;
  return FindNoCaseIn(haystack, std::strlen(haystack), needle, std::strlen(needle));
}

}  // namespace vizad
