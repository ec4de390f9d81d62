// The short-key scan's vector pre-pass 32 offsets at a time, with AVX2:
// this file is compiled with -mavx2 and called only on a CPU that has it
// (ShortKeyScan reads VectorSearchWidth() when its keys are filed). Tested
// by tests/matcher/ShortKeyScanTest.cpp at every width.
#if defined(__i386__) || defined(__x86_64__)

#include "matcher/literal/Avx2Lanes.h"
#include "matcher/literal/ShortKeyScanLoop.h"

namespace vizad {

std::uint32_t ShortKeyHitsAvx2(const char* at, const ShortKeyProbes& probes) {
  return ShortKeyHits<Avx2Lanes>(at, probes);
}

}  // namespace vizad

#endif  // x86
