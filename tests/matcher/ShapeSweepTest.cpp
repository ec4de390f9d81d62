// The shape sweep's pattern sets (tests/support/ShapeGrammar.h) fed under the
// default index policy, the forced plain walk and the forced index: the same
// callbacks, IDs, captures and order on every line of every set. The
// benchmark times the same sets.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "matcher/Vizad.h"
#include "tests/matcher/MatcherTestSupport.h"
#include "tests/support/CaseName.h"
#include "tests/support/ShapeGrammar.h"

namespace vizad {
namespace {

using matcher_test::Log;
using matcher_test::Record;
using matcher_test::ResetLog;

// Lines fed a set: enough that every set has firing lines and near misses,
// few enough for the sanitizer build.
constexpr std::size_t kLinesPerSet = 1500;

// The policies compared; `policy` null leaves the matcher's default.
struct PolicyCase {
  const char* name;
  const IndexPolicy* policy;
};
constexpr IndexPolicy kPlainWalk = IndexPolicy::PlainWalkOnly();
constexpr IndexPolicy kIndexAlways = IndexPolicy::IndexAlways();

// Each line's calls under `policy` (the default when null); the index
// counters go to `counters`.
std::vector<std::string> Play(const SweepSet& set, const IndexPolicy* policy,
                              IndexCounters& counters) {
  Vizad matcher('#');
  if (policy != nullptr) matcher.SetIndexPolicy(*policy);
  for (const ShapePattern& pattern : set.Patterns) {
    EXPECT_NE(matcher.RegisterEvent(pattern.Text.c_str(), Record, 0), 0u) << pattern.Text;
  }
  std::vector<std::string> played;
  for (const std::string& line : set.Lines) {
    ResetLog();
    matcher.FeedLine(line.c_str());
    played.push_back(Log());
  }
  counters = matcher.IndexStatistics();
  return played;
}

struct SweepCase {
  std::string name;
  std::size_t set;  // 0 .. kSweepSets - 1
};
// Names the case in a failure message.
void PrintTo(const SweepCase& sweepCase, std::ostream* out) { *out << sweepCase.name; }

std::vector<SweepCase> EverySweepSet() {
  std::vector<SweepCase> cases;
  for (std::size_t set = 0; set < kSweepSets; ++set) {
    cases.push_back({"Set" + std::to_string(set) + "Of" +
                         std::to_string(SweepSetSize(set, kSweepSets)) + "Patterns",
                     set});
  }
  return cases;
}

class ShapeSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(ShapeSweep, GivesThePlainWalksCallbacksUnderTheDefaultPolicyAndTheForcedIndex) {
  const SweepSet set = DrawSweepSet(GetParam().set, kSweepSets, kLinesPerSet);
  IndexCounters counters{};
  const std::vector<std::string> plain = Play(set, &kPlainWalk, counters);
  const PolicyCase policies[] = {{"default", nullptr}, {"index always", &kIndexAlways}};
  for (const PolicyCase& policy : policies) {
    const std::vector<std::string> played = Play(set, policy.policy, counters);
    for (std::size_t line = 0; line < plain.size(); ++line) {
      // The first line that differs only, to read rather than every one.
      ASSERT_EQ(played[line], plain[line]) << policy.name << " differs from the plain walk on line "
                                           << line << ": \"" << set.Lines[line] << "\"";
    }
  }
  // The forced index (played last) walked through its indexes.
  EXPECT_GT(counters.IndexedWalks, kLinesPerSet);
  // The comparison means something: lines fire, and lines that do not.
  std::size_t firing = 0;
  for (const std::string& calls : plain) firing += calls.empty() ? 0 : 1;
  EXPECT_GT(firing, kLinesPerSet / 20);
  EXPECT_LT(firing, kLinesPerSet);
}

INSTANTIATE_TEST_SUITE_P(EverySet, ShapeSweep, ::testing::ValuesIn(EverySweepSet()), CaseName());

TEST(ShapeGrammar, DrawsTheTunedSweepByDefaultAndOtherSetsForEveryOtherDraw) {
  // Draw 0 keeps the seeds the sweep's figures were measured on.
  for (std::size_t set = 0; set < kSweepSets; ++set) {
    EXPECT_EQ(SweepSetSeeds(set, 0).Patterns, 0x535750u + set);
    EXPECT_EQ(SweepSetSeeds(set, 0).Lines, 0x535750u + 1000 + set);
  }
  // No seed serves two sets, of one draw or of several.
  std::set<std::uint64_t> seeds;
  for (std::uint64_t draw = 0; draw < 4; ++draw) {
    for (std::size_t set = 0; set < kSweepSets; ++set) {
      EXPECT_TRUE(seeds.insert(SweepSetSeeds(set, draw).Patterns).second);
      EXPECT_TRUE(seeds.insert(SweepSetSeeds(set, draw).Lines).second);
    }
  }
  const SweepSet tuned = DrawSweepSet(3, kSweepSets, 50);
  const SweepSet heldOut = DrawSweepSet(3, kSweepSets, 50, 1);
  ASSERT_EQ(heldOut.Patterns.size(), tuned.Patterns.size());
  std::size_t same = 0;
  for (std::size_t i = 0; i < tuned.Patterns.size(); ++i) {
    same += tuned.Patterns[i].Text == heldOut.Patterns[i].Text ? 1 : 0;
  }
  EXPECT_LT(same, tuned.Patterns.size() / 2);
  EXPECT_NE(heldOut.Lines, tuned.Lines);
}

TEST(ShapeGrammar, DrawsTheSameSetForTheSameSeedAndEveryShapeAcrossTheSweep) {
  const SweepSet first = DrawSweepSet(7, kSweepSets, 50);
  const SweepSet again = DrawSweepSet(7, kSweepSets, 50);
  ASSERT_EQ(first.Patterns.size(), again.Patterns.size());
  for (std::size_t i = 0; i < first.Patterns.size(); ++i) {
    EXPECT_EQ(first.Patterns[i].Text, again.Patterns[i].Text);
  }
  EXPECT_EQ(first.Lines, again.Lines);

  std::set<ShapeKind> kinds;
  bool latin1 = false;
  for (std::size_t set = 0; set < kSweepSets; ++set) {
    const SweepSet drawn = DrawSweepSet(set, kSweepSets, 100);
    EXPECT_EQ(drawn.Patterns.size(), SweepSetSize(set, kSweepSets)) << "set " << set;
    for (const ShapePattern& pattern : drawn.Patterns) {
      kinds.insert(pattern.Kind);
      EXPECT_EQ(pattern.Runs.size(), pattern.Names.size() + 1) << pattern.Text;
      for (const char c : pattern.Text) latin1 = latin1 || static_cast<unsigned char>(c) > 127;
    }
    for (const std::string& line : drawn.Lines) {
      EXPECT_FALSE(line.empty());
      EXPECT_EQ(line.find_first_of(std::string("\0\n\r", 3)), std::string::npos) << line;
    }
  }
  EXPECT_EQ(kinds.size(), 6u);
  EXPECT_TRUE(latin1);
  EXPECT_EQ(SweepSetSize(0, kSweepSets), 10u);
  EXPECT_EQ(SweepSetSize(kSweepSets - 1, kSweepSets), 10000u);
}

}  // namespace
}  // namespace vizad
