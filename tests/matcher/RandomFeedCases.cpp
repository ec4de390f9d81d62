// The random feed cases: texts, patterns and lines drawn from SplitMix64.
#include "tests/matcher/RandomFeedCases.h"

#include <string>
#include <vector>

#include "tests/support/SplitMix64.h"

namespace vizad::matcher_test {
namespace {

using Random = SplitMix64;

// Small alphabets, so that texts share beginnings, differ in case and recur
// in the lines; long runs too, so that the index has keys of four bytes.
std::string Text(Random& rng, std::size_t maxLength) {
  static const char kBytes[] = {'a', 'b', 'A', 'B', ' ', 'x', '\'', '.', '\xE9', '\xC9'};
  std::string text;
  const std::size_t length = 1 + rng.Below(maxLength);
  for (std::size_t i = 0; i < length; ++i) text += kBytes[rng.Below(sizeof kBytes)];
  return text;
}

std::string Pattern(Random& rng) {
  std::string pattern;
  const std::size_t segments = 1 + rng.Below(5);
  bool capture = rng.Below(2) == 0;
  for (std::size_t i = 0; i < segments; ++i, capture = !capture) {
    if (capture) {
      pattern += '#';
      pattern += static_cast<char>('p' + rng.Below(4));
      pattern += '#';
    } else {
      pattern += Text(rng, rng.Below(3) == 0 ? 12 : 5);
    }
  }
  return pattern;
}

// A line made of the literal texts of one or two patterns with random text
// around and between them, or plain random text.
std::string Line(Random& rng, const std::vector<std::string>& patterns) {
  std::string line;
  const std::size_t parts = rng.Below(4) == 0 ? 0 : 1 + rng.Below(2);
  for (std::size_t p = 0; p < parts && !patterns.empty(); ++p) {
    const std::string& pattern = patterns[rng.Below(patterns.size())];
    bool inCapture = false;
    for (const char c : pattern) {
      if (c == '#') {
        inCapture = !inCapture;
        if (inCapture && rng.Below(2) == 0) line += Text(rng, 4);
        continue;
      }
      if (!inCapture) line += rng.Below(8) == 0 ? static_cast<char>(c ^ 0x20) : c;
    }
    if (rng.Below(3) == 0) line += Text(rng, 3);
  }
  if (line.empty() || rng.Below(4) == 0) line += Text(rng, 20);
  return line;
}

std::string Word(Random& rng) {
  static const char* const kWords[] = {"sword", "Dagger", "cloak", "caf\xE9", "\xC9t\xE9",
                                       "rusty", "gnoll",  "a",     "of",      "the"};
  return kWords[rng.Below(10)];
}

// A pattern (`line` false) or a line of template `shape` with number `n`.
std::string Fill(Random& rng, std::size_t shape, bool line, std::size_t n) {
  const std::string number = std::to_string(n);
  const std::string who = line ? Word(rng) + " " + Word(rng) : "#who#";
  const std::string any = line ? (rng.Below(2) == 0 ? "" : Word(rng) + " ") : "#*#";
  switch (shape) {
    case 0:  // a numbered family inside a longer literal, sharing the tail
      return any + "looted a " + Word(rng) + number + " from " + who + "'s corpse.";
    case 1:  // a whole-line family sharing its head
      return "Your skill has increased to " + number + ".";
    case 2:  // sharing the head, a number in the middle, a floating end
      return "You receive " + number + " platinum" + (line ? " " + Word(rng) : "#*#");
    case 3:  // literals of one to three bytes between captures
      return line ? Word(rng) + number.substr(0, 1 + n % 3) + Word(rng)
                  : "#a#" + number.substr(0, 1 + n % 3) + "#b#";
    case 4:  // several captures
      return line ? Word(rng) + " hits " + Word(rng) + " for " + number + " of " + Word(rng)
                  : "#who# hits #what# for " + number + " of #kind#";
    default:  // a floating pair of words with a number
      return any + Word(rng) + " " + number + " " + Word(rng) + (line ? "" : "#*#");
  }
}

}  // namespace

FeedCase MakeRandomCase(std::uint64_t seed, bool reentrant) {
  Random rng(seed);
  FeedCase made;
  made.Name = "seed " + std::to_string(seed);
  const std::size_t count = 1 + rng.Below(rng.Below(4) == 0 ? 120 : 25);
  for (std::size_t i = 0; i < count; ++i) {
    made.Patterns.push_back(Pattern(rng));
    made.Actions.push_back(reentrant && rng.Below(3) == 0
                               ? static_cast<std::uint32_t>(1 + rng.Below(kFeedActionCount - 1))
                               : kRecord);
  }
  for (std::size_t i = 0; i < 40; ++i) made.Later.push_back(Pattern(rng));
  for (std::size_t i = 0; i < 30; ++i) made.Lines.push_back(Line(rng, made.Patterns));
  return made;
}

FeedCase MakeGameMessageCase(std::uint64_t seed) {
  Random rng(seed);
  FeedCase made;
  made.Name = "seed " + std::to_string(seed);
  const std::size_t count = 2 + rng.Below(rng.Below(3) == 0 ? 400 : 60);
  const std::size_t numbers = 1 + rng.Below(count);
  for (std::size_t i = 0; i < count; ++i) {
    made.Patterns.push_back(Fill(rng, rng.Below(6), false, rng.Below(numbers)));
  }
  for (std::size_t i = 0; i < 200; ++i) {
    made.Lines.push_back(rng.Below(5) == 0 ? Text(rng, 30)
                                           : Fill(rng, rng.Below(6), true, rng.Below(numbers + 3)));
  }
  return made;
}

}  // namespace vizad::matcher_test
