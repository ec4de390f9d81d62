// The cost model of the walk planner: the work of a plain walk and of an
// indexed walk of one tree, each a function of the work record that walk
// returns (PlainWalkWork from the walk, IndexWalkWork from the index), in
// one set of units; and the estimate that spares a small tree its trial.
// The model only chooses how a tree is walked, never what a walk finds.
// The units and how they were measured: docs/design/cost-model.md (figures
// in docs/benchmarks.md). Tested through the planner's choices by
// tests/matcher/IndexedFeedTest.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "matcher/Forest.h"
#include "matcher/Vizad.h"
#include "matcher/Walk.h"
#include "matcher/index/TreeIndex.h"

namespace vizad {

// The units of work, one number each; a line's cost is their weighted sum.
struct CostUnits {
  static constexpr double kLiteralStep = 4.0;    // one literal tried by the walk or the replay
  static constexpr double kSearchByte = 0.12;    // and each byte its search passed over
  static constexpr double kCaptureStep = 1.0;    // one capture passed by the walk
  static constexpr double kIndexLine = 25.0;     // a line through the index: set-up, sort, stamps
  static constexpr double kScanByte = 0.4;       // folding a byte; times 1 + probes a byte
  static constexpr double kFragmentMatch = 4.0;  // a probe that met a fragment, and its check
  static constexpr double kConsidered = 4.0;     // an end node considered
  static constexpr double kShortLookup = 4.0;  // a byte or pair the short keys' filter let through
  // The line length the estimate before any line assumes: the bench
  // corpus's average.
  static constexpr double kTypicalLine = 47.0;
  // The least an indexed walk of a kTypicalLine line costs, before any
  // probe: a tree whose whole plain walk costs no more never pays an index.
  static constexpr double kLeastIndexWalk = kIndexLine + kScanByte * kTypicalLine;
  // A literal tried, search included, for estimates made before any line.
  static constexpr double kLiteralOnAverage = 12.0;
};

// The work of the plain walk that counted `work`.
inline double PlainWalkCost(const PlainWalkWork& work) {
  return CostUnits::kLiteralStep * static_cast<double>(work.Literals) +
         CostUnits::kSearchByte * static_cast<double>(work.Searched) +
         CostUnits::kCaptureStep * static_cast<double>(work.Captures);
}

// The work of the indexed walk that counted `work`.
inline double IndexWalkCost(const IndexWalkWork& work) {
  return CostUnits::kIndexLine +
         CostUnits::kScanByte * (1 + work.ProbesPerByte) * static_cast<double>(work.Length) +
         CostUnits::kFragmentMatch * static_cast<double>(work.FragmentMatches) +
         CostUnits::kShortLookup * static_cast<double>(work.ShortLookups) +
         CostUnits::kConsidered * static_cast<double>(work.Considered) +
         CostUnits::kLiteralStep * static_cast<double>(work.ReplaySearches) +
         CostUnits::kSearchByte * static_cast<double>(work.ReplayBytes);
}

// Whether the plain walk of the tree headed by `head` (non-null) costs no
// more than the least indexed walk even when it tries every node: then no
// index can pay. Reads the tree during the call only; allocates nothing.
bool IndexNeverPays(const PatternNode* head);

// The work counted over a tree's trial walks, in the model's units.
struct TreeCosts {
  double PlainWalk = 0;          // over the trial's plain walks
  std::uint32_t PlainWalks = 0;  // how many
  double Index = 0;              // over the trial's indexed walks
  std::uint32_t IndexWalks = 0;  // how many
};

// The method whose average work a walk is least; the plain walk on equal
// ones, and whenever a method was not tried.
inline WalkMethod CheapestMethod(const TreeCosts& costs) {
  if (costs.PlainWalks == 0 || costs.IndexWalks == 0) return WalkMethod::PlainWalk;
  return costs.Index / costs.IndexWalks < costs.PlainWalk / costs.PlainWalks
             ? WalkMethod::EventIndex
             : WalkMethod::PlainWalk;
}

}  // namespace vizad
