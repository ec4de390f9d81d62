// The pair scan's build: which pair of a literal's bytes the scan probes,
// from how common each byte is in chat text (ByteRates.h). Only which pair
// is probed depends on it, never an answer.
//
// Example: `TIME OF DEATH IS ` has the pairs TI, IM, ME, `E `, ... By the
// rates, I (5.5%) times M (1.9%) is the least product but one: OF, O (5.9%)
// times F (1.7%), is a little less, so OF is probed; the blank (16%) keeps
// every pair that holds it far behind. Tested by
// tests/matcher/PairScanTest.cpp and, through the prefilter, by
// tests/matcher/EntryPrefilterTest.cpp.
#include "matcher/literal/PairScanBuild.h"

#include "matcher/Check.h"
#include "matcher/literal/ByteRates.h"

namespace vizad {

std::uint32_t RarestPair(const std::string& folded) {
  VIZAD_DCHECK(folded.size() >= 2);
  std::uint32_t best = 0;
  double bestRate = 2;
  for (std::uint32_t i = 0; i + 1 < folded.size(); ++i) {
    const double rate = kByteRate[static_cast<unsigned char>(folded[i])] *
                        kByteRate[static_cast<unsigned char>(folded[i + 1])];
    if (rate < bestRate) {
      best = i;
      bestRate = rate;
    }
  }
  return best;
}

}  // namespace vizad
