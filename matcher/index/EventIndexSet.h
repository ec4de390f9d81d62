// EventIndexSet: the event indexes of a matcher's trees, filed by Roots
// slot, owned by the walk planner (plan/WalkPlanner.h). Tested through the
// planner by tests/matcher/IndexedFeedTest.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "matcher/Check.h"
#include "matcher/Fold.h"
#include "matcher/index/TreeIndex.h"

namespace vizad {

// The indexes of a matcher's trees, filed by Roots slot. Only the slots
// that were given an index hold room for one (most forests index one or two
// trees): a byte per slot says where its index is kept.
class EventIndexSet {
 public:
  // The index of tree `slot`, or null.
  TreeIndex* Find(unsigned slot) const {
    VIZAD_DCHECK(slot < 256);
    const std::uint8_t at = placeOf_[slot];
    return at == 0 ? nullptr : held_[at - 1].get();
  }
  // The holder of the index of tree `slot`, made at its first call (which
  // may throw std::bad_alloc, leaving the set as it was).
  std::unique_ptr<TreeIndex>& Place(unsigned slot) {
    VIZAD_DCHECK(slot < 256);
    if (placeOf_[slot] == 0) {
      held_.emplace_back();
      placeOf_[slot] = static_cast<std::uint8_t>(held_.size());
    }
    return held_[placeOf_[slot] - 1];
  }
  // Releases the index of tree `slot`, if it has one; its place stays.
  void Release(unsigned slot) {
    VIZAD_DCHECK(slot < 256);
    if (placeOf_[slot] != 0) held_[placeOf_[slot] - 1].reset();
  }
  // The memory of the set and of every index it holds.
  std::size_t Bytes() const {
    std::size_t bytes = sizeof(*this) + held_.capacity() * sizeof(held_[0]);
    for (const std::unique_ptr<TreeIndex>& tree : held_) {
      if (tree != nullptr) bytes += tree->Bytes();
    }
    return bytes;
  }

 private:
  // A byte numbers every slot that can hold a tree (the folded first bytes
  // and slot 0).
  static constexpr std::size_t kTreeSlots = [] {
    std::size_t count = 0;
    for (unsigned b = 0; b < 256; ++b) count += SlotOfFirstByte(static_cast<unsigned char>(b)) == b;
    return count;
  }();
  static_assert(kTreeSlots < 256, "a slot's place in held_ fits in a byte");

  std::array<std::uint8_t, 256> placeOf_{};       // per slot: 1 + its place in held_; 0: none
  std::vector<std::unique_ptr<TreeIndex>> held_;  // the indexes, in the order of their slots'
                                                  // first builds; null where released
};

}  // namespace vizad
