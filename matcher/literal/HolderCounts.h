// HolderCounts: how many keys (or end nodes) hold each 64-bit value, for the
// index build's cost estimates: an open table with linear probing that
// doubles at half full, since a node-based map spent most of an index build
// in malloc (profiled on 10,000 patterns). Values that collide in a hash
// only blur an estimate, never a result. Used by literal/FragmentScanBuild.cpp
// and index/TreeIndex.cpp; tested through them (tests/matcher/FragmentScanTest.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "matcher/literal/LiteralKey.h"

namespace vizad {

class HolderCounts {
 public:
  HolderCounts() : slots_(std::size_t{1} << kFirstBits, Slot{0, 0}) {}

  // Counts one more holder of `value`.
  void Add(std::uint64_t value) {
    Slot& slot = Find(value);
    if (slot.Count == 0) {
      if (++used_ * 2 > slots_.size()) {
        Grow();
        Find(value) = Slot{value, 1};
        return;
      }
      slot.Value = value;
    }
    ++slot.Count;
  }
  // The holders of `value` counted so far; 0 for a value never added.
  std::uint32_t Count(std::uint64_t value) const {
    return const_cast<HolderCounts*>(this)->Find(value).Count;
  }

 private:
  static constexpr unsigned kFirstBits = 10;
  struct Slot {
    std::uint64_t Value;  // the value, when Count > 0
    std::uint32_t Count;  // its holders; 0 for a free slot
  };
  Slot& Find(std::uint64_t value) {
    const std::size_t mask = slots_.size() - 1;
    auto at = static_cast<std::size_t>((value * kHashFactor) >> (64 - bits_));
    while (slots_[at].Count != 0 && slots_[at].Value != value) at = (at + 1) & mask;
    return slots_[at];
  }
  void Grow() {
    std::vector<Slot> old(std::size_t{1} << ++bits_, Slot{0, 0});
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.Count != 0) Find(slot.Value) = slot;
    }
  }
  unsigned bits_ = kFirstBits;  // log2 of the slot count
  std::size_t used_ = 0;        // slots taken
  std::vector<Slot> slots_;
};

}  // namespace vizad
