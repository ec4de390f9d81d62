// The short-key scan's vector pre-pass 16 offsets at a time, with SSE2:
// this file is compiled with -msse2 and called only on a CPU that has it
// (ShortKeyScan reads VectorSearchWidth() when its keys are filed). Tested
// by tests/matcher/ShortKeyScanTest.cpp at every width.
#if defined(__i386__) || defined(__x86_64__)

#include "matcher/literal/ShortKeyScanLoop.h"
#include "matcher/literal/Sse2Lanes.h"

namespace vizad {

std::uint32_t ShortKeyHitsSse2(const char* at, const ShortKeyProbes& probes) {
  return ShortKeyHits<Sse2Lanes>(at, probes);
}

}  // namespace vizad

#endif  // x86
