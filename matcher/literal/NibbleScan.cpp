// The nibble scan one place at a time (the answer the vector loop must give)
// and the choice of loop. Tested by tests/matcher/NibbleScanTest.cpp.
#include "matcher/literal/NibbleScan.h"

#include "matcher/literal/FindNoCase.h"

namespace vizad {

void NibbleCandidatesScalar(const NibbleTables& tables, const char* text, std::size_t places,
                            std::uint64_t* bits) {
  for (std::size_t w = 0; w < (places + 63) / 64; ++w) bits[w] = 0;
  for (std::size_t p = 0; p < places; ++p) {
    if (BucketsAt(tables, text + p) != 0) bits[p / 64] |= std::uint64_t{1} << (p % 64);
  }
}

bool NibbleScanIsVectored() {
#if defined(__i386__) || defined(__x86_64__)
  return VectorSearchWidth() >= 32;
#else
  return false;
#endif
}

void NibbleCandidates(const NibbleTables& tables, const char* text, std::size_t places,
                      std::uint64_t* bits) {
#if defined(__i386__) || defined(__x86_64__)
  if (NibbleScanIsVectored()) {
    NibbleCandidatesAvx2(tables, text, places, bits);
    return;
  }
#endif
  NibbleCandidatesScalar(tables, text, places, bits);
}

}  // namespace vizad
