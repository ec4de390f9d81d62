// The nibble scan's build (NibbleScanBuild.cpp): for a set of short keys,
// the window of each, the bucket of each, the tables, and what the scan is
// expected to cost a byte of text, so that the fragment scan's filing can
// weigh it against its strided tables. The run is NibbleScan.h. Tested by
// tests/matcher/NibbleScanTest.cpp and tests/matcher/FragmentScanTest.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "matcher/literal/NibbleScan.h"

namespace vizad {

// What the vector pass costs a byte of text, in the fragment scan's probes
// (a probe: a load, a multiply and a filter test). Not measured: about 20
// vector instructions answer 32 places, against about 8 scalar ones a
// probe, rounded up for the kept places' bit loop.
inline constexpr double kNibblePassProbes = 0.125;

// One key to scan for: its folded text, kNibbleWindow bytes or more.
// Borrowed: the plan keeps no pointer to it.
struct NibbleKey {
  const char* Text;      // folded bytes (borrowed)
  std::uint32_t Length;  // bytes, at least kNibbleWindow
};

// The build's answer for a set of keys.
struct NibblePlan {
  NibbleTables Tables;               // every key's window, in its bucket's bits
  std::vector<std::uint8_t> Bucket;  // per key: its bucket, 0 .. kNibbleBuckets - 1
  std::vector<std::uint8_t> Window;  // per key: where its window begins in it
  double Work = 0;  // expected probes a byte: the pass, and each kept place's comparisons
};

// The windows and buckets of `keys` that the build expects to keep the
// fewest comparisons a byte, each costing `matchProbes` probes: each key in
// turn, the most often met first, takes the window and the bucket that add
// least to the expected comparisons.
NibblePlan PlanNibbleScan(const std::vector<NibbleKey>& keys, double matchProbes);

}  // namespace vizad
