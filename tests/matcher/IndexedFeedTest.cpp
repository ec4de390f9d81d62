// The indexed and the entry-filtered FeedLine against the plain walk: random
// pattern sets and lines, callbacks that register, clear and feed again
// (nested), the rebuild policy, and the limits at which a tree is walked node
// by node.
#include <gtest/gtest.h>

#include <array>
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
constexpr IndexPolicy kByCost = IndexPolicy::ByCost();
// Every tree walked node by node, each behind the entry prefilter.
constexpr IndexPolicy kEntryFiltered{IndexPolicy::Use::Never, 0, true};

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

// The method of every tree of a matcher, by slot.
using Methods = std::array<WalkMethod, 256>;

// Plays `played` on a fresh matcher under `policy`: every callback in order,
// each line's calls in brackets. The counters and the trees' methods at the
// end go to `counters` and `methods` when given.
std::string Play(const Case& played, const IndexPolicy& policy, IndexCounters* counters = nullptr,
                 Methods* methods = nullptr) {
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
  if (methods != nullptr) {
    for (unsigned slot = 0; slot < 256; ++slot) (*methods)[slot] = matcher.TreeMethod(slot);
  }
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
    const std::string plain = Play(played, kNeverIndexed);
    ASSERT_EQ(indexed, plain) << "seed " << seed;
    ASSERT_EQ(Play(played, kByCost), plain) << "seed " << seed;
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
    ASSERT_EQ(Play(played, kByCost), plain) << "seed " << seed;
    // Waiting for quiet lines leaves stale indexes in place: never used.
    ASSERT_EQ(Play(played, IndexPolicy{IndexPolicy::Use::Always, 2}), plain) << "seed " << seed;
  }
}

// Pattern sets of the shapes that game messages take, and lines from the
// same templates: numbered families inside longer literals, hundreds of
// patterns sharing an anchored head or tail, literals of 1 to 3 bytes,
// several captures, Latin-1 bytes. Enough lines that the cost model's trial
// of each busy tree ends and its choice is used.
std::string Word(Random& rng) {
  static const char* const kWords[] = {"sword", "Dagger", "cloak", "caf\xE9", "\xC9t\xE9",
                                       "rusty", "gnoll",  "a",     "of",      "the"};
  return kWords[rng.Below(10)];
}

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

Case MakeShapedCase(std::uint64_t seed) {
  Random rng(seed);
  Case made;
  const std::size_t count = 2 + rng.Below(rng.Below(3) == 0 ? 400 : 60);
  const std::size_t numbers = 1 + rng.Below(count);
  for (std::size_t i = 0; i < count; ++i) {
    made.patterns.push_back(Fill(rng, rng.Below(6), false, rng.Below(numbers)));
    made.actions.push_back(kRecord);
  }
  for (std::size_t i = 0; i < 200; ++i) {
    made.lines.push_back(rng.Below(5) == 0 ? Text(rng, 30)
                                           : Fill(rng, rng.Below(6), true, rng.Below(numbers + 3)));
  }
  return made;
}

TEST(IndexedFeedLine, GivesThePlainWalksCallbacksOnSetsOfGameMessageShapes) {
  std::size_t indexedTrees = 0;
  std::size_t plainTrees = 0;
  const std::uint64_t cases = std::max<std::uint64_t>(1, (kLastSeed - kFirstSeed + 1) / 10);
  for (std::uint64_t seed = kFirstSeed; seed < kFirstSeed + cases; ++seed) {
    const Case played = MakeShapedCase(seed);
    const std::string plain = Play(played, kNeverIndexed);
    ASSERT_EQ(Play(played, kAlwaysIndexed), plain) << "seed " << seed;
    Methods methods{};
    ASSERT_EQ(Play(played, kByCost, nullptr, &methods), plain) << "seed " << seed;
    for (const WalkMethod method : methods) {
      indexedTrees += method == WalkMethod::EventIndex ? 1 : 0;
      plainTrees += method == WalkMethod::PlainWalk ? 1 : 0;
    }
  }
  // The cost model chose both ways, so both were compared.
  EXPECT_GT(indexedTrees, cases / 4);
  EXPECT_GT(plainTrees, cases / 4);
}

// Feeds `lines` lines made by `line(i)` to `matcher`.
template <typename MakeLine>
void FeedLines(Vizad& matcher, int lines, MakeLine&& line) {
  for (int i = 0; i < lines; ++i) matcher.FeedLine(line(i).c_str());
}

TEST(IndexedFeedLine, ConsidersOnlyThePatternWhoseOwnRunALineHoldsNotAllThatShareItsTail) {
  // 300 patterns share the tail "'s corpse." and the head "looted a ": a
  // line holding both considers the one pattern whose item it names.
  Vizad matcher('#');
  matcher.SetIndexPolicy(kAlwaysIndexed);
  for (int i = 0; i < 300; ++i) {
    const std::string pattern = "#*#looted a relic " + std::to_string(i) + " from #who#'s corpse.";
    matcher.RegisterEvent(pattern.c_str(), matcher_test::Ignore, 0);
  }
  FeedLines(matcher, 100, [](int i) {
    return "Orlaith looted a relic " + std::to_string(i) + " from a gnoll's corpse.";
  });
  const IndexCounters& counters = matcher.IndexStatistics();
  EXPECT_EQ(counters.Candidates, 100u);
  EXPECT_LE(counters.Considered, 200u);  // not 300 a line
  EXPECT_LE(counters.FragmentMatches, 300u);
}

TEST(IndexedFeedLine, ConsidersPatternsOfShortRunsOnlyOnLinesThatHoldTheirKeys) {
  // Patterns of captures and punctuation have no run of four bytes; each is
  // keyed on a short run: "!" or "]!" at the end, ">>" or "%" anywhere.
  Vizad matcher('#');
  matcher.SetIndexPolicy(kAlwaysIndexed);
  const char* const patterns[] = {"#who#: #n#!", "#who#>>#n#", "#who#, #n#%", "#a# [#b#]!",
                                  "#who# - #n#?"};
  for (const char* pattern : patterns) matcher.RegisterEvent(pattern, matcher_test::Ignore, 0);
  FeedLines(matcher, 100, [](int i) { return "plain chat line number " + std::to_string(i); });
  EXPECT_EQ(matcher.IndexStatistics().Considered, 0u);
  FeedLines(matcher, 1, [](int) { return std::string("Orlaith: 5!"); });
  EXPECT_EQ(matcher.IndexStatistics().Candidates, 1u);
  EXPECT_LE(matcher.IndexStatistics().Considered, 2u);  // "#who#: #n#!", and "]!" is not held
}

TEST(IndexedFeedLine, ByCostWalksEachTreeTheWayItsFirstLinesFoundCheaper) {
  struct MethodCase {
    const char* Name;
    std::vector<std::string> Patterns;
    unsigned Slot;        // the tree asked about
    WalkMethod Expected;  // its method once the trial is over
  };
  // 300 floating patterns the lines never hold, beginning with every
  // letter: the walk searches 26 entry literals a line and more below them.
  std::vector<std::string> many;
  for (int i = 0; i < 300; ++i) {
    const std::string name = {static_cast<char>('a' + i % 26), static_cast<char>('a' + i / 26 % 26),
                              static_cast<char>('a' + i / 7 % 26)};
    many.push_back("#*#" + name + " sighs deeply#*#");
  }
  const MethodCase cases[] = {
      {"many floating patterns, lines holding none: the index skips them all", many, 0,
       WalkMethod::EventIndex},
      {"two short patterns: the walk tries three literals, less than a scan costs, at once",
       {"#a#xy#b#", "#a#xz#b#"},
       0,
       WalkMethod::PlainWalk},
      {"one pattern: walked at once, never indexed", {"#*#rare word#*#"}, 0, WalkMethod::PlainWalk},
  };
  for (const MethodCase& test : cases) {
    Vizad matcher('#');
    for (const std::string& pattern : test.Patterns) {
      matcher.RegisterEvent(pattern.c_str(), matcher_test::Ignore, 0);
    }
    auto line = [](int i) { return "an ordinary line of chat number " + std::to_string(i); };
    FeedLines(matcher, 10, line);
    // Still learning: the plain walk is what the tree is said to take.
    EXPECT_EQ(matcher.TreeMethod(test.Slot), WalkMethod::PlainWalk) << test.Name;
    FeedLines(matcher, 200, line);
    EXPECT_EQ(matcher.TreeMethod(test.Slot), test.Expected) << test.Name;
    EXPECT_EQ(matcher.TreeMethod('Q'), WalkMethod::Empty) << test.Name;
    // The policies that force a method say so.
    matcher.SetIndexPolicy(kNeverIndexed);
    EXPECT_EQ(matcher.TreeMethod(test.Slot), WalkMethod::PlainWalk) << test.Name;
    matcher.SetIndexPolicy(kAlwaysIndexed);
    matcher.FeedLine("one more line");
    EXPECT_EQ(matcher.TreeMethod(test.Slot), WalkMethod::EventIndex) << test.Name;
  }
}

TEST(IndexedFeedLine, ByCostKeepsNoIndexForTreesGivenThePlainWalk) {
  struct KeptCase {
    const char* Name;
    std::vector<std::string> Patterns;
    std::uint64_t Builds;  // indexes built for slot 0
  };
  const KeptCase cases[] = {
      {"a tree whose whole walk costs less than an indexed walk: never built",
       {"#a#xy#b#", "#a#xz#b#"},
       0},
      {"a tree whose lines hold none of its first literal: built, tried, dropped",
       {"#a#xy1#b#", "#a#xy2#b#", "#a#xy3#b#"},
       1},
  };
  for (const KeptCase& test : cases) {
    Vizad matcher('#');
    // The cost model alone: the entry prefilter would spare every walk here.
    matcher.SetIndexPolicy(IndexPolicy{IndexPolicy::Use::ByCost, 2, false});
    for (const std::string& pattern : test.Patterns) {
      matcher.RegisterEvent(pattern.c_str(), matcher_test::Ignore, 0);
    }
    for (int i = 0; i < 200; ++i) matcher.FeedLine("an ordinary line of chat");
    ASSERT_EQ(matcher.TreeMethod(0), WalkMethod::PlainWalk) << test.Name;
    const std::size_t bytes = matcher.IndexBytes();
    // Walked node by node, or spared by the entry prefilter in front of it.
    auto unindexed = [&matcher] {
      return matcher.IndexStatistics().PlainWalks + matcher.IndexStatistics().EntrySkips;
    };
    const std::uint64_t plainWalks = unindexed();
    for (int i = 0; i < 100; ++i) matcher.FeedLine("an ordinary line of chat");
    EXPECT_EQ(unindexed(), plainWalks + 100) << test.Name;
    EXPECT_EQ(matcher.IndexStatistics().Builds, test.Builds) << test.Name;
    EXPECT_LE(bytes, 4096u) << test.Name;  // the slots' table at most
    matcher.Clear();
    EXPECT_EQ(matcher.IndexBytes(), 0u) << test.Name;
  }
}

TEST(IndexedFeedLine, HoldsMemoryForTheTreesAndTablesInUseOnly) {
  struct MemoryCase {
    const char* Name;
    std::vector<std::string> Patterns;
    std::size_t Trees;  // trees the line "Time flies" indexes
  };
  const MemoryCase cases[] = {
      {"one tree of one pattern", {"#a#hello world#b#"}, 1},
      {"the plug-in's patterns",
       {"#*#This makes #1# Death#*#", "Time of Death is #2#.",
        "#*#Your Anti-Camp flag has been set. It will release in two hours.#*#"},
       2},
      {"a tree of one key and one of two",
       {"#a#hello world#b#", "Time of Death is #t#.", "Time to go #t#"},
       2},
  };
  for (const MemoryCase& test : cases) {
    Vizad matcher('#');
    matcher.SetIndexPolicy(IndexPolicy::IndexAlways());
    for (const std::string& pattern : test.Patterns) {
      matcher.RegisterEvent(pattern.c_str(), matcher_test::Ignore, 0);
    }
    matcher.FeedLine("Time flies");
    ASSERT_EQ(matcher.IndexStatistics().Builds, test.Trees) << test.Name;
    // A small tree's index is its few keys and tables: no room for every
    // slot (2 KB) nor for every kind of table (1.5 KB an index).
    EXPECT_LT(matcher.IndexBytes(), 1536 * test.Trees) << test.Name;
  }
}

// A callback that feeds 100 lines from inside the walk that called it.
void FeedAHundredLines(std::uint32_t, std::uint32_t, CaptureValue*) {
  for (int i = 0; i < 100; ++i) gRun->matcher->FeedLine("an ordinary line of chat");
}

TEST(IndexedFeedLine, ByCostSurvivesATrialDecidedByLinesFedFromACallbackOfTheTrialWalk) {
  // The outer trial walk's callback feeds enough lines for the cost model
  // to decide, which drops the index; the outer walk must not count its
  // work into the dropped index (the asan build catches that).
  Vizad matcher('#');
  PlayState run;
  run.matcher = &matcher;
  gRun = &run;
  matcher.RegisterEvent("#a#xy1#b#", FeedAHundredLines, 0);
  matcher.RegisterEvent("#a#xy2#b#", matcher_test::Ignore, 0);
  matcher.RegisterEvent("#a#xy3#b#", matcher_test::Ignore, 0);
  matcher.FeedLine("quiet");
  matcher.FeedLine("quiet");
  matcher.FeedLine("1xy12");  // builds the index; its first trial walk calls back
  EXPECT_EQ(matcher.TreeMethod(0), WalkMethod::PlainWalk);
  EXPECT_EQ(matcher.IndexStatistics().Builds, 1u);
  matcher.FeedLine("1xy22");
  gRun = nullptr;
}


TEST(EntryFilteredFeedLine, GivesThePlainWalksCallbacksOnRandomPatternSets) {
  std::uint64_t skips = 0;
  for (std::uint64_t seed = kFirstSeed; seed <= kLastSeed; ++seed) {
    const Case played = MakeCase(seed, false);
    IndexCounters counters{};
    const std::string filtered = Play(played, kEntryFiltered, &counters);
    ASSERT_EQ(filtered, Play(played, kNeverIndexed)) << "seed " << seed;
    ASSERT_EQ(Play(played, IndexPolicy::ByCost()), filtered) << "seed " << seed;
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
    ASSERT_EQ(Play(played, IndexPolicy::ByCost()), plain) << "seed " << seed;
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
  matcher.SetIndexPolicy(IndexPolicy{IndexPolicy::Use::Always, 4});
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
    (policy.Method == IndexPolicy::Use::Always ? indexed : plain) = run.log;
    if (policy.Method == IndexPolicy::Use::Always) {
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
