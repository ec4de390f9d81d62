// The key-by-key reference of the key scans' tests: which keys a line holds
// where their anchors say, each key compared at every place it may lie; and
// the filing of a test's keys.
// Used by tests/matcher/FragmentScanTest.cpp and
// tests/matcher/ShortKeyScanTest.cpp.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "matcher/Fold.h"
#include "matcher/literal/FragmentScan.h"

namespace vizad {

struct TestKey {
  std::string Text;
  KeyAnchor Anchor;
};

// The keys `line` holds, one key at a time: the reference.
inline std::set<std::uint32_t> HeldOneByOne(const std::vector<TestKey>& keys,
                                            const std::string& line) {
  std::set<std::uint32_t> held;
  for (std::uint32_t k = 0; k < keys.size(); ++k) {
    const std::string& text = keys[k].Text;
    if (text.size() > line.size()) continue;
    const std::size_t last = line.size() - text.size();
    bool found = false;
    switch (keys[k].Anchor) {
      case KeyAnchor::Start:
        found = EqualNoCase(line.data(), text.data(), text.size());
        break;
      case KeyAnchor::End:
        found = EqualNoCase(line.data() + last, text.data(), text.size());
        break;
      case KeyAnchor::Whole:
        found = last == 0 && EqualNoCase(line.data(), text.data(), text.size());
        break;
      case KeyAnchor::Anywhere:
        for (std::size_t at = 0; at <= last && !found; ++at) {
          found = EqualNoCase(line.data() + at, text.data(), text.size());
        }
        break;
    }
    if (found) held.insert(k);
  }
  return held;
}

// Adds every key of `keys` to `scan` (a FragmentScan or a ShortKeyScan),
// finishes it and returns the scan's number of each.
template <typename KeyScan>
std::vector<std::uint32_t> FileAll(KeyScan& scan, const std::vector<TestKey>& keys) {
  std::vector<std::uint32_t> numbers;
  for (const TestKey& key : keys) {
    numbers.push_back(scan.AddKey(key.Text.data(), key.Text.size(), key.Anchor));
  }
  scan.Finish();
  return numbers;
}

}  // namespace vizad
