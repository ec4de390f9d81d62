// The indexed and the entry-filtered FeedLine against the plain walk: random
// pattern sets and lines, callbacks that register, clear and feed again
// (nested), the rebuild policy, and the limits at which a tree is walked node
// by node.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "matcher/Vizad.h"
#include "tests/matcher/MatcherTestSupport.h"
#include "tests/support/SplitMix64.h"

namespace vizad {
namespace {

using matcher_test::DescribeCall;

constexpr IndexPolicy kAlwaysIndexed = IndexPolicy::IndexAlways();
constexpr IndexPolicy kNeverIndexed = IndexPolicy::PlainWalkOnly();
// Every tree walked node by node, each behind the entry prefilter.
constexpr IndexPolicy kEntryFiltered{~std::size_t{0}, 0, true};

using Random = SplitMix64;

// What a callback does besides recording itself, chosen by its user word.
enum Action : std::uint32_t { kRecord, kRegister, kClear, kFeedAgain, kActionCount };

// One random case: patterns with their actions, and the lines fed.
struct Case {
  std::vector<std::string> patterns;
  std::vector<std::uint32_t> actions;
  std::vector<std::string> lines;
  std::vector<std::string> later;  // patterns that kRegister callbacks add, in turn
};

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

Case MakeCase(std::uint64_t seed, bool reentrant) {
  Random rng(seed);
  Case made;
  const std::size_t count = 1 + rng.Below(rng.Below(4) == 0 ? 120 : 25);
  for (std::size_t i = 0; i < count; ++i) {
    made.patterns.push_back(Pattern(rng));
    made.actions.push_back(reentrant && rng.Below(3) == 0
                               ? static_cast<std::uint32_t>(1 + rng.Below(kActionCount - 1))
                               : kRecord);
  }
  for (std::size_t i = 0; i < 40; ++i) made.later.push_back(Pattern(rng));
  for (std::size_t i = 0; i < 30; ++i) made.lines.push_back(Line(rng, made.patterns));
  return made;
}

// The state the callbacks of one run share.
struct PlayState {
  Vizad* matcher = nullptr;
  const Case* played = nullptr;
  std::string log;
  std::size_t nextLater = 0;   // next of Case::later to register
  std::size_t nextNested = 0;  // next line a kFeedAgain callback feeds
  int depth = 0;               // nesting of FeedLine
};
PlayState* gRun = nullptr;

void Act(std::uint32_t id, std::uint32_t user, CaptureValue* values) {
  PlayState& run = *gRun;
  run.log += ' ';
  run.log += DescribeCall(id, values);
  const Case& played = *run.played;
  switch (user) {
    case kRegister:
      if (run.nextLater < played.later.size()) {
        const std::string& pattern = played.later[run.nextLater++];
        run.log += "+" + std::to_string(run.matcher->RegisterEvent(pattern.c_str(), Act, kRecord));
      }
      break;
    case kClear:
      if (run.nextLater % 3 == 0) {  // now and then, so that lines still fire
        run.matcher->Clear();
        run.log += " clear";
      }
      ++run.nextLater;
      break;
    case kFeedAgain:
      if (run.depth < 3) {
        const std::string& line = played.lines[run.nextNested++ % played.lines.size()];
        ++run.depth;
        run.log += " [";
        run.matcher->FeedLine(line.c_str());
        run.log += " ]";
        --run.depth;
      }
      break;
    default:
      break;
  }
}

// Plays `played` on a fresh matcher under `policy`: every callback in order,
// each line's calls in brackets.
std::string Play(const Case& played, const IndexPolicy& policy, IndexCounters* counters = nullptr) {
  Vizad matcher('#');
  matcher.SetIndexPolicy(policy);
  PlayState run;
  run.matcher = &matcher;
  run.played = &played;
  gRun = &run;
  for (std::size_t i = 0; i < played.patterns.size(); ++i) {
    run.log +=
        std::to_string(matcher.RegisterEvent(played.patterns[i].c_str(), Act, played.actions[i])) +
        " ";
  }
  for (const std::string& line : played.lines) {
    run.log += "\n{";
    matcher.FeedLine(line.c_str());
    run.log += " }";
  }
  if (counters != nullptr) *counters = matcher.IndexStatistics();
  gRun = nullptr;
  return run.log;
}

// The seeds played: 1 to 3000 in ctest; VIZAD_INDEX_CASES=N and
// VIZAD_INDEX_FIRST_SEED=S play S to S + N - 1, for longer runs by hand.
std::uint64_t EnvNumber(const char* name, std::uint64_t otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : otherwise;
}
const std::uint64_t kFirstSeed = EnvNumber("VIZAD_INDEX_FIRST_SEED", 1);
const std::uint64_t kLastSeed = kFirstSeed + EnvNumber("VIZAD_INDEX_CASES", 3000) - 1;

TEST(IndexedFeedLine, GivesThePlainWalksCallbacksOnRandomPatternSets) {
  IndexCounters total{};
  for (std::uint64_t seed = kFirstSeed; seed <= kLastSeed; ++seed) {
    const Case played = MakeCase(seed, false);
    IndexCounters counters{};
    const std::string indexed = Play(played, kAlwaysIndexed, &counters);
    ASSERT_EQ(indexed, Play(played, kNeverIndexed)) << "seed " << seed;
    total.IndexedWalks += counters.IndexedWalks;
    total.Candidates += counters.Candidates;
  }
  // The comparison means something: the index walked the trees and found
  // candidates.
  EXPECT_GT(total.IndexedWalks, 10000u);
  EXPECT_GT(total.Candidates, 1000u);
}

TEST(IndexedFeedLine, GivesThePlainWalksCallbacksWhenCallbacksRegisterClearAndFeedAgain) {
  for (std::uint64_t seed = kFirstSeed; seed <= kLastSeed; ++seed) {
    const Case played = MakeCase(seed, true);
    const std::string plain = Play(played, kNeverIndexed);
    ASSERT_EQ(Play(played, kAlwaysIndexed), plain) << "seed " << seed;
    // Waiting for quiet lines leaves stale indexes in place: never used.
    ASSERT_EQ(Play(played, IndexPolicy{0, 2}), plain) << "seed " << seed;
  }
}

TEST(EntryFilteredFeedLine, GivesThePlainWalksCallbacksOnRandomPatternSets) {
  std::uint64_t skips = 0;
  for (std::uint64_t seed = kFirstSeed; seed <= kLastSeed; ++seed) {
    const Case played = MakeCase(seed, false);
    IndexCounters counters{};
    const std::string filtered = Play(played, kEntryFiltered, &counters);
    ASSERT_EQ(filtered, Play(played, kNeverIndexed)) << "seed " << seed;
    ASSERT_EQ(Play(played, IndexPolicy::Measured()), filtered) << "seed " << seed;
    skips += counters.EntrySkips;
  }
  // The comparison means something: the prefilter spared many walks.
  EXPECT_GT(skips, 10000u);
}

TEST(EntryFilteredFeedLine, GivesThePlainWalksCallbacksAfterLearningWhichPairsAreRare) {
  // The prefilter samples the first lines it checks and then probes each
  // literal by another pair: the lines three times over are past the sample.
  for (std::uint64_t seed = kFirstSeed; seed <= kFirstSeed + 999 && seed <= kLastSeed; ++seed) {
    Case played = MakeCase(seed, seed % 2 == 0);
    const std::vector<std::string> once = played.lines;
    for (int round = 0; round < 2; ++round) {
      played.lines.insert(played.lines.end(), once.begin(), once.end());
    }
    ASSERT_EQ(Play(played, kEntryFiltered), Play(played, kNeverIndexed)) << "seed " << seed;
  }
}

TEST(EntryFilteredFeedLine, GivesThePlainWalksCallbacksWhenCallbacksRegisterClearAndFeedAgain) {
  for (std::uint64_t seed = kFirstSeed; seed <= kLastSeed; ++seed) {
    const Case played = MakeCase(seed, true);
    const std::string plain = Play(played, kNeverIndexed);
    ASSERT_EQ(Play(played, kEntryFiltered), plain) << "seed " << seed;
    ASSERT_EQ(Play(played, IndexPolicy::Measured()), plain) << "seed " << seed;
  }
}

// A callback that registers one more pattern each time it runs.
void RegisterAnother(std::uint32_t, std::uint32_t, CaptureValue*) {
  static int next = 0;
  const std::string pattern = "#a#grow" + std::to_string(next++) + "#b#";
  gRun->matcher->RegisterEvent(pattern.c_str(), RegisterAnother, 0);
}

TEST(IndexedFeedLine, RebuildsNothingWhileACallbackRegistersOnEveryLine) {
  Vizad matcher('#');
  matcher.SetIndexPolicy(IndexPolicy{0, 4});
  PlayState run;
  run.matcher = &matcher;
  gRun = &run;
  for (int i = 0; i < 100; ++i)
    matcher.RegisterEvent(("#a#word" + std::to_string(i)).c_str(), matcher_test::Ignore, 0);
  matcher.RegisterEvent("#x#grow#y#", RegisterAnother, 0);
  for (int line = 0; line < 200; ++line) matcher.FeedLine("a line that grows the forest");
  EXPECT_EQ(matcher.IndexStatistics().Builds, 0u);
  EXPECT_EQ(matcher.IndexStatistics().PlainWalks, 200u);  // slot 0; slot 'A' is empty
  // Once the forest has stayed unchanged for four lines, the index is built
  // once and used from then on.
  for (int line = 0; line < 20; ++line) matcher.FeedLine("a quiet line");
  EXPECT_EQ(matcher.IndexStatistics().Builds, 1u);
  EXPECT_EQ(matcher.IndexStatistics().IndexedWalks, 16u);
  gRun = nullptr;
}

TEST(IndexedFeedLine, WalksATreeDeeperThanTheIndexNodeByNode) {
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "#c" + std::to_string(i % 2) + "#z";
  const std::string line(300, 'z');
  std::string plain;
  std::string indexed;
  for (const IndexPolicy& policy : {kNeverIndexed, kAlwaysIndexed}) {
    Vizad matcher('#');
    matcher.SetIndexPolicy(policy);
    PlayState run;
    run.matcher = &matcher;
    Case played;
    run.played = &played;
    gRun = &run;
    matcher.RegisterEvent(deep.c_str(), Act, kRecord);
    matcher.RegisterEvent("#c0#zz#c1#", Act, kRecord);
    matcher.FeedLine(line.c_str());
    (policy.MinEvents == 0 ? indexed : plain) = run.log;
    if (policy.MinEvents == 0) {
      EXPECT_EQ(matcher.IndexStatistics().IndexedWalks, 0u);
      EXPECT_EQ(matcher.IndexStatistics().PlainWalks, 1u);  // slot 'Z' is empty
    }
    gRun = nullptr;
  }
  EXPECT_EQ(indexed, plain);
  EXPECT_NE(plain.find("2("), std::string::npos);  // the shallow pattern fired
}

}  // namespace
}  // namespace vizad
