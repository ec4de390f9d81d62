// Pattern sets for the scaling benchmark, made from the licence words.
#include "bench/ScalePatterns.h"

#include "bench/Corpus.h"

// Builds a repeatable list of matcher patterns: these three first, then shapes filled with words
// drawn from a seeded generator. The list's current length picks the next shape, so the mix stays
// even as the count grows.
const char* const kPluginPatterns[3] = {
    "#*#This makes #1# Death#*#",
    "Time of Death is #2#.",
    "#*#Your Anti-Camp flag has been set. It will release in two hours.#*#",
};

namespace {

const char* const kSharedBeginnings[] = {"Your ", "You have ", "The ", "This ", "Time "};

}  // namespace

std::vector<std::string> ScalePatterns(std::size_t count, std::uint64_t seed) {
  const std::vector<std::string>& words = LicenceWords();
  Random rng(seed);
  auto word = [&] { return words[rng.Below(words.size())]; };
  std::vector<std::string> patterns(kPluginPatterns, kPluginPatterns + 3);
  while (patterns.size() < count) {
    // Starts at length 3, so the first added pattern takes the default shape, and lengths 4, 5 and
    // 6 take cases 0, 1 and 2.
    switch (patterns.size() % 4) {
      case 0:
        patterns.push_back("#*#" + word() + " " + word() + " #n# " + word() + "#*#");
        break;
      case 1:
        patterns.push_back("#*#" + word() + " " + word() + "#*#");
        break;
      case 2:
        patterns.push_back(kSharedBeginnings[rng.Below(std::size(kSharedBeginnings))] + word() +
                           " " + word() + " #n#.");
        break;
      default: {
        std::string first = word();
        // Flips the case bit, 'd' (0x64) to 'D' (0x44), so the word must start with a lower-case
        // ASCII letter.
        first[0] = static_cast<char>(first[0] ^ 0x20);  // a capital
        patterns.push_back(first + " " + word() + " #n#.");
      }
    }
  }
  // Matters only for a count below 3, where it cuts the fixed patterns.
  patterns.resize(count);
  return patterns;
}
