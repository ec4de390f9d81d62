// WalkPlanner: the stage machine of each tree (docs/design/walk-planner.md),
// the builds of the indexes and the trial's decision. Tested by
// tests/matcher/IndexedFeedTest.cpp and tests/oom/MatcherOomTest.cpp.
#include "matcher/plan/WalkPlanner.h"

#include <new>

#include "matcher/Check.h"

namespace vizad {

PlannedWalk WalkPlanner::Plan(unsigned slot, PatternNode* head, std::uint64_t generation,
                              std::uint32_t events) {
  VIZAD_DCHECK(slot < 256 && head != nullptr);
  constexpr PlannedWalk kPlain{PlannedWalk::How::Plain, nullptr, 0};
  if (policy_.Method == IndexPolicy::Use::Never) return kPlain;
  const bool always = policy_.Method == IndexPolicy::Use::Always;
  // By cost, a tree of one event is walked at once: an index has nothing to
  // skip there.
  if (!always && events < 2) return kPlain;
  SlotPlan& plan = PlanOf(slot, generation);
  switch (plan.Stage) {
    case SlotStage::Untried:
      // By cost, a tree whose whole walk costs less than an indexed one is
      // given the plain walk before any index is built for it.
      if (!always && linesSinceChange_ >= policy_.QuietLines && IndexNeverPays(head)) {
        plan.Stage = SlotStage::Plain;
        return kPlain;
      }
      if (!BuildIndex(slot, head, plan)) return kPlain;
      return Plan(slot, head, generation, events);
    case SlotStage::Plain:
      // Forced to the index, a tree the trial gave the plain walk is built again.
      if (always && BuildIndex(slot, head, plan)) return Plan(slot, head, generation, events);
      return kPlain;
    case SlotStage::OverLimit:
      return kPlain;
    case SlotStage::Indexed:
      return PlannedWalk{PlannedWalk::How::Indexed, indexes_->Find(slot), plan.Build};
    case SlotStage::Trial: {
      // While the trial learns, the method counted fewer times so far.
      const TreeCosts& costs = trials_[slot];
      if (always || costs.IndexWalks < costs.PlainWalks) {
        return PlannedWalk{PlannedWalk::How::Indexed, indexes_->Find(slot), plan.Build};
      }
      return PlannedWalk{PlannedWalk::How::PlainTrial, nullptr, plan.Build};
    }
  }
  return kPlain;
}

bool WalkPlanner::BuildIndex(unsigned slot, PatternNode* head, SlotPlan& plan) {
  if (linesSinceChange_ < policy_.QuietLines) return false;
  if (indexes_ == nullptr) {
    indexes_.reset(new (std::nothrow) EventIndexSet());
    if (indexes_ == nullptr) return false;  // no memory for the index: the plain walk
  }
  indexes_->Release(slot);  // its node pointers may dangle already
  try {
    std::unique_ptr<TreeIndex>& holder = indexes_->Place(slot);
    holder = TreeIndex::Build(head, kLearningWindow);
  } catch (const std::bad_alloc&) {
    return false;  // nothing is kept of a build that ran out of memory: the plain walk
  }
  ++counters_->Builds;
  if (indexes_->Find(slot) == nullptr) {
    plan.Stage = SlotStage::OverLimit;
    return true;
  }
  plan.Stage = SlotStage::Trial;
  plan.Build = static_cast<std::uint32_t>(counters_->Builds);
  trials_[slot] = TreeCosts{};
  return true;
}

void WalkPlanner::NoteTrialWalk(unsigned slot, const PlainWalkWork* plain,
                                const IndexWalkWork* index) {
  TreeCosts& costs = trials_[slot];
  if (plain != nullptr) {
    costs.PlainWalk += PlainWalkCost(*plain);
    ++costs.PlainWalks;
  } else {
    costs.Index += IndexWalkCost(*index);
    ++costs.IndexWalks;
  }
  if (costs.PlainWalks + costs.IndexWalks < kLearningWindow) return;
  if (CheapestMethod(costs) == WalkMethod::EventIndex) {
    slots_[slot].Stage = SlotStage::Indexed;
    return;
  }
  slots_[slot].Stage = SlotStage::Plain;
  indexes_->Release(slot);  // nothing of it is used by cost any more
}

WalkMethod WalkPlanner::Method(unsigned slot, std::uint64_t generation) const {
  const SlotPlan& plan = slots_[slot];
  if (policy_.Method == IndexPolicy::Use::Never || plan.Generation != generation) {
    return WalkMethod::PlainWalk;
  }
  const bool indexed =
      plan.Stage == SlotStage::Indexed ||
      (policy_.Method == IndexPolicy::Use::Always && plan.Stage == SlotStage::Trial);
  return indexed ? WalkMethod::EventIndex : WalkMethod::PlainWalk;
}

}  // namespace vizad
