// Vizad::FeedLine: picks the two trees a line is walked through (the tree of
// its first character, then slot 0) and walks each as the walk planner
// (plan/WalkPlanner.h) says: node by node (Walk.cpp) or through its event
// index (index/TreeIndex.h), which hands the same candidates to the same
// check in the same order; in front of both, the planner's entry prefilter
// skips the trees whose entry literals the line lacks.
// Tested by tests/matcher/WalkTest.cpp and tests/matcher/IndexedFeedTest.cpp,
// and under failing allocations by tests/oom/MatcherOomTest.cpp.
#include <cstring>

#include "matcher/CaptureList.h"
#include "matcher/Check.h"
#include "matcher/Fold.h"
#include "matcher/Vizad.h"
#include "matcher/Walk.h"
#include "matcher/index/EntryPrefilter.h"
#include "matcher/index/TreeIndex.h"
#include "matcher/plan/WalkPlanner.h"

namespace vizad {

void WalkPlannerDeleter::operator()(WalkPlanner* planner) const { delete planner; }

void Vizad::SetIndexPolicy(const IndexPolicy& policy) { Planner->SetPolicy(policy); }

std::size_t Vizad::IndexBytes() const { return Planner->IndexBytes(); }

WalkMethod Vizad::TreeMethod(unsigned slot) const {
  if (Roots[slot] == nullptr) return WalkMethod::Empty;
  return Planner->Method(slot, Generation);
}

bool Vizad::WalkIndexed(unsigned slot, TreeIndex& index, const char* line, std::size_t lineLength) {
  PendingCalls pending(&callArena_);  // released unrun if the check throws
  IndexWalkWork work;
  if (!index.Collect(line, lineLength, pending, Counters, work)) return false;
  ++Counters.IndexedWalks;
  Planner->NoteIndexWalk(slot, work);
  // The index is not touched again: a callback may change the forest, and a
  // nested FeedLine may rebuild or drop it.
  pending.Run();
  return true;
}

void Vizad::WalkSlot(unsigned slot, const char* line, std::size_t lineLength) {
  PatternNode* head = Roots[slot];
  if (head == nullptr) return;
  const PlannedWalk walk = Planner->Next(slot, head, Generation, SlotEvents[slot]);
  switch (walk.Method) {
    case PlannedWalk::How::Indexed:
      VIZAD_DCHECK(walk.Index != nullptr);  // the planner plans no index it does not hold
      if (WalkIndexed(slot, *walk.Index, line, lineLength)) return;
      break;  // a line over the index's limits: the plain walk
    case PlannedWalk::How::PlainTrial: {
      ++Counters.PlainWalks;
      PlainWalkWork work;
      WalkTree(head, line, work, &callArena_);
      // Ignored by the planner if a callback changed the forest meanwhile.
      Planner->NotePlainWalk(slot, walk, Generation, work);
      return;
    }
    case PlannedWalk::How::Plain:
      break;
  }
  ++Counters.PlainWalks;
  WalkTree(head, line, lineLength, &callArena_);
}

void Vizad::FeedLine(const char* line) {
  if (line[0] == '\0') return;
  Planner->NoteLine(Generation);  // a stale index waits for quiet
  const unsigned first = SlotOfFirstByte(static_cast<unsigned char>(line[0]));
  const std::uint64_t checked = Generation;
  const EntryVerdict entry = Planner->CheckEntries(Roots, first, line, Generation);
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
  observer.EndTree(first, WalkTree(Roots[first], line, observer, &callArena_));
  observer.BeginTree(0, Roots[0]);
  observer.EndTree(0, WalkTree(Roots[0], line, observer, &callArena_));
}

}  // namespace vizad
