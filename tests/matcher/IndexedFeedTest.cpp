// The event index in FeedLine: which patterns a line considers, the cost
// model's choice of method per tree, the memory the indexes hold, the
// rebuild policy, and the limits at which a tree is walked node by node.
// (Its callbacks against the plain walk's on random pattern sets are
// checked by DifferentialFeedTest.cpp, with every other way of feeding.)
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "matcher/Vizad.h"
#include "tests/matcher/FeedPlayer.h"
#include "tests/matcher/MatcherTestSupport.h"

namespace vizad {
namespace {

constexpr IndexPolicy kAlwaysIndexed = IndexPolicy::IndexAlways();
constexpr IndexPolicy kNeverIndexed = IndexPolicy::PlainWalkOnly();

Vizad* gMatcher = nullptr;  // the matcher the callbacks below feed or grow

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
  // Small trees whose lines hold none of their literals: whether the cost
  // model gives one the plain walk before building its index or after
  // trying it, the tree keeps no index and none is built again.
  struct KeptCase {
    const char* Name;
    std::vector<std::string> Patterns;
  };
  const KeptCase cases[] = {
      {"two short patterns", {"#a#xy#b#", "#a#xz#b#"}},
      {"three patterns sharing their first literal", {"#a#xy1#b#", "#a#xy2#b#", "#a#xy3#b#"}},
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
    const std::uint64_t builds = matcher.IndexStatistics().Builds;
    // Walked node by node, or spared by the entry prefilter in front of it.
    auto unindexed = [&matcher] {
      return matcher.IndexStatistics().PlainWalks + matcher.IndexStatistics().EntrySkips;
    };
    const std::uint64_t plainWalks = unindexed();
    for (int i = 0; i < 100; ++i) matcher.FeedLine("an ordinary line of chat");
    EXPECT_EQ(unindexed(), plainWalks + 100) << test.Name;
    EXPECT_LE(builds, 1u) << test.Name;  // for the trial at most
    EXPECT_EQ(matcher.IndexStatistics().Builds, builds) << test.Name;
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
  for (int i = 0; i < 100; ++i) gMatcher->FeedLine("an ordinary line of chat");
}

TEST(IndexedFeedLine, ByCostSurvivesATrialDecidedByLinesFedFromACallbackOfTheTrialWalk) {
  // The outer trial walk's callback feeds enough lines for the cost model
  // to decide, which drops the index; the outer walk must not count its
  // work into the dropped index (the asan build catches that).
  Vizad matcher('#');
  gMatcher = &matcher;
  matcher.RegisterEvent("#a#xy1#b#", FeedAHundredLines, 0);
  matcher.RegisterEvent("#a#xy2#b#", matcher_test::Ignore, 0);
  matcher.RegisterEvent("#a#xy3#b#", matcher_test::Ignore, 0);
  matcher.FeedLine("quiet");
  matcher.FeedLine("quiet");
  matcher.FeedLine("1xy12");  // builds the index; its first trial walk calls back
  EXPECT_EQ(matcher.TreeMethod(0), WalkMethod::PlainWalk);
  EXPECT_EQ(matcher.IndexStatistics().Builds, 1u);
  matcher.FeedLine("1xy22");
  gMatcher = nullptr;
}

// A callback that registers one more pattern each time it runs.
void RegisterAnother(std::uint32_t, std::uint32_t, CaptureValue*) {
  static int next = 0;
  const std::string pattern = "#a#grow" + std::to_string(next++) + "#b#";
  gMatcher->RegisterEvent(pattern.c_str(), RegisterAnother, 0);
}

TEST(IndexedFeedLine, RebuildsNothingWhileACallbackRegistersOnEveryLine) {
  Vizad matcher('#');
  matcher.SetIndexPolicy(IndexPolicy{IndexPolicy::Use::Always, 4});
  gMatcher = &matcher;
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
  gMatcher = nullptr;
}

TEST(IndexedFeedLine, WalksATreeDeeperThanTheIndexNodeByNode) {
  matcher_test::FeedCase deep;
  deep.Name = "a path of 600 nodes";
  deep.Patterns.emplace_back();
  for (int i = 0; i < 300; ++i) deep.Patterns[0] += "#c" + std::to_string(i % 2) + "#z";
  deep.Patterns.emplace_back("#c0#zz#c1#");
  deep.Lines = {std::string(300, 'z')};
  const matcher_test::Played plain = matcher_test::Play(deep, kNeverIndexed);
  const matcher_test::Played indexed = matcher_test::Play(deep, kAlwaysIndexed);
  EXPECT_EQ(indexed.Counters.IndexedWalks, 0u);
  EXPECT_EQ(indexed.Counters.PlainWalks, 1u);  // slot 'Z' is empty
  EXPECT_EQ(matcher_test::FirstDifference(deep, plain, indexed), "");
  EXPECT_NE(plain.Calls[0].find("2("), std::string::npos);  // the shallow pattern fired
}

}  // namespace
}  // namespace vizad
