// The entry prefilter in FeedLine: which trees it skips and which it always
// walks, that the callbacks stay those of the plain walk, and that a
// callback that changes the forest in the middle of a line gets the walk of
// the changed tree. (The random pattern sets against the plain walk are in
// DifferentialFeedTest.cpp, with the other fast paths.)
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "matcher/Vizad.h"
#include "tests/matcher/FeedPlayer.h"
#include "tests/matcher/MatcherTestSupport.h"

namespace vizad {
namespace {

using matcher_test::Record;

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
  const matcher_test::Played played =
      matcher_test::Play(matcher_test::FeedCase{"", patterns, {}, {line}, {}, {}}, policy);
  return Fed{played.Calls[0], played.Counters.EntrySkips};
}

// Checks that every way of feeding gives `fed` the calls of the plain walk.
void ExpectEveryPolicyAgrees(const matcher_test::FeedCase& fed) {
  const matcher_test::Played plain =
      matcher_test::Play(fed, matcher_test::ReferencePolicy().Policy);
  for (const matcher_test::FeedPolicy& policy : matcher_test::EveryFeedPolicy()) {
    EXPECT_EQ(matcher_test::FirstDifference(fed, plain, matcher_test::Play(fed, policy.Policy)), "")
        << fed.Name << " under " << policy.Name;
  }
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
      {"a death count on a 'T' line: the 'T' tree skipped", kPlugin, "This makes 5 Deaths in all",
       1},
      {"the literal in another case", kPlugin, "tHIS MAKES 5 dEATHS", 1},
      {"a literal cut at the line's end", {"#a#makes #b#"}, "it makes", 1},
      {"a literal at the line's very end", {"#a#makes#b#"}, "it makes", 0},
      {"two entry literals below one capture", {"#a#rides#b#", "#a#walks#b#"}, "he runs", 1},
      {"a capture with an event: always walked", {"#a#"}, "anything", 0},
      {"a root capture with an event beside another: always walked",
       {"#a#tail#b#", "#c#"},
       "no such word",
       0},
      {"a root capture with an event and children: always walked",
       {"#a#", "#a#tail#b#"},
       "no such word",
       0},
      {"a one-byte literal: always walked", {"#a#x#b#"}, "no such letter", 0},
      {"a blank shared below a capture: the literals after it probed",
       {"#a# tells #b#", "#a# says #b#"},
       "he runs away",
       1},
      {"a blank shared below a capture, a literal after it in the line",
       {"#a# tells #b#", "#a# says #b#"},
       "he says hi",
       0},
      {"a first byte shared: the first tree probed below it",
       {"Take #n#.", "This #n#."},
       "The end.",
       1},
      {"a first byte shared, a literal of the first tree later in the line: skipped",
       {"Take #n#.", "This #n#."},
       "The end. This one.",
       1},
      {"a first byte shared, the line begun by one of its literals",
       {"Take #n#.", "This #n#."},
       "this one.",
       0},
      {"the time of death later in a 'T' line: the 'T' tree skipped", kPlugin,
       "Told: Time of Death is 12:00:01.", 2},
      {"a literal of the first tree that begins the line in another case",
       {"Time of Death is #2#."},
       "tIME OF dEATH IS 5.",
       0},
      {"a line shorter than the literal that would begin it",
       {"Time of Death is #2#."},
       "Time of",
       1},
      {"a first tree entered below a capture and at its start: the capture's literal in the line",
       {"G#a#home#b#", "Gone #c#"},
       "Get home now",
       0},
      {"a first tree entered below a capture and at its start: neither",
       {"G#a#home#b#", "Gone #c#"},
       "Get out",
       1},
      {"a first tree entered below a capture and at its start: begun by the literal",
       {"G#a#home#b#", "Gone #c#"},
       "gone away",
       0},
      {"a first tree's literal below its first byte, later in the line: skipped",
       {"G#a#home#b#", "Gone #c#"},
       "Get a Gone away",
       1},
      {"one-byte literals and captures in turn", {"#a#-#b#-xx#c#", "#a#-#b#-yy#c#"}, "a-b-zz", 1},
      {"one-byte literals and captures in turn, a literal below them in the line",
       {"#a#-#b#-xx#c#", "#a#-#b#-yy#c#"},
       "a-b-yy",
       0},
      {"a one-byte literal that ends a pattern: always walked",
       {"#a#!", "#a#!go#b#"},
       "no such word",
       0},
      {"eight entry literals: probed", Numbered("#a#Nword#b#", 8), "no word here", 1},
      {"nine entry literals: always walked", Numbered("#a#Nword#b#", 9), "no word here", 0},
      {"Latin-1 letters keep their case", {"#a#caf\xC9#b#"}, "un caf\xE9 noir", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Feed(c.patterns, c.line, kFiltered).skips, c.skips) << c.what;
    // The filtered walk (and every other way) gives the plain walk's calls.
    ExpectEveryPolicyAgrees({c.what, c.patterns, {}, {c.line}, {}, {}});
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

TEST(EntryPrefilter, IdlesOnATreeWhoseLiteralEveryLineHoldsAndKeepsProbingOneThatHalfTheLinesHold) {
  struct Case {
    const char* what;
    int holding;           // of every 16 lines, those that hold the literal
    bool probedAfterward;  // the tree is still skipped on lines without it
  };
  const Case cases[] = {
      {"every line holds it", 16, false},
      {"half the lines hold it", 8, true},
  };
  for (const Case& c : cases) {
    matcher_test::FeedCase fed{c.what, {"#a#wolf#b#"}, {}, {}, {}, {}};
    for (int line = 0; line < 400; ++line) {
      fed.Lines.emplace_back(line % 16 < c.holding ? "a wolf howls" : "a fox barks");
    }
    const std::uint64_t skipsBefore = matcher_test::Play(fed, kFiltered).Counters.EntrySkips;
    for (int line = 0; line < 10; ++line) fed.Lines.emplace_back("a fox barks");
    const matcher_test::Played filtered = matcher_test::Play(fed, kFiltered);
    const matcher_test::Played plain = matcher_test::Play(fed, IndexPolicy::PlainWalkOnly());
    EXPECT_EQ(matcher_test::FirstDifference(fed, plain, filtered), "") << c.what;
    EXPECT_EQ(filtered.Counters.EntrySkips - skipsBefore, c.probedAfterward ? 10u : 0u) << c.what;
  }
}

TEST(EntryPrefilter, LinesOfEitherCaseOfALetterSeeTheirTreeAsItChanges) {
  // The first line's callback grows the 'T' tree; lines of both cases after it
  // must be probed for the grown tree's literals, whichever case made the plan.
  matcher_test::FeedCase fed{
      "both cases across a change",
      {"Time of #a#.", "#x#Death#y#"},
      {matcher_test::kRegister, matcher_test::kRecord},
      {"Time of day.", "tomb raider", "TOMB of Death", "time of x.", "tower", "Tomb"},
      {"tomb #b#"},
      {}};
  ExpectEveryPolicyAgrees(fed);
  const matcher_test::Played played = matcher_test::Play(fed, kFiltered);
  EXPECT_NE(played.Calls[1].find('('), std::string::npos) << played.Calls[1];
  EXPECT_NE(played.Calls[2].find('('), std::string::npos) << played.Calls[2];
}

TEST(EntryPrefilter, WalksTheTreeACallbackChangedInTheMiddleOfTheLine) {
  using matcher_test::kRecord;
  struct Case {
    const char* what;
    matcher_test::FeedAction firstTree;  // what the callback of the line's first tree does
    std::vector<std::string> zeroTree;
    std::vector<std::string> later;   // what it registers, in turn
    std::vector<std::string> nested;  // what it feeds, in turn
  };
  const Case cases[] = {
      {"slot 0 grown by a pattern the line satisfies",
       matcher_test::kRegister,
       {},
       {"#a#zebra#b#", "#a#zebra#b#"},
       {}},
      {"slot 0 grown next to one the line lacks",
       matcher_test::kRegister,
       {"#a#lion#b#"},
       {"#a#zebra#b#", "#a#zebra#b#"},
       {}},
      {"the forest cleared", matcher_test::kClear, {"#a#zebra#b#"}, {}, {}},
      // the same first tree, which the nested line lacks
      {"a line fed in between",
       matcher_test::kFeedAgain,
       {"#a#lion#b#", "#a#zebra#b#"},
       {},
       {"Quite a lion"}},
  };
  for (const Case& c : cases) {
    matcher_test::FeedCase fed{
        c.what, {"Quiet #x#"}, {c.firstTree}, {"Quiet zebra", "Quiet zebra"}, c.later, c.nested};
    for (const std::string& pattern : c.zeroTree) {
      fed.Patterns.push_back(pattern);
      fed.Actions.push_back(kRecord);
    }
    ExpectEveryPolicyAgrees(fed);
    EXPECT_NE(matcher_test::Play(fed, IndexPolicy::PlainWalkOnly()).Calls[0].find('('),
              std::string::npos)
        << c.what;
  }
}

}  // namespace
}  // namespace vizad
