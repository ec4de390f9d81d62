// FragmentRefiling: what a FragmentScan learns from the first lines of its
// tree. Which filed fragments are common in text only the lines can tell:
// over the first half of the learning window the scan's misses (fragments
// met whose key the line did not hold there) are noted; the keys are filed
// again away from the fragments missed kCommonMisses times or more; the
// second half measures the new filing's work (probes, and fragment matches
// at FragmentScan::kMatchProbes each), and the old filing comes back unless
// the new one worked less. Which keys a scan reports never depends on it.
// The rule with its example: docs/design/fragment-scan.md. Tested by
// tests/matcher/FragmentScanTest.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "matcher/Check.h"
#include "matcher/literal/FragmentScan.h"

namespace vizad {

class FragmentRefiling {
 public:
  static constexpr std::uint32_t kCommonMisses = 2;  // misses that make a fragment common
  static constexpr std::size_t kMostMisses = 4096;   // misses kept while learning

  // Learns over `window` scans (at least 2): half to note the misses, half
  // to measure the filing they give.
  explicit FragmentRefiling(std::uint32_t window) : left_(window / 2), half_(window / 2) {}

  // FragmentScan::Scan of `line` (`length` bytes) by `scan`, learnt from:
  // the misses noted in the first half, and `scan` filed again at the end
  // of each half. Returns the scan's fragment matches. Until Done().
  template <typename Found>
  std::size_t ScanAndLearn(FragmentScan& scan, const char* line, std::size_t length,
                           Found&& found) {
    VIZAD_DCHECK(!done_);
    const std::size_t matches =
        refiled_ ? scan.Scan(line, length, found)
                 : scan.Scan(line, length, found, [this](std::uint64_t value, std::uint32_t width) {
                     if (misses_.size() < kMostMisses) misses_.push_back(Miss{value, width});
                   });
    done_ = NoteScan(scan, matches, length);
    return matches;
  }
  // Whether the learning is over: `scan` keeps its filing for good.
  bool Done() const { return done_; }

 private:
  // A fragment a probe met whose key the line did not hold.
  struct Miss {
    std::uint64_t Value;  // the fragment's value
    std::uint32_t Width;  // its bytes
  };
  // Counts one scan that met `matches` fragments over `length` bytes; files
  // `scan` again at the end of each half. True once the learning is over.
  bool NoteScan(FragmentScan& scan, std::size_t matches, std::size_t length);

  std::vector<Miss> misses_;  // the misses of the scans noted so far
  std::uint32_t left_;        // scans left in this half
  std::uint32_t half_;        // scans a half
  bool refiled_ = false;      // the second half: the keys are filed away from the common fragments
  double learntWork_ = 0;     // the work of the first half's scans, in probes
  double refiledWork_ = 0;    // the work of the second half's scans
  bool done_ = false;         // the learning is over
};

}  // namespace vizad
