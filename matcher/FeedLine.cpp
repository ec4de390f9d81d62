// Vizad::FeedLine: picks the two trees a line is walked through (the tree of
// its first character, then slot 0) and, for each, whether it is walked node
// by node (Walk.cpp) or through its event index (index/EventIndex.h), which
// hands the same candidates to the same check in the same order. An index
// that cannot be built for want of memory leaves the tree to the plain walk.
// Tested by tests/matcher/WalkTest.cpp and tests/matcher/IndexedFeedTest.cpp,
// and under failing allocations by tests/oom/MatcherOomTest.cpp.
#include <cstring>
#include <new>

#include "matcher/Fold.h"
#include "matcher/Vizad.h"
#include "matcher/Walk.h"
#include "matcher/index/EventIndex.h"

namespace vizad {

void EventIndexSetDeleter::operator()(EventIndexSet* set) const { delete set; }

std::size_t Vizad::IndexBytes() const {
  if (Indexes == nullptr) return 0;
  std::size_t bytes = sizeof(EventIndexSet);
  for (const auto& tree : Indexes->Trees) {
    if (tree != nullptr) bytes += tree->Bytes();
  }
  return bytes;
}

TreeIndex* Vizad::IndexFor(unsigned slot) {
  if (SlotEvents[slot] < Policy.MinEvents) return nullptr;
  if (Indexes == nullptr) {
    if (LinesSinceChange < Policy.QuietLines) return nullptr;
    Indexes.reset(new (std::nothrow) EventIndexSet());
    if (Indexes == nullptr) return nullptr;  // no memory for the index: the plain walk
  }
  std::unique_ptr<TreeIndex>& tree = Indexes->Trees[slot];
  if (tree == nullptr || tree->Generation() != Generation) {
    if (LinesSinceChange < Policy.QuietLines) return nullptr;
    tree.reset();  // its node pointers may dangle already
    try {
      tree = TreeIndex::Build(Roots[slot], Generation);
    } catch (const std::bad_alloc&) {
      return nullptr;  // nothing is kept of a build that ran out of memory: the plain walk
    }
    ++Counters.Builds;
  }
  return tree->Usable() ? tree.get() : nullptr;
}

void Vizad::WalkSlot(unsigned slot, const char* line) {
  PatternNode* head = Roots[slot];
  if (head == nullptr) return;
  if (SlotEvents[slot] < Policy.MinEvents) {  // a small tree: the plain walk, at once
    ++Counters.PlainWalks;
    WalkTree(head, line);
    return;
  }
  if (TreeIndex* index = IndexFor(slot)) {
    PendingCalls pending;  // released unrun if the check throws
    if (index->Collect(line, std::strlen(line), pending.head(), Counters)) {
      ++Counters.IndexedWalks;
      // The index is not touched again: a callback may change the forest,
      // and a nested FeedLine may rebuild or drop it.
      RunPendingCalls(pending.Take());
      return;
    }
  }
  ++Counters.PlainWalks;
  WalkTree(head, line);
}

void Vizad::FeedLine(const char* line) {
  if (line[0] == '\0') return;
  // Lines fed since the forest last changed: a stale index waits for quiet.
  if (FedGeneration != Generation) {
    FedGeneration = Generation;
    LinesSinceChange = 0;
  } else if (LinesSinceChange < ~std::uint32_t{0}) {
    ++LinesSinceChange;
  }
  // Each slot is read only when its walk begins: a callback of the first walk
  // may change slot 0.
  WalkSlot(SlotOfFirstByte(static_cast<unsigned char>(line[0])), line);
  WalkSlot(0, line);
}

void Vizad::FeedLine(const char* line, WalkObserver& observer) {
  if (line[0] == '\0') return;
  // Each slot is read only when its walk begins: a callback of the first walk
  // may change slot 0.
  const unsigned first = SlotOfFirstByte(static_cast<unsigned char>(line[0]));
  observer.BeginTree(first, Roots[first]);
  observer.EndTree(first, WalkTree(Roots[first], line, observer));
  observer.BeginTree(0, Roots[0]);
  observer.EndTree(0, WalkTree(Roots[0], line, observer));
}

}  // namespace vizad
