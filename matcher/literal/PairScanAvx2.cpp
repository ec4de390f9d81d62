// The entry prefilter's scan 32 pair positions at a time, with AVX2: this
// file is compiled with -mavx2, and EntryPrefilter.cpp calls it only when
// the CPU has AVX2. Tested by tests/matcher/PairScanTest.cpp.
#if defined(__i386__) || defined(__x86_64__)

#include "matcher/literal/Avx2Lanes.h"
#include "matcher/literal/PairScanLoop.h"

namespace vizad {

unsigned ScanPairsAvx2(const char* line, std::size_t length, const PairProbe* probes,
                       std::size_t count, unsigned wanted) {
  return ScanPairsWithLanes<Avx2Lanes>(line, length, probes, count, wanted);
}

unsigned MeasureAndScanPairsAvx2(const char* line, const PairProbe* probes, std::size_t count,
                                 unsigned wanted, std::size_t& length) {
  return MeasureAndScanPairsWithLanes<Avx2Lanes>(line, probes, count, wanted, length);
}

}  // namespace vizad

#endif  // x86
