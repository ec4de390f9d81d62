// The nibble scan's loop 32 places at a time, with AVX2: this file is
// compiled with -mavx2, and NibbleScan.cpp calls it only when the CPU has
// AVX2. Tested by tests/matcher/NibbleScanTest.cpp.
#if defined(__i386__) || defined(__x86_64__)

#include "matcher/literal/Avx2Lanes.h"
#include "matcher/literal/NibbleScanLoop.h"

namespace vizad {

void NibbleCandidatesAvx2(const NibbleTables& tables, const char* text, std::size_t places,
                          std::uint64_t* bits) {
  NibbleCandidatesWithLanes<Avx2Lanes>(tables, text, places, bits);
}

}  // namespace vizad

#endif  // x86
