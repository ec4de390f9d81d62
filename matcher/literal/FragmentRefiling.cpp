// FragmentRefiling: the two halves of the fragment scan's learning. Tested by
// tests/matcher/FragmentScanTest.cpp.
#include "matcher/literal/FragmentRefiling.h"

#include <algorithm>
#include <utility>

#include "matcher/Check.h"
#include "matcher/literal/HolderCounts.h"

namespace vizad {

bool FragmentRefiling::NoteScan(FragmentScan& scan, std::size_t matches, std::size_t length) {
  VIZAD_DCHECK(left_ != 0);
  const double work = scan.ProbesPerByte() * static_cast<double>(length) +
                      FragmentScan::kMatchProbes * static_cast<double>(matches);
  (refiled_ ? refiledWork_ : learntWork_) += work;
  // With a window of 6 each half is 3 scans: the first two calls return here, and the third goes
  // on to decide.
  if (--left_ != 0) return false;
  if (refiled_) {  // measured: the old filing back unless the new one worked less
    if (refiledWork_ >= learntWork_) scan.Refile({});
    return true;
  }
  HolderCounts counts;
  for (const Miss& miss : misses_) counts.Add(FragmentScan::MissName(miss.Value, miss.Width));
  std::vector<std::uint64_t> common;
  // A second pass, as a count is final only once every miss is added. A fragment missed three
  // times is pushed three times, hence the sort and unique below.
  for (const Miss& miss : misses_) {
    const std::uint64_t name = FragmentScan::MissName(miss.Value, miss.Width);
    if (counts.Count(name) >= kCommonMisses) common.push_back(name);
  }
  misses_ = {};
  // Without a common fragment there is no new filing to measure, so the learning ends after one
  // half.
  if (common.empty()) return true;
  std::sort(common.begin(), common.end());
  common.erase(std::unique(common.begin(), common.end()), common.end());
  scan.Refile(std::move(common));
  // From here on ScanAndLearn notes no misses, and the next time left_ runs out the two halves'
  // work is compared.
  refiled_ = true;
  left_ = half_;
  return false;
}

}  // namespace vizad
