// The pair scan's build: which pair of a literal's bytes the scan probes,
// from how often pairs occur in sampled lines and, before the sample is
// complete or among pairs seen equally often, from how often chat text
// holds each byte (kByteRate, ByteRates.h, the estimate the nibble scan's
// build prices its windows by). Only which pair is probed depends on it,
// never an answer.
//
// Example: `TIME OF DEATH IS ` before the sample is complete: of its pairs
// TI, IM, ME, `E `, ... the rates give OF the least product, O (5.9%)
// times F (1.7%), IM (5.5% times 1.9%) a little more, and every pair with
// a blank (16%) far more: OF is probed. Once the sample is complete the
// lines decide: in prose OF is one of the commonest pairs and IM far rarer,
// so IM is probed. Tested by tests/matcher/PairScanTest.cpp and, through the
// prefilter, by tests/matcher/EntryPrefilterTest.cpp.
#include "matcher/literal/PairScanBuild.h"

#include "matcher/Check.h"
#include "matcher/literal/ByteRates.h"

namespace vizad {

std::uint32_t RarestPair(const std::string& folded, const PairCounts& seen, bool learned) {
  VIZAD_DCHECK(folded.size() >= 2);
  std::uint32_t best = 0;
  unsigned bestSeen = ~0u;
  double bestRate = 2;
  for (std::uint32_t i = 0; i + 1 < folded.size(); ++i) {
    const auto first = static_cast<unsigned char>(folded[i]);
    const auto second = static_cast<unsigned char>(folded[i + 1]);
    const unsigned timesSeen = learned ? seen[PairSlot(first, second)] : 0u;
    const double rate = kByteRate[first] * kByteRate[second];
    if (timesSeen < bestSeen || (timesSeen == bestSeen && rate < bestRate)) {
      best = i;
      bestSeen = timesSeen;
      bestRate = rate;
    }
  }
  return best;
}

void CountPairs(PairCounts& seen, const char* line, std::size_t length) {
  for (std::size_t i = 0; i + 1 < length; ++i) {
    std::uint8_t& count = seen[PairSlot(static_cast<unsigned char>(line[i]),
                                        static_cast<unsigned char>(line[i + 1]))];
    if (count < 0xFF) ++count;
  }
}

}  // namespace vizad
