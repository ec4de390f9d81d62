// The cost model that chooses, per tree, how FeedLine walks it: node by node
// or through the tree's event index (and, where a tree has one, through its
// entry prefilter). The choice never changes a result, only the time.
//
// What a tree costs depends on the lines as much as on the patterns: a tree
// whose every pattern begins with "#*#looted a " makes the plain walk search
// that one literal on every line, but on each line that holds it the walk
// tries every item below it, and only the lines tell how many those are. So
// the model learns from the first lines fed: the tree's first kTrialWalks
// walks alternate between the two methods, each counting its work in the
// units below, and the cheaper method per walk is kept from then on.
//
//   plain walk   kLiteralStep a literal tried and kSearchByte each byte its
//                search passed over, kCaptureStep a capture passed
//   index        kIndexLine a line, kScanByte x (1 + probes a byte) over the
//                line, kFragmentMatch a probe that met a filed fragment,
//                kShortLookup a byte or pair a key of 1-3 bytes may begin,
//                kConsidered an end node whose key the line holds, and
//                kLiteralStep and kSearchByte each search its replay makes
//
// The whole-line checks are the same either way and are not counted. The
// units are nanoseconds on the bench machine (lines of 47 bytes on average),
// from the bench's workloads: a literal search from a position 7-8 ns on
// the shape sweep's lines (about 40 bytes) and 12 on the bench corpus's
// (83 bytes), so a fixed part and a part a byte passed over (with 12 ns a
// literal whatever the line, held-out sweep sets of 10 and 14 patterns were
// walked through the index at 0.71-0.79x the plain walk's speed; counted
// by bytes, they are walked node by node, 0.98-1.02x); a
// probe 0.5-1 ns, a fragment match with its check about 8 probes; the
// plug-in's two trees cost 30-45 ns a line more through the index than
// walked, where the walk tries two or three literals. Tested by
// tests/matcher/IndexedFeedTest.cpp (the cost model's choices).
#pragma once

#include <cstddef>
#include <cstdint>

#include "matcher/Vizad.h"

namespace vizad {

struct TreeCostModel {
  static constexpr double kLiteralStep = 4.0;    // one literal tried by the walk or the replay
  static constexpr double kSearchByte = 0.12;    // and each byte its search passed over
  static constexpr double kCaptureStep = 1.0;    // one capture passed by the walk
  static constexpr double kIndexLine = 25.0;     // a line through the index: set-up, sort, stamps
  static constexpr double kScanByte = 0.4;       // folding a byte; times 1 + probes a byte
  static constexpr double kFragmentMatch = 4.0;  // a probe that met a fragment, and its check
  static constexpr double kConsidered = 4.0;     // an end node considered
  static constexpr double kShortLookup = 4.0;  // a byte or pair the short keys' filter let through
  static constexpr std::uint32_t kTrialWalks = 64;  // walks of a tree spent learning, half each way
  // The least an indexed walk costs on a line of the bench corpus's average
  // length (47 bytes), before any probe: a tree whose whole plain walk costs
  // no more (every literal tried, every capture passed) never learns, it is
  // walked node by node at once and no index is built for it.
  static constexpr double kLeastIndexWalk = kIndexLine + kScanByte * 47;
  // A literal tried, for estimates made before any line: 12 ns, measured on
  // the bench corpus (83-byte lines; the search passes over most of one).
  static constexpr double kLiteralOnAverage = 12.0;
};

// The bytes the search of a literal tried from offset `from` passes over,
// for kSearchByte: up to the offset `foundAt` where it was found, or to the
// line's end (`lineLength`) when it was not. The walk and the replay count
// their searches by this one rule.
constexpr std::size_t BytesSearched(std::size_t from, bool found, std::size_t foundAt,
                                    std::size_t lineLength) {
  return (found ? foundAt : lineLength) - from;
}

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
