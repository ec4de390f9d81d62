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

// The widest vector loop this CPU runs, detected once at start-up: 32
// (AVX2), 16 (SSE2) or 0 (none, or not x86). Every vector search of the
// matcher dispatches on it.
int VectorSearchWidth();

}  // namespace vizad
