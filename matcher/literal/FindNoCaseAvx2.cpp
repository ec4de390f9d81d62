// The case-folding search 32 starts at a time, with AVX2: this file alone is
// compiled with -mavx2, and the dispatch in FindNoCase.cpp calls it only when
// the CPU has AVX2. Tested by tests/matcher/FindNoCaseTest.cpp.
#if defined(__i386__) || defined(__x86_64__)

#include "matcher/literal/Avx2Lanes.h"
#include "matcher/literal/FindNoCaseLoop.h"

namespace vizad {

Candidates NextCandidatesAvx2(const char* hay, std::size_t hayLen, const NeedleProbe& probe,
                              std::size_t next) {
  return NextCandidates<Avx2Lanes>(hay, hayLen, probe, next);
}

}  // namespace vizad

#endif  // x86
