// The matcher's case-folding search over measured texts, and its one-byte-
// at-a-time reference. Tested by tests/matcher/FindNoCaseTest.cpp.
#pragma once

#include <cstddef>

namespace vizad {

// First place in [hay, hay + hayLen) at which the `needleLen` bytes of
// `needle` begin, ASCII letters folded; null when there is none. Gives the
// same place as FindNoCase on the NUL-terminated texts. needleLen > 0.
const char* FindNoCaseIn(const char* hay, std::size_t hayLen, const char* needle,
                         std::size_t needleLen);

// The same search one byte at a time, whatever the CPU offers: the reference
// the vector search is tested and measured against. needleLen > 0.
const char* FindNoCaseScalarIn(const char* hay, std::size_t hayLen, const char* needle,
                               std::size_t needleLen);

// The width of the vector loops in force: the widest this CPU runs,
// detected once at start-up, 32 (AVX2), 16 (SSE2) or 0 (none, or not x86),
// unless a test forced a narrower one. Every vector search of the matcher
// dispatches on it; an entry prefilter reads it once, when it is made.
int VectorSearchWidth();

// The widest vector loop this CPU runs, whatever a test forced.
int CpuVectorWidth();

// For tests only: runs every later vector search at `width` (0 for the
// scalar loops, 16, 32), so that the narrower loops are tested end to end
// on a CPU that has the wider ones. Call it before any matcher is made and
// before other threads start. False, forcing nothing, when `width` is not
// one of those or the CPU lacks it.
bool ForceVectorSearchWidthForTesting(int width);

}  // namespace vizad
