// The entry prefilter's scan 16 pair positions at a time, with SSE2: this
// file is compiled with -msse2 (part of every x86-64 CPU; EntryPrefilter.cpp
// calls it on a 32-bit CPU only when the CPU has SSE2). Tested by
// tests/matcher/PairScanTest.cpp.
#if defined(__i386__) || defined(__x86_64__)

#include "matcher/literal/PairScanLoop.h"
#include "matcher/literal/Sse2Lanes.h"

namespace vizad {

unsigned ScanPairsSse2(const char* line, std::size_t length, const PairProbe* probes,
                       std::size_t count, unsigned wanted) {
  return ScanPairsWithLanes<Sse2Lanes>(line, length, probes, count, wanted);
}

unsigned MeasureAndScanPairsSse2(const char* line, const PairProbe* probes, std::size_t count,
                                 unsigned wanted, std::size_t& length) {
  return MeasureAndScanPairsWithLanes<Sse2Lanes>(line, probes, count, wanted, length);
}

}  // namespace vizad

#endif  // x86
