// The shape sweep's pattern sets (tests/support/ShapeGrammar.h): drawn the
// same for the same seed, every shape across the sweep, other sets for
// other draws. (DifferentialFeedTest.cpp feeds every set under every index
// policy against the plain walk; the benchmark times the same sets.)
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/ShapeGrammar.h"

namespace vizad {
namespace {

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
