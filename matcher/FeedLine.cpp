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
#include "matcher/index/EntryPrefilter.h"
#include "matcher/index/EventIndex.h"

namespace vizad {

void EventIndexSetDeleter::operator()(EventIndexSet* set) const { delete set; }
void EntryPrefilterDeleter::operator()(EntryPrefilter* prefilter) const { delete prefilter; }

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

namespace {

// Made at the first line that a prefilter is asked for; out of line, so that
// FeedLine's own path stays short.
[[gnu::noinline]] EntryPrefilter* NewEntryPrefilter() { return new EntryPrefilter(); }

}  // namespace

inline EntryVerdict Vizad::CheckEntries(unsigned first, const char* line) {
  // Only the trees walked node by node are filtered; the index has its own
  // filter.
  unsigned filtered = 0;
  if (Policy.EntryFilter) {
    if (SlotEvents[first] < Policy.MinEvents) filtered |= EntryPrefilter::kFirstTree;
    if (SlotEvents[0] < Policy.MinEvents) filtered |= EntryPrefilter::kZeroTree;
  }
  if (filtered == 0) {
    return EntryVerdict{std::strlen(line), EntryPrefilter::kFirstTree | EntryPrefilter::kZeroTree};
  }
  if (Entries == nullptr) Entries.reset(NewEntryPrefilter());
  return Entries->Check(Roots, first, filtered, line, Generation);
}

void Vizad::WalkSlot(unsigned slot, const char* line, std::size_t lineLength) {
  PatternNode* head = Roots[slot];
  if (head == nullptr) return;
  if (SlotEvents[slot] < Policy.MinEvents) {  // a small tree: the plain walk, at once
    ++Counters.PlainWalks;
    WalkTree(head, line, lineLength);
    return;
  }
  if (TreeIndex* index = IndexFor(slot)) {
    PendingCalls pending;  // released unrun if the check throws
    if (index->Collect(line, lineLength, pending.head(), Counters)) {
      ++Counters.IndexedWalks;
      // The index is not touched again: a callback may change the forest,
      // and a nested FeedLine may rebuild or drop it.
      RunPendingCalls(pending.Take());
      return;
    }
  }
  ++Counters.PlainWalks;
  WalkTree(head, line, lineLength);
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
  const unsigned first = SlotOfFirstByte(static_cast<unsigned char>(line[0]));
  const std::uint64_t checked = Generation;
  const EntryVerdict entry = CheckEntries(first, line);
  // Each slot is read only when its walk begins: a callback of the first walk
  // may change slot 0, and the prefilter's answer for it is then stale.
  if ((entry.MayMatch & EntryPrefilter::kFirstTree) != 0) {
    WalkSlot(first, line, entry.Length);
  } else if (Roots[first] != nullptr) {
    ++Counters.EntrySkips;  // none of the tree's entry literals is in the line
  }
  if ((entry.MayMatch & EntryPrefilter::kZeroTree) != 0 || Generation != checked) {
    WalkSlot(0, line, entry.Length);
  } else if (Roots[0] != nullptr) {
    ++Counters.EntrySkips;
  }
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
