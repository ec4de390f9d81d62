// The entry prefilter in FeedLine: which trees it skips and which it always
// walks, that the callbacks stay those of the plain walk, and that a
// callback that changes the forest in the middle of a line gets the walk of
// the changed tree. (The random pattern sets against the plain walk are in
// IndexedFeedTest.cpp, with the other fast paths.)
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "matcher/Vizad.h"
#include "tests/matcher/MatcherTestSupport.h"

namespace vizad {
namespace {

using matcher_test::Log;
using matcher_test::Record;
using matcher_test::ResetLog;

// Every tree walked node by node, small trees behind the prefilter.
constexpr IndexPolicy kFiltered{IndexPolicy::Use::Never, 0, true};

const std::vector<std::string> kPlugin = {
    "#*#This makes #1# Death#*#",
    "Time of Death is #2#.",
    "#*#Your Anti-Camp flag has been set. It will release in two hours.#*#",
};

// The calls `line` gets from `patterns` under `policy`, and the tree walks
// the prefilter spared.
struct Fed {
  std::string calls;
  std::uint64_t skips;
};
Fed Feed(const std::vector<std::string>& patterns, const std::string& line,
         const IndexPolicy& policy) {
  Vizad matcher('#');
  matcher.SetIndexPolicy(policy);
  for (const std::string& pattern : patterns) matcher.RegisterEvent(pattern.c_str(), Record, 0);
  ResetLog();
  matcher.FeedLine(line.c_str());
  return Fed{Log(), matcher.IndexStatistics().EntrySkips};
}

std::vector<std::string> Numbered(const char* shape, int count) {
  std::vector<std::string> patterns;
  for (int i = 0; i < count; ++i) {
    std::string pattern = shape;
    pattern.replace(pattern.find('N'), 1, std::to_string(i));
    patterns.push_back(pattern);
  }
  return patterns;
}

TEST(EntryPrefilter, SkipsExactlyTheTreesWhoseEntryLiteralsTheLineLacks) {
  struct Case {
    const char* what;
    std::vector<std::string> patterns;
    std::string line;
    std::uint64_t skips;  // trees skipped
  };
  const Case cases[] = {
      {"chat noise: slot 0 skipped, no tree for 'B'", kPlugin, "Bob says hello to the raid", 1},
      {"a 'T' line without either tree's literals", kPlugin, "Time to go, says Bob", 2},
      {"the time of death: slot 0 skipped", kPlugin, "Time of Death is 12:00:01.", 1},
      {"a death count on a 'T' line: the 'T' tree skipped", kPlugin,
       "This makes 5 Deaths in all", 1},
      {"the literal in another case", kPlugin, "tHIS MAKES 5 dEATHS", 1},
      {"a literal cut at the line's end", {"#a#makes #b#"}, "it makes", 1},
      {"a literal at the line's very end", {"#a#makes#b#"}, "it makes", 0},
      {"two entry literals below one capture", {"#a#rides#b#", "#a#walks#b#"}, "he runs", 1},
      {"a capture with an event: always walked", {"#a#"}, "anything", 0},
      {"a root capture with an event beside another: always walked", {"#a#tail#b#", "#c#"},
       "no such word", 0},
      {"a root capture with an event and children: always walked", {"#a#", "#a#tail#b#"},
       "no such word", 0},
      {"a one-byte literal: always walked", {"#a#x#b#"}, "no such letter", 0},
      {"a blank shared below a capture: the literals after it probed",
       {"#a# tells #b#", "#a# says #b#"}, "he runs away", 1},
      {"a blank shared below a capture, a literal after it in the line",
       {"#a# tells #b#", "#a# says #b#"}, "he says hi", 0},
      {"a first byte shared: the first tree probed below it", {"Take #n#.", "This #n#."},
       "The end.", 1},
      {"one-byte literals and captures in turn", {"#a#-#b#-xx#c#", "#a#-#b#-yy#c#"}, "a-b-zz",
       1},
      {"one-byte literals and captures in turn, a literal below them in the line",
       {"#a#-#b#-xx#c#", "#a#-#b#-yy#c#"}, "a-b-yy", 0},
      {"a one-byte literal that ends a pattern: always walked", {"#a#!", "#a#!go#b#"},
       "no such word", 0},
      {"eight entry literals: probed", Numbered("#a#Nword#b#", 8), "no word here", 1},
      {"nine entry literals: always walked", Numbered("#a#Nword#b#", 9), "no word here", 0},
      {"Latin-1 letters keep their case", {"#a#caf\xC9#b#"}, "un caf\xE9 noir", 1},
  };
  for (const Case& c : cases) {
    const Fed filtered = Feed(c.patterns, c.line, kFiltered);
    EXPECT_EQ(filtered.skips, c.skips) << c.what;
    EXPECT_EQ(filtered.calls, Feed(c.patterns, c.line, IndexPolicy::PlainWalkOnly()).calls)
        << c.what;
    EXPECT_EQ(Feed(c.patterns, c.line, IndexPolicy::ByCost()).calls, filtered.calls) << c.what;
  }
}

TEST(EntryPrefilter, SkipsATreeWalkedThroughItsIndexToo) {
  // Numbered("#a#Nword#b#") patterns enter slot 0's tree only through
  // "...word": a line without it skips the index as it skips the walk.
  const std::vector<std::string> patterns = Numbered("#a#Nword#b#", 3);
  Vizad matcher('#');
  matcher.SetIndexPolicy(IndexPolicy{IndexPolicy::Use::Always, 0, true});  // indexed
  for (const std::string& pattern : patterns) matcher.RegisterEvent(pattern.c_str(), Record, 0);
  matcher.FeedLine("no such text here");
  EXPECT_EQ(matcher.IndexStatistics().EntrySkips, 1u);
  EXPECT_EQ(matcher.IndexStatistics().IndexedWalks, 0u);
  const std::string holding = "x " + patterns[1].substr(3, patterns[1].size() - 6) + " y";
  EXPECT_EQ(Feed(patterns, holding, IndexPolicy{IndexPolicy::Use::Always, 0, true}).calls,
            Feed(patterns, holding, IndexPolicy::PlainWalkOnly()).calls);
  matcher.FeedLine(holding.c_str());
  EXPECT_EQ(matcher.IndexStatistics().IndexedWalks, 1u);
}

TEST(EntryPrefilter, StopsProbingATreeWhoseLiteralsNearlyEveryLineHolds) {
  struct Case {
    const char* what;
    int holding;           // of every 16 lines, those that hold the literal
    bool probedAfterward;  // the tree is still skipped on lines without it
  };
  const Case cases[] = {
      {"every line holds it", 16, false},
      {"fifteen lines in sixteen hold it", 15, true},
  };
  for (const Case& c : cases) {
    std::string logs[2];
    std::uint64_t skipsLate = 0;
    for (const bool filtered : {false, true}) {
      Vizad matcher('#');
      matcher.SetIndexPolicy(filtered ? kFiltered : IndexPolicy::PlainWalkOnly());
      matcher.RegisterEvent("#a#wolf#b#", Record, 0);
      ResetLog();
      for (int line = 0; line < 400; ++line) {
        matcher.FeedLine(line % 16 < c.holding ? "a wolf howls" : "a fox barks");
      }
      const std::uint64_t skipsBefore = matcher.IndexStatistics().EntrySkips;
      for (int line = 0; line < 10; ++line) matcher.FeedLine("a fox barks");
      skipsLate = matcher.IndexStatistics().EntrySkips - skipsBefore;
      logs[filtered ? 1 : 0] = Log();
    }
    EXPECT_EQ(logs[1], logs[0]) << c.what;
    EXPECT_EQ(skipsLate, c.probedAfterward ? 10u : 0u) << c.what;
  }
}

// The matcher the callbacks below change.
Vizad* gMatcher = nullptr;

void RegisterInSlotZero(std::uint32_t id, std::uint32_t, CaptureValue* values) {
  Record(id, 0, values);
  gMatcher->RegisterEvent("#a#zebra#b#", Record, 0);
}

void ClearAll(std::uint32_t id, std::uint32_t, CaptureValue* values) {
  Record(id, 0, values);
  gMatcher->Clear();
}

void FeedAnother(std::uint32_t id, std::uint32_t, CaptureValue* values) {
  Record(id, 0, values);
  Log() += " [";
  gMatcher->FeedLine("Quite a lion");  // the same first tree, which it lacks
  Log() += " ]";
}

TEST(EntryPrefilter, WalksTheTreeACallbackChangedInTheMiddleOfTheLine) {
  struct Case {
    const char* what;
    EventCallback firstTree;  // the callback of the line's first tree
    std::vector<std::string> zeroTree;
    std::string line;
  };
  const Case cases[] = {
      {"slot 0 grown by a pattern the line satisfies", RegisterInSlotZero, {}, "Quiet zebra"},
      {"slot 0 grown next to one the line lacks", RegisterInSlotZero, {"#a#lion#b#"},
       "Quiet zebra"},
      {"the forest cleared", ClearAll, {"#a#zebra#b#"}, "Quiet zebra"},
      {"a line fed in between", FeedAnother, {"#a#lion#b#", "#a#zebra#b#"}, "Quiet zebra"},
  };
  for (const Case& c : cases) {
    std::string logs[2];
    for (const bool filtered : {false, true}) {
      Vizad matcher('#');
      gMatcher = &matcher;
      matcher.SetIndexPolicy(filtered ? kFiltered : IndexPolicy::PlainWalkOnly());
      matcher.RegisterEvent("Quiet #x#", c.firstTree, 0);
      for (const std::string& pattern : c.zeroTree) matcher.RegisterEvent(pattern.c_str(), Record, 0);
      ResetLog();
      matcher.FeedLine(c.line.c_str());
      matcher.FeedLine(c.line.c_str());
      logs[filtered ? 1 : 0] = Log();
      gMatcher = nullptr;
    }
    EXPECT_EQ(logs[1], logs[0]) << c.what;
    EXPECT_NE(logs[0].find('('), std::string::npos) << c.what;
  }
}

}  // namespace
}  // namespace vizad
