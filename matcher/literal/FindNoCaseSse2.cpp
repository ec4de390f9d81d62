// The case-folding search 16 starts at a time, with SSE2: this file is
// compiled with -msse2 (part of every x86-64 CPU; the dispatch in
// FindNoCase.cpp calls it on a 32-bit CPU only when the CPU has SSE2). Tested
// by tests/matcher/FindNoCaseTest.cpp.
#if defined(__i386__) || defined(__x86_64__)

#include "matcher/literal/FindNoCaseLoop.h"
#include "matcher/literal/Sse2Lanes.h"

namespace vizad {

Candidates NextCandidatesSse2(const char* hay, std::size_t hayLen, const NeedleProbe& probe,
                              std::size_t next) {
  return NextCandidates<Sse2Lanes>(hay, hayLen, probe, next);
}

Candidates CandidatesSse2Few(const char* hay, std::size_t hayLen, const NeedleProbe& probe) {
  return CandidatesInOneBlock<Sse2Lanes>(hay, hayLen, probe);
}

}  // namespace vizad

#endif  // x86
