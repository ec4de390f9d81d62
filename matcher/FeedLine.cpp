// Vizad::FeedLine: picks the two trees a line is walked through (the tree of
// its first character, then slot 0) and, for each, whether it is walked node
// by node (Walk.cpp) or through its event index (index/EventIndex.h), which
// hands the same candidates to the same check in the same order; in front of
// both, the entry prefilter (index/EntryPrefilter.h) skips the trees whose
// entry literals the line lacks. An index that cannot be
// built for want of memory leaves the tree to the plain walk.
// Tested by tests/matcher/WalkTest.cpp and tests/matcher/IndexedFeedTest.cpp,
// and under failing allocations by tests/oom/MatcherOomTest.cpp.
#include <cstring>
#include <new>

#include "matcher/CaptureList.h"
#include "matcher/Fold.h"
#include "matcher/Vizad.h"
#include "matcher/Walk.h"
#include "matcher/index/CostModel.h"
#include "matcher/index/EntryPrefilter.h"
#include "matcher/index/EventIndex.h"

namespace vizad {

void EventIndexSetDeleter::operator()(EventIndexSet* set) const { delete set; }
void EntryPrefilterDeleter::operator()(EntryPrefilter* prefilter) const { delete prefilter; }

std::size_t Vizad::IndexBytes() const { return Indexes == nullptr ? 0 : Indexes->Bytes(); }

WalkMethod Vizad::TreeMethod(unsigned slot) const {
  if (Roots[slot] == nullptr) return WalkMethod::Empty;
  if (Policy.Method == IndexPolicy::Use::Never || Indexes == nullptr) return WalkMethod::PlainWalk;
  const TreeIndex* tree = Indexes->Find(slot);
  if (!Fresh(tree)) return WalkMethod::PlainWalk;
  // (By cost, a tree given the plain walk has no index any more.)
  if (Policy.Method == IndexPolicy::Use::Always) {
    return tree->Usable() ? WalkMethod::EventIndex : WalkMethod::PlainWalk;
  }
  return tree->Choice();
}

TreeIndex* Vizad::IndexFor(unsigned slot, TreeIndex* held) {
  TreeIndex* tree = held;
  const bool always = Policy.Method == IndexPolicy::Use::Always;
  if (!Fresh(tree) || (always && !tree->Complete())) {
    if (LinesSinceChange < Policy.QuietLines) return nullptr;
    if (Indexes == nullptr) {
      Indexes.reset(new (std::nothrow) EventIndexSet());
      if (Indexes == nullptr) return nullptr;  // no memory for the index: the plain walk
    }
    Indexes->Release(slot);  // its node pointers may dangle already
    try {
      std::unique_ptr<TreeIndex>& holder = Indexes->Place(slot);
      holder = TreeIndex::Build(Roots[slot], Generation);
      tree = holder.get();
    } catch (const std::bad_alloc&) {
      return nullptr;  // nothing is kept of a build that ran out of memory: the plain walk
    }
    ++Counters.Builds;
    if (NoteChoice(slot, *tree)) return nullptr;
  }
  return tree;
}

bool Vizad::WalkedPlainNow(unsigned slot) const {
  return Policy.Method == IndexPolicy::Use::Never ||
         (Policy.Method == IndexPolicy::Use::ByCost &&
          (SlotEvents[slot] < 2 || PlainChosen[slot] == Generation + 1));
}

bool Vizad::Fresh(const TreeIndex* tree) const {
  return tree != nullptr && tree->Generation() == Generation;
}

bool Vizad::NoteChoice(unsigned slot, const TreeIndex& tree) {
  if (!tree.Decided() || tree.Choice() != WalkMethod::PlainWalk) return false;
  PlainChosen[slot] = Generation + 1;
  Indexes->Release(slot);  // nothing of it is used by cost any more
  return true;
}

namespace {

// Counts the steps of a plain walk of a line of `lineLength` bytes for the
// cost model's trial.
class StepCounter final : public WalkObserver {
 public:
  explicit StepCounter(std::size_t lineLength) : lineLength_(lineLength) {}
  std::size_t Literals = 0;  // literals tried
  std::size_t Searched = 0;  // bytes their searches passed over
  std::size_t Captures = 0;  // captures passed
  void Step(const WalkStep& step) override {
    if (step.Outcome == StepOutcome::CapturePassed) {
      ++Captures;
      return;
    }
    ++Literals;
    const bool found =
        step.Outcome == StepOutcome::Found || step.Outcome == StepOutcome::InPlaceEqual;
    Searched += BytesSearched(step.From, found, step.FoundAt, lineLength_);
  }

 private:
  std::size_t lineLength_;
};

// Made at the first line that a prefilter is asked for; out of line, so that
// FeedLine's own path stays short.
[[gnu::noinline]] EntryPrefilter* NewEntryPrefilter() { return new EntryPrefilter(); }

}  // namespace

inline EntryVerdict Vizad::CheckEntries(unsigned first, const char* line) {
  // Every tree is filtered, whichever way it is walked: a line that holds
  // none of its entry literals can reach no candidate in it.
  const unsigned filtered =
      Policy.EntryFilter ? EntryPrefilter::kFirstTree | EntryPrefilter::kZeroTree : 0;
  if (filtered == 0) {
    return EntryVerdict{std::strlen(line), EntryPrefilter::kFirstTree | EntryPrefilter::kZeroTree};
  }
  if (Entries == nullptr) Entries.reset(NewEntryPrefilter());
  return Entries->Check(Roots, first, filtered, line, Generation);
}

void Vizad::WalkSlot(unsigned slot, const char* line, std::size_t lineLength) {
  PatternNode* head = Roots[slot];
  if (head == nullptr) return;
  const bool byCost = Policy.Method == IndexPolicy::Use::ByCost;
  // By cost, a tree of one event is walked at once (an index has nothing to
  // skip there), and so is one the cost model gave the plain walk.
  if (WalkedPlainNow(slot)) {
    ++Counters.PlainWalks;
    WalkTree(head, line, lineLength, &callArena_);
    return;
  }
  // The index the tree has, fresh or stale, looked up once for the walk.
  TreeIndex* const held = Indexes == nullptr ? nullptr : Indexes->Find(slot);
  // By cost, a tree whose whole walk costs less than an indexed one is
  // given the plain walk before any index is built for it.
  if (byCost && LinesSinceChange >= Policy.QuietLines && !Fresh(held) &&
      TreeIndex::NeverPays(head)) {
    PlainChosen[slot] = Generation + 1;
    ++Counters.PlainWalks;
    WalkTree(head, line, lineLength, &callArena_);
    return;
  }
  TreeIndex* index = IndexFor(slot, held);
  const WalkMethod method = index == nullptr  ? WalkMethod::PlainWalk
                            : byCost          ? index->NextWalk()
                            : index->Usable() ? WalkMethod::EventIndex
                                              : WalkMethod::PlainWalk;
  if (method == WalkMethod::EventIndex) {
    PendingCalls pending(&callArena_);  // released unrun if the check throws
    if (index->Collect(line, lineLength, pending, Counters)) {
      ++Counters.IndexedWalks;
      if (byCost && !index->Decided()) {
        index->NoteIndexWalk();
        NoteChoice(slot, *index);
      }
      // The index is not touched again: a callback may change the forest,
      // and a nested FeedLine may rebuild or drop it.
      pending.Run();
      return;
    }
  }
  ++Counters.PlainWalks;
  if (byCost && index != nullptr && !index->Decided()) {
    // A trial walk: the plain walk, its steps counted.
    StepCounter steps(lineLength);
    const std::uint64_t generation = Generation;
    const std::uint64_t builds = Counters.Builds;
    WalkTree(head, line, steps, &callArena_);
    // The index is still the one asked unless a callback changed the forest,
    // or a nested FeedLine built another or gave the tree the plain walk
    // (which releases the index).
    if (Generation == generation && Counters.Builds == builds &&
        PlainChosen[slot] != Generation + 1 && !index->Decided()) {
      index->NotePlainWalk(steps.Literals, steps.Searched, steps.Captures);
      NoteChoice(slot, *index);
    }
    return;
  }
  WalkTree(head, line, lineLength, &callArena_);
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
  observer.EndTree(first, WalkTree(Roots[first], line, observer, &callArena_));
  observer.BeginTree(0, Roots[0]);
  observer.EndTree(0, WalkTree(Roots[0], line, observer, &callArena_));
}

}  // namespace vizad
