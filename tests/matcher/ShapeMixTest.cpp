// The shape grammar's mixes (tests/support/ShapeGrammar.h) draw what their
// names promise: the tiny triggers have no literal run of four bytes, the
// capture-first sets file most triggers in slot 0, every mix's log fires on
// a third of its lines or more, and each draw is a set of its own.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "matcher/Vizad.h"
#include "tests/support/ShapeGrammar.h"

namespace vizad {
namespace {

constexpr std::size_t kLines = 3000;

// Counts the lines that run at least one callback.
std::size_t gCalls = 0;
void Count(std::uint32_t, std::uint32_t, CaptureValue*) { ++gCalls; }

// The share of `set`'s lines that fire.
double FiringShare(const SweepSet& set) {
  Vizad matcher('#');
  for (const ShapePattern& pattern : set.Patterns) {
    EXPECT_NE(matcher.RegisterEvent(pattern.Text.c_str(), Count, 0), 0u) << pattern.Text;
  }
  std::size_t firing = 0;
  for (const std::string& line : set.Lines) {
    gCalls = 0;
    matcher.FeedLine(line.c_str());
    firing += gCalls > 0 ? 1 : 0;
  }
  return static_cast<double>(firing) / static_cast<double>(set.Lines.size());
}

TEST(ShapeMix, TinyTriggersHaveNoLiteralRunOfFourBytes) {
  const SweepSet set = DrawMixSet(ShapeMix::Tiny, 10000, 10, 0);
  EXPECT_EQ(set.Patterns.size(), 10000u);
  for (const ShapePattern& pattern : set.Patterns) {
    EXPECT_EQ(pattern.Kind, ShapeKind::Tiny);
    for (const std::string& run : pattern.Runs) EXPECT_LE(run.size(), 3u) << pattern.Text;
  }
}

TEST(ShapeMix, CaptureFirstSetsFileMostTriggersInSlotZero) {
  const SweepSet set = DrawMixSet(ShapeMix::CaptureFirst, 3000, 10, 0);
  std::size_t first = 0;
  std::set<ShapeKind> kinds;
  for (const ShapePattern& pattern : set.Patterns) {
    first += pattern.Runs.front().empty() ? 1 : 0;
    kinds.insert(pattern.Kind);
  }
  EXPECT_GT(first, set.Patterns.size() * 7 / 10);
  EXPECT_TRUE(kinds.count(ShapeKind::Channel) == 1 && kinds.count(ShapeKind::Infix) == 1);
}

TEST(ShapeMix, EveryMixFiresOnAThirdOfItsLinesOrMoreButNotOnEveryLine) {
  for (const ShapeMix mix :
       {ShapeMix::CaptureFirst, ShapeMix::Channel, ShapeMix::Tiny, ShapeMix::Busy}) {
    for (const std::size_t size : {300, 3000}) {
      const double share = FiringShare(DrawMixSet(mix, size, kLines, 0));
      std::printf("%s/%zu: %.0f%% of the lines fire\n", ShapeMixName(mix), size, 100 * share);
      EXPECT_GE(share, 1.0 / 3) << ShapeMixName(mix) << "/" << size;
      EXPECT_LE(share, 0.9) << ShapeMixName(mix) << "/" << size;
    }
  }
}

TEST(ShapeMix, EveryDrawAndSizeIsASetOfItsOwnAndTheSameDrawTheSameSet) {
  const ShapeMix mixes[] = {ShapeMix::CaptureFirst, ShapeMix::Channel, ShapeMix::Tiny,
                            ShapeMix::Busy};
  std::set<std::string> firsts;
  for (const ShapeMix mix : mixes) {
    for (std::uint64_t draw = 0; draw < 4; ++draw) {
      for (const std::size_t size : {300, 10000}) {
        const SweepSet set = DrawMixSet(mix, size, 20, draw);
        EXPECT_EQ(set.Lines, DrawMixSet(mix, size, 20, draw).Lines);
        EXPECT_TRUE(firsts.insert(set.Lines.front() + "|" + set.Patterns.front().Text).second)
            << ShapeMixName(mix) << " draw " << draw << " size " << size;
        for (const std::string& line : set.Lines) {
          EXPECT_FALSE(line.empty());
          EXPECT_EQ(line.find_first_of(std::string("\0\n\r", 3)), std::string::npos) << line;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vizad
