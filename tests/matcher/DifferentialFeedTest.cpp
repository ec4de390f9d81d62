// The differential harness: every group of cases played under every way of
// feeding (FeedPlayer.h) must give the plain walk's IDs and callbacks, with
// their pairs and order, line by line, re-entry from callbacks included.
// Each group also states, per way of feeding, what makes its comparison
// mean something (the index walked, the prefilter spared walks, the cost
// model chose both ways, lines fired and others did not).
//
// The random seeds: 1 to 3000 in ctest; VIZAD_INDEX_CASES=N and
// VIZAD_INDEX_FIRST_SEED=S play S to S + N - 1, for longer runs by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "matcher/Vizad.h"
#include "tests/matcher/FeedPlayer.h"
#include "tests/matcher/RandomFeedCases.h"
#include "tests/support/CaseName.h"
#include "tests/support/ShapeGrammar.h"

namespace vizad {
namespace {

using matcher_test::EveryFeedPolicy;
using matcher_test::FeedCase;
using matcher_test::FeedPolicy;
using matcher_test::Played;

std::uint64_t EnvNumber(const char* name, std::uint64_t otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : otherwise;
}
const std::uint64_t kFirstSeed = EnvNumber("VIZAD_INDEX_FIRST_SEED", 1);
const std::uint64_t kSeeds = std::max<std::uint64_t>(1, EnvNumber("VIZAD_INDEX_CASES", 3000));

// Lines fed a shape sweep set: enough that every set has firing lines and
// near misses, few enough for the sanitizer build.
constexpr std::size_t kLinesPerSweepSet = 1500;

// The sets of the players' trigger mixes (ShapeMix): two small draws of
// each, the tuned one and a held-out one, and a larger held-out set, small
// enough for the sanitizer build.
constexpr std::size_t kPatternsPerMixSet = 300;
constexpr std::size_t kLinesPerMixSet = 400;
constexpr std::uint64_t kMixDraws = 2;
constexpr std::size_t kPatternsPerLargeMixSet = 600;  // the held-out set of each mix

// What the plays of a group under one way of feeding added up to.
struct Totals {
  IndexCounters Counters{};        // summed over the group's cases
  std::uint64_t IndexedTrees = 0;  // trees whose method was EventIndex after a case
  std::uint64_t PlainTrees = 0;    // trees whose method was PlainWalk after a case
  std::uint64_t FiringLines = 0;   // lines (outer ones) with at least one call
};

void Add(const Played& played, Totals& totals) {
  const IndexCounters& c = played.Counters;
  totals.Counters.IndexedWalks += c.IndexedWalks;
  totals.Counters.PlainWalks += c.PlainWalks;
  totals.Counters.Considered += c.Considered;
  totals.Counters.Candidates += c.Candidates;
  totals.Counters.FragmentMatches += c.FragmentMatches;
  totals.Counters.Builds += c.Builds;
  totals.Counters.EntrySkips += c.EntrySkips;
  for (const WalkMethod method : played.Methods) {
    totals.IndexedTrees += method == WalkMethod::EventIndex ? 1 : 0;
    totals.PlainTrees += method == WalkMethod::PlainWalk ? 1 : 0;
  }
  for (const std::string& calls : played.Calls) totals.FiringLines += calls.empty() ? 0 : 1;
}

// A bound on one total of a group's plays under the policy named `policy`:
// above < measure < below.
struct Bound {
  const char* policy;
  const char* what;
  std::uint64_t (*measure)(const Totals&);
  std::uint64_t above;
  std::uint64_t below = std::numeric_limits<std::uint64_t>::max();
};
std::uint64_t IndexedWalks(const Totals& t) { return t.Counters.IndexedWalks; }
std::uint64_t Candidates(const Totals& t) { return t.Counters.Candidates; }
std::uint64_t EntrySkips(const Totals& t) { return t.Counters.EntrySkips; }
std::uint64_t IndexedTrees(const Totals& t) { return t.IndexedTrees; }
std::uint64_t PlainTrees(const Totals& t) { return t.PlainTrees; }
std::uint64_t FiringLines(const Totals& t) { return t.FiringLines; }

// A group of cases and the bounds that make its comparison mean something.
struct CaseGroup {
  std::string name;  // CamelCase, as it appears in the test's name
  std::vector<FeedCase> (*make)(const CaseGroup&);
  std::size_t sweepSet = 0;       // the shape sweep set, for the sweep groups
  std::vector<Bound> bounds;      // what its plays under each policy must add up to
  ShapeMix mix = ShapeMix::Chat;  // the trigger mix, for the mix groups
};

std::vector<FeedCase> RandomSets(const CaseGroup&) {
  std::vector<FeedCase> cases;
  for (std::uint64_t seed = kFirstSeed; seed < kFirstSeed + kSeeds; ++seed) {
    cases.push_back(matcher_test::MakeRandomCase(seed, false));
  }
  return cases;
}

std::vector<FeedCase> RandomSetsWithReentrantCallbacks(const CaseGroup&) {
  std::vector<FeedCase> cases;
  for (std::uint64_t seed = kFirstSeed; seed < kFirstSeed + kSeeds; ++seed) {
    cases.push_back(matcher_test::MakeRandomCase(seed, true));
  }
  return cases;
}

// The prefilter samples the first lines it checks and then probes each
// literal by another pair: the lines three times over are past the sample.
std::vector<FeedCase> RandomSetsFedThreeTimesOver(const CaseGroup&) {
  std::vector<FeedCase> cases;
  for (std::uint64_t seed = kFirstSeed; seed < kFirstSeed + std::min<std::uint64_t>(kSeeds, 1000);
       ++seed) {
    FeedCase made = matcher_test::MakeRandomCase(seed, seed % 2 == 0);
    const std::vector<std::string> once = made.Lines;
    for (int round = 0; round < 2; ++round)
      made.Lines.insert(made.Lines.end(), once.begin(), once.end());
    cases.push_back(std::move(made));
  }
  return cases;
}

std::uint64_t GameMessageCases() { return std::max<std::uint64_t>(1, kSeeds / 10); }

std::vector<FeedCase> GameMessageShapes(const CaseGroup&) {
  std::vector<FeedCase> cases;
  for (std::uint64_t seed = kFirstSeed; seed < kFirstSeed + GameMessageCases(); ++seed) {
    cases.push_back(matcher_test::MakeGameMessageCase(seed));
  }
  return cases;
}

// One set of the shape sweep (tests/support/ShapeGrammar.h), which the
// benchmark times too.
std::vector<FeedCase> OneSweepSet(const CaseGroup& group) {
  const SweepSet set = DrawSweepSet(group.sweepSet, kSweepSets, kLinesPerSweepSet);
  FeedCase made;
  made.Name = "sweep set " + std::to_string(group.sweepSet);
  for (const ShapePattern& pattern : set.Patterns) made.Patterns.push_back(pattern.Text);
  made.Lines = set.Lines;
  return {made};
}

// The draws of one trigger mix (tests/support/ShapeGrammar.h), which the
// benchmark's mixes time too: kMixDraws small sets, and one larger set of a
// held-out draw, where the index sets most end nodes aside without
// replaying them.
std::vector<FeedCase> MixSets(const CaseGroup& group) {
  std::vector<FeedCase> cases;
  auto add = [&](std::size_t patterns, std::size_t lines, std::uint64_t draw) {
    const SweepSet set = DrawMixSet(group.mix, patterns, lines, draw);
    FeedCase made;
    made.Name = std::string(ShapeMixName(group.mix)) + " draw " + std::to_string(draw) + ", " +
                std::to_string(patterns) + " patterns";
    for (const ShapePattern& pattern : set.Patterns) made.Patterns.push_back(pattern.Text);
    made.Lines = set.Lines;
    cases.push_back(std::move(made));
  };
  for (std::uint64_t draw = 0; draw < kMixDraws; ++draw) {
    add(kPatternsPerMixSet, kLinesPerMixSet, draw);
  }
  add(kPatternsPerLargeMixSet, kLinesPerSweepSet, 1);
  return cases;
}

// A pattern or two of short runs anywhere among many channel triggers, all
// in the tree of patterns that begin with a capture: too few to pay for the short keys'
// pass over every byte, their end nodes are considered on every line that
// holds the bytes of their runs ("#who# @ #n#" on a line with " @ "
// somewhere, or with "@" and " " apart). The lines: the channel chat, the
// tiny patterns' own lines, and channel lines with their runs spliced in.
std::vector<FeedCase> FewShortAmongChannelTriggers(const CaseGroup&) {
  std::vector<FeedCase> cases;
  for (std::uint64_t draw = 0; draw < kMixDraws; ++draw) {
    const SweepSet channel =
        DrawMixSet(ShapeMix::Channel, kPatternsPerMixSet, kLinesPerMixSet, draw);
    std::vector<ShapePattern> tiny;
    for (const ShapePattern& pattern : DrawShapes(40, draw + 1, ShapeMix::Tiny)) {
      // Runs anywhere only: "#a#>>#b#", not "#who# hp" (a short key at the end).
      const bool anywhere =
          pattern.Runs.size() > 2 && pattern.Runs.front().empty() && pattern.Runs.back().empty();
      if (anywhere && tiny.size() < 1 + draw) tiny.push_back(pattern);
    }
    FeedCase made;
    made.Name = "channel draw " + std::to_string(draw) + " with " + std::to_string(tiny.size()) +
                " tiny patterns";
    for (const ShapePattern& pattern : channel.Patterns) made.Patterns.push_back(pattern.Text);
    for (const ShapePattern& pattern : tiny) made.Patterns.push_back(pattern.Text);
    made.Lines = channel.Lines;
    for (const std::string& line : DrawShapeLines(tiny, kLinesPerMixSet / 4, draw, ShapeMix::Tiny))
      made.Lines.push_back(line);
    for (std::size_t i = 0; i < channel.Lines.size(); i += 7) {
      const ShapePattern& pattern = tiny[i % tiny.size()];
      const std::string& run = pattern.Runs[1 + i % (pattern.Runs.size() - 1)];
      std::string line = channel.Lines[i];
      line.insert(line.size() / 2, run);
      made.Lines.push_back(line);
    }
    cases.push_back(std::move(made));
  }
  return cases;
}

const std::vector<CaseGroup>& Groups() {
  static const std::vector<CaseGroup> groups = [] {
    // The bounds of the random groups were set for 3000 seeds.
    auto perSeeds = [](std::uint64_t at3000) { return at3000 * kSeeds / 3000; };
    std::vector<CaseGroup> made = {
        {"RandomSets",
         RandomSets,
         0,
         {{"IndexAlways", "indexed walks", IndexedWalks, perSeeds(10000)},
          {"IndexAlways", "candidates the index found", Candidates, perSeeds(1000)},
          {"EntryFilterBeforeThePlainWalk", "walks the prefilter spared", EntrySkips,
           perSeeds(10000)}}},
        {"RandomSetsWithReentrantCallbacks", RandomSetsWithReentrantCallbacks, 0, {}},
        {"RandomSetsFedThreeTimesOver", RandomSetsFedThreeTimesOver, 0, {}},
        // The cost model chose both ways, so both were compared.
        {"GameMessageShapes",
         GameMessageShapes,
         0,
         {{"ByCost", "trees given the index", IndexedTrees, GameMessageCases() / 4},
          {"ByCost", "trees given the plain walk", PlainTrees, GameMessageCases() / 4}}},
    };
    for (std::size_t set = 0; set < kSweepSets; ++set) {
      made.push_back({"Sweep" + std::to_string(SweepSetSize(set, kSweepSets)) + "Patterns",
                      OneSweepSet,
                      set,
                      {{"IndexAlways", "indexed walks", IndexedWalks, kLinesPerSweepSet},
                       {"PlainWalk", "lines that fire", FiringLines, kLinesPerSweepSet / 20,
                        kLinesPerSweepSet}}});
    }
    // Every mix fires on a fifth of its lines at least, never on all of them.
    constexpr std::uint64_t kMixLines = kMixDraws * kLinesPerMixSet + kLinesPerSweepSet;
    const std::pair<const char*, ShapeMix> mixes[] = {{"CaptureFirstMix", ShapeMix::CaptureFirst},
                                                      {"ChannelMix", ShapeMix::Channel},
                                                      {"TinyMix", ShapeMix::Tiny},
                                                      {"BusyMix", ShapeMix::Busy}};
    for (const auto& [name, mix] : mixes) {
      made.push_back({std::string(name) + "Sets",
                      MixSets,
                      0,
                      {{"IndexAlways", "indexed walks", IndexedWalks, kMixLines},
                       {"PlainWalk", "lines that fire", FiringLines, kMixLines / 5, kMixLines}},
                      mix});
    }
    made.push_back({"FewShortPatternsAmongChannelTriggers",
                    FewShortAmongChannelTriggers,
                    0,
                    {{"IndexAlways", "indexed walks", IndexedWalks, kMixDraws * kLinesPerMixSet},
                     {"PlainWalk", "lines that fire", FiringLines, kMixDraws * kLinesPerMixSet / 5,
                      2 * kMixDraws * kLinesPerMixSet}}});
    // Every way of feeding did its part somewhere in every group.
    for (CaseGroup& group : made) {
      group.bounds.push_back({"IndexAlways", "indexed walks", IndexedWalks, 0});
      group.bounds.push_back(
          {"EntryFilterBeforeThePlainWalk", "walks the prefilter spared", EntrySkips, 0});
      group.bounds.push_back({"PlainWalk", "lines that fire", FiringLines, 0});
    }
    return made;
  }();
  return groups;
}

// A group's cases and their plays under the reference, made once and
// shared by the group's tests.
struct Reference {
  std::vector<FeedCase> cases;
  std::vector<Played> played;
};
const Reference& ReferenceOf(std::size_t group) {
  static std::map<std::size_t, Reference> made;
  auto found = made.find(group);
  if (found != made.end()) return found->second;
  Reference reference;
  reference.cases = Groups()[group].make(Groups()[group]);
  for (const FeedCase& fed : reference.cases) {
    reference.played.push_back(matcher_test::Play(fed, matcher_test::ReferencePolicy().Policy));
  }
  return made.emplace(group, std::move(reference)).first->second;
}

// One cell of the table: a group under one way of feeding.
struct Cell {
  std::string name;
  std::size_t group;
  std::size_t policy;
};
void PrintTo(const Cell& cell, std::ostream* out) { *out << cell.name; }

std::vector<Cell> EveryCell() {
  std::vector<Cell> cells;
  for (std::size_t group = 0; group < Groups().size(); ++group) {
    for (std::size_t policy = 0; policy < EveryFeedPolicy().size(); ++policy) {
      cells.push_back(
          {Groups()[group].name + "Under" + EveryFeedPolicy()[policy].Name, group, policy});
    }
  }
  return cells;
}

class DifferentialFeed : public ::testing::TestWithParam<Cell> {};

// The reference's own cell checks the reference's plays against the group's
// bounds (lines fire, and others do not) without playing them again.
TEST_P(DifferentialFeed, GivesThePlainWalksCallbacksOnEveryCaseOfTheGroup) {
  const CaseGroup& group = Groups()[GetParam().group];
  const FeedPolicy& policy = EveryFeedPolicy()[GetParam().policy];
  const Reference& reference = ReferenceOf(GetParam().group);
  ASSERT_FALSE(reference.cases.empty());
  Totals totals;
  for (std::size_t i = 0; i < reference.cases.size(); ++i) {
    const FeedCase& fed = reference.cases[i];
    const Played played = &policy == &matcher_test::ReferencePolicy()
                              ? reference.played[i]
                              : matcher_test::Play(fed, policy.Policy);
    ASSERT_EQ(matcher_test::FirstDifference(fed, reference.played[i], played), "")
        << policy.Name << " on " << fed.Name << " of " << group.name;
    for (std::size_t p = 0; p < fed.Patterns.size(); ++p) {
      ASSERT_NE(played.IDs[p], 0u) << fed.Name << ": \"" << fed.Patterns[p] << "\" not registered";
    }
    Add(played, totals);
  }
  for (const Bound& bound : group.bounds) {
    if (std::string(bound.policy) != policy.Name) continue;
    EXPECT_GT(bound.measure(totals), bound.above) << bound.what;
    EXPECT_LT(bound.measure(totals), bound.below) << bound.what;
  }
}

TEST(DifferentialFeedTable, NamesOnlyPoliciesOfTheTableInItsBounds) {
  for (const CaseGroup& group : Groups()) {
    for (const Bound& bound : group.bounds) {
      const bool known = std::any_of(
          EveryFeedPolicy().begin(), EveryFeedPolicy().end(),
          [&bound](const FeedPolicy& policy) { return std::string(bound.policy) == policy.Name; });
      EXPECT_TRUE(known) << group.name << ": " << bound.policy << " (" << bound.what << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryGroupUnderEveryPolicy, DifferentialFeed,
                         ::testing::ValuesIn(EveryCell()), CaseName());

}  // namespace
}  // namespace vizad
