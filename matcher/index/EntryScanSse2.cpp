// The entry prefilter's scan 16 pair positions at a time, with SSE2: this
// file is compiled with -msse2 (part of every x86-64 CPU; EntryPrefilter.cpp
// calls it on a 32-bit CPU only when the CPU has SSE2). Tested by
// tests/matcher/EntryScanTest.cpp.
#if defined(__i386__) || defined(__x86_64__)

#include "matcher/index/EntryScanLoop.h"
#include "matcher/search/Sse2Lanes.h"

namespace vizad {

unsigned ScanEntriesSse2(const char* line, std::size_t length, const EntryProbe* probes,
                         std::size_t count, unsigned wanted) {
  return ScanEntries<Sse2Lanes>(line, length, probes, count, wanted);
}

unsigned MeasureAndScanEntriesSse2(const char* line, const EntryProbe* probes, std::size_t count,
                                   unsigned wanted, std::size_t& length) {
  return MeasureAndScanEntries<Sse2Lanes>(line, probes, count, wanted, length);
}

}  // namespace vizad

#endif  // x86
