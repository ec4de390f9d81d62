// The entry prefilter's scan 32 pair positions at a time, with AVX2: this
// file is compiled with -mavx2, and EntryPrefilter.cpp calls it only when
// the CPU has AVX2. Tested by tests/matcher/EntryScanTest.cpp.
#if defined(__i386__) || defined(__x86_64__)

#include "matcher/index/EntryScanLoop.h"
#include "matcher/search/Avx2Lanes.h"

namespace vizad {

unsigned ScanEntriesAvx2(const char* line, std::size_t length, const EntryProbe* probes,
                         std::size_t count, unsigned wanted) {
  return ScanEntries<Avx2Lanes>(line, length, probes, count, wanted);
}

unsigned MeasureAndScanEntriesAvx2(const char* line, const EntryProbe* probes, std::size_t count,
                                   unsigned wanted, std::size_t& length) {
  return MeasureAndScanEntries<Avx2Lanes>(line, probes, count, wanted, length);
}

}  // namespace vizad

#endif  // x86
