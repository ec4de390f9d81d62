// The walk planner: how each tree of the forest is walked now. It holds the
// policy, each tree's stage (untried, in trial, given the plain walk or the
// index, over an index limit), the trial that decides between them by the
// cost model (plan/CostModel.h), the trees' event indexes and their
// lifetime, the entry prefilter in front of every walk, and the one
// learning window every learner of the fast path runs on. FeedLine asks it
// for each walk and reports the work of the walk back; TreeMethod asks it
// too, so the answer cannot drift from the decision. How a stage moves to
// the next, with an example: docs/design/walk-planner.md. Tested by
// tests/matcher/IndexedFeedTest.cpp, tests/matcher/EntryPrefilterTest.cpp
// and, under failing allocations, tests/oom/MatcherOomTest.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "matcher/Forest.h"
#include "matcher/Vizad.h"
#include "matcher/Walk.h"
#include "matcher/index/EntryPrefilter.h"
#include "matcher/index/EventIndexSet.h"
#include "matcher/index/TreeIndex.h"
#include "matcher/plan/CostModel.h"

namespace vizad {

// Where a tree stands with the planner, for the forest of one generation.
enum class SlotStage : std::uint8_t {
  Untried,    // no index yet: walked node by node until the forest is quiet
  Trial,      // indexed: its walks alternate between the methods, each counted
  Plain,      // walked node by node: too small, or the trial found it cheaper
  Indexed,    // walked through its index: the trial found it cheaper
  OverLimit,  // too deep or too large for an index: walked node by node
};

// The planner's record of one tree.
struct SlotPlan {
  std::uint64_t Generation = ~std::uint64_t{0};  // the forest's generation the stage is for
  std::uint32_t Build = 0;                       // the build number of its index, while one is held
  SlotStage Stage = SlotStage::Untried;          // where the tree stands
};

// How the next walk of a tree goes.
struct PlannedWalk {
  enum class How : std::uint8_t {
    Plain,       // node by node
    PlainTrial,  // node by node, its work counted for the trial
    Indexed,     // through Index (a trial's walk too while the tree is in trial)
  };
  How Method;           // the walk
  TreeIndex* Index;     // for Indexed: the tree's fresh index, owned by the planner; else null
  std::uint32_t Build;  // for PlainTrial: the index's build number, to match the report to it
};

class WalkPlanner {
 public:
  // Every learner of the fast path learns over this many lines (or walks of
  // a tree) after the forest changes: the prefilter samples the first
  // window's pairs and judges its plans over four windows, a tree's trial
  // is one window of walks, and the fragment scan's refiling learns over
  // the first half of one and is measured over the second.
  static constexpr std::uint32_t kLearningWindow = 64;

  // A planner under the default policy that counts into `counters`
  // (borrowed: the matcher's, which outlives it).
  explicit WalkPlanner(IndexCounters& counters) : counters_(&counters) {}

  void SetPolicy(const IndexPolicy& policy) { policy_ = policy; }
  const IndexPolicy& Policy() const { return policy_; }

  // Counts one fed line of the forest of `generation`: a stale index is
  // rebuilt only once the forest has been quiet for the policy's QuietLines.
  void NoteLine(std::uint64_t generation) {
    if (fedGeneration_ != generation) {
      fedGeneration_ = generation;
      linesSinceChange_ = 0;
    } else if (linesSinceChange_ < ~std::uint32_t{0}) {
      ++linesSinceChange_;
    }
  }

  // The line's length and which of its two trees (roots[first] and
  // roots[0]) may hold a candidate: through the entry prefilter when the
  // policy asks for it, else both.
  EntryVerdict CheckEntries(const std::array<PatternNode*, 256>& roots, unsigned first,
                            const char* line, std::uint64_t generation) {
    constexpr unsigned kBoth = EntryPrefilter::kFirstTree | EntryPrefilter::kZeroTree;
    if (!policy_.EntryFilter) return EntryVerdict{std::strlen(line), kBoth};
    return entries_.Check(roots, first, kBoth, line, generation);
  }

  // How the next walk of tree `slot` goes: headed by `head` (non-null), in
  // the forest of `generation`, with `events` events. May build the tree's
  // index (counted in Builds); a build that runs out of memory leaves the
  // tree to the plain walk.
  PlannedWalk Next(unsigned slot, PatternNode* head, std::uint64_t generation,
                   std::uint32_t events) {
    // The stages that stay for good, answered here: most walks ask them.
    const SlotPlan& plan = slots_[slot];
    if (policy_.Method == IndexPolicy::Use::ByCost && plan.Generation == generation) {
      if (plan.Stage == SlotStage::Plain || plan.Stage == SlotStage::OverLimit || events < 2) {
        return PlannedWalk{PlannedWalk::How::Plain, nullptr, 0};
      }
      if (plan.Stage == SlotStage::Indexed) {
        return PlannedWalk{PlannedWalk::How::Indexed, indexes_->Find(slot), plan.Build};
      }
    }
    return Plan(slot, head, generation, events);
  }
  // Reports the work of a trial's indexed walk of tree `slot` (the last
  // walk Next planned for it), before its calls run. Counted only by cost
  // and while the tree is in trial; the decision may release the index.
  void NoteIndexWalk(unsigned slot, const IndexWalkWork& work) {
    if (policy_.Method == IndexPolicy::Use::ByCost && slots_[slot].Stage == SlotStage::Trial) {
      NoteTrialWalk(slot, nullptr, &work);
    }
  }
  // Reports the work of a trial's plain walk of tree `slot` planned with
  // `planned`, now that the forest is at `generation`: ignored when a
  // callback of the walk changed the forest, or a nested FeedLine rebuilt
  // the index or ended the trial.
  void NotePlainWalk(unsigned slot, const PlannedWalk& planned, std::uint64_t generation,
                     const PlainWalkWork& work) {
    const SlotPlan& plan = slots_[slot];
    if (plan.Stage == SlotStage::Trial && plan.Generation == generation &&
        plan.Build == planned.Build) {
      NoteTrialWalk(slot, &work, nullptr);
    }
  }

  // How tree `slot` of the forest of `generation` is walked now, for a tree
  // that exists: EventIndex when the policy and its stage give it the index.
  WalkMethod Method(unsigned slot, std::uint64_t generation) const;
  // Releases every index (Clear: the forest is gone). None may be in use.
  void ReleaseIndexes() { indexes_.reset(); }
  // The heap memory the indexes hold now.
  std::size_t IndexBytes() const { return indexes_ == nullptr ? 0 : indexes_->Bytes(); }

 private:
  // Next for every other case: the policy, and the stages that move on.
  PlannedWalk Plan(unsigned slot, PatternNode* head, std::uint64_t generation,
                   std::uint32_t events);
  // The plan of tree `slot` for the forest of `generation`: Untried when
  // the record is of an earlier forest.
  SlotPlan& PlanOf(unsigned slot, std::uint64_t generation) {
    SlotPlan& plan = slots_[slot];
    if (plan.Generation != generation) plan = SlotPlan{generation, 0, SlotStage::Untried};
    return plan;
  }
  // Builds the index of tree `slot` (headed by `head`) into `plan`: stage
  // Trial, or OverLimit; false, with the stage unchanged, when the forest is
  // not quiet yet or memory runs out.
  bool BuildIndex(unsigned slot, PatternNode* head, SlotPlan& plan);
  // Adds one trial walk's work (the plain walk's or the index's) to the
  // trial of tree `slot`; at the window's end, decides.
  void NoteTrialWalk(unsigned slot, const PlainWalkWork* plain, const IndexWalkWork* index);

  IndexCounters* counters_;                          // the matcher's (not owned)
  IndexPolicy policy_ = IndexPolicy::ByCost();       // when the indexes are used
  std::uint64_t fedGeneration_ = ~std::uint64_t{0};  // generation when the last line was fed
  std::uint32_t linesSinceChange_ = 0;               // lines fed since the forest last changed
  std::array<SlotPlan, 256> slots_{};                // per tree
  std::array<TreeCosts, 256> trials_{};              // per tree in trial: the work counted so far
  std::unique_ptr<EventIndexSet> indexes_;           // made at the first build
  // Held in the planner itself, not behind a pointer of its own: every line
  // reads it, and its plan's address is then one load from the planner's.
  EntryPrefilter entries_{kLearningWindow};
};

}  // namespace vizad
