// The pair scan's build: which pair of a literal's bytes the scan probes,
// from how often pairs occur in sampled lines and, before the sample is
// complete, from how common each byte is in English chat text. Only which
// pair is probed depends on it, never an answer. Tested by
// tests/matcher/PairScanTest.cpp and, through the prefilter, by
// tests/matcher/EntryPrefilterTest.cpp.
#include "matcher/literal/PairScanBuild.h"

namespace vizad {
namespace {

// How common a folded byte is in English chat text, roughly: letters by their
// share of English prose in tenths of a percent, the blank above them all.
// Only which pair of a literal is probed depends on it, never a result.
constexpr std::array<unsigned char, 256> kCommonness = [] {
  std::array<unsigned char, 256> table{};
  for (unsigned b = 0; b < 256; ++b) table[b] = b < 128 ? 3 : 1;
  for (unsigned b = '0'; b <= '9'; ++b) table[b] = 5;
  table[' '] = 180;
  table['.'] = 10;
  table[','] = 10;
  const char* const letters = "ETAOINSHRDLCUMWFGYPBVKJXQZ";
  const unsigned char shares[] = {127, 91, 82, 75, 70, 67, 63, 61, 60, 43, 40, 28, 28,
                                  24,  24, 22, 20, 20, 19, 15, 10, 8,  2,  2,  1,  1};
  for (unsigned i = 0; i < 26; ++i) table[static_cast<unsigned char>(letters[i])] = shares[i];
  return table;
}();

}  // namespace

// The offset of the pair of `folded` least likely to occur in text: the one
// seen least often in the sampled lines (`seen`, when `learned`: the sample
// is complete), then the one of the rarest bytes; the first of equally rare
// ones. `folded` has at least 2 bytes.
std::uint32_t RarestPair(const std::string& folded, const PairCounts& seen, bool learned) {
  std::uint32_t best = 0;
  std::uint64_t bestScore = ~std::uint64_t{0};
  for (std::uint32_t i = 0; i + 1 < folded.size(); ++i) {
    const auto first = static_cast<unsigned char>(folded[i]);
    const auto second = static_cast<unsigned char>(folded[i + 1]);
    const std::uint64_t score = (learned ? std::uint64_t{seen[PairSlot(first, second)]} << 32 : 0) |
                                (std::uint64_t{kCommonness[first]} * kCommonness[second]);
    if (score < bestScore) {
      best = i;
      bestScore = score;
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
