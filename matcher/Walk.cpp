// WalkTree: follows a tree's literal segments through a line depth first and
// hands every candidate node to EvaluateCandidate; the dispatch runs and
// releases the queued calls once the tree's walk is over. (FeedLine.cpp picks
// the two trees a line is walked through.)
//
// The walk is a quick filter. With "#*#This makes #1# Death#*#" in slot 0:
//
//   capture "*"        consumes nothing, passed through
//   "This makes "      searched from the level's start; found, position after it
//   capture "1"        passed through
//   " Death"           searched from there; found at the line end -> candidate
//   capture "*"        no children: a candidate whatever is left
//
// Every literal is taken at its first occurrence at or after the position; a
// literal that is not found prunes its whole subtree, and each sibling starts
// again from the position its level began at.
//
// FeedLine walks a large tree through its event index instead
// (index/TreeIndex.h), which hands the same candidates to EvaluateCandidate
// in the same order; this walk stays the reference, the traced walk and the
// walk of small trees. Tested by tests/matcher/WalkTest.cpp, against the
// index by tests/matcher/IndexedFeedTest.cpp, and under failing allocations
// and throwing callbacks by tests/oom/MatcherOomTest.cpp.
#include "matcher/Walk.h"

#include <cstring>

#include "matcher/CaptureList.h"
#include "matcher/Check.h"
#include "matcher/Evaluate.h"
#include "matcher/LiteralStep.h"
#include "matcher/SpillArray.h"

namespace vizad {
namespace {

// Paths of up to this many nodes are walked with the fixed stack.
constexpr std::size_t kWalkStackFixed = FixedPart(100);

// One level of the path being walked.
struct WalkEntry {
  const char* Start;    // position from which every node of the level is tried
  PatternNode* Parent;  // node whose child list this level is; null at level 0
};

// The walk; with kTraced, every node tried and every verdict goes to
// `observer` (then non-null; ignored otherwise). It stays one function: it is
// the hot loop, and each step reads the node, position and stack the step
// before left, which split into parts would pass back and forth.
template <bool kTraced>
int WalkTreeAs(PatternNode* head, const char* line, std::size_t lineLength, WalkObserver* observer,
               CallArena* arena) {
  VIZAD_DCHECK(!kTraced || observer != nullptr);
  VIZAD_DCHECK(lineLength == std::strlen(line));
  if (head == nullptr) return 0;
  const char* const lineEnd = line + lineLength;
  PendingCalls pending(arena);  // released unrun if an allocation below throws
  SpillArray<WalkEntry, kWalkStackFixed> stack;
  stack[0] = WalkEntry{line, nullptr};
  std::size_t depth = 1;
  PatternNode* node = head;
  const char* position = line;

  for (;;) {
    bool passed;  // matched or candidate: the children are tried next
    bool candidate = false;
    [[maybe_unused]] const char* const from = position;
    [[maybe_unused]] StepOutcome outcome;
    [[maybe_unused]] const char* foundAt = nullptr;
    if (node->Type == NodeType::Literal) {
      const auto left = static_cast<std::size_t>(lineEnd - position);
      const char* found = StepLiteral(position, left, node->Text, node->Length, outcome);
      passed = found != nullptr;
      if (passed) {
        position = found + node->Length;
        candidate = position == lineEnd;
      }
      if constexpr (kTraced) foundAt = found;
    } else {
      passed = true;
      candidate = node->FirstChild == nullptr || node->Events != nullptr;
      if constexpr (kTraced) outcome = StepOutcome::CapturePassed;
    }
    if constexpr (kTraced) {
      observer->Step(WalkStep{node, depth - 1, static_cast<std::size_t>(from - line), outcome,
                              foundAt != nullptr ? static_cast<std::size_t>(foundAt - line) : 0,
                              candidate});
    }
    if (candidate) {
      if constexpr (kTraced) {
        EvaluateCandidate(pending, node, line, lineLength, *observer);
      } else {
        EvaluateCandidate(pending, node, line, lineLength);
      }
    }

    if (passed && node->FirstChild != nullptr) {
      stack.Reserve(depth + 1, depth);
      stack[depth++] = WalkEntry{position, node};
      node = node->FirstChild;
      continue;
    }
    // The next node: a sibling, or the sibling of the nearest ancestor that has one.
    while (node->NextSibling == nullptr) {
      if (--depth == 0) return pending.Run();
      node = stack[depth].Parent;
    }
    node = node->NextSibling;
    position = stack[depth - 1].Start;
  }
}

}  // namespace

int WalkTree(PatternNode* head, const char* line, CallArena* arena) {
  return WalkTreeAs<false>(head, line, std::strlen(line), nullptr, arena);
}

int WalkTree(PatternNode* head, const char* line, std::size_t lineLength, CallArena* arena) {
  return WalkTreeAs<false>(head, line, lineLength, nullptr, arena);
}

int WalkTree(PatternNode* head, const char* line, WalkObserver& observer, CallArena* arena) {
  return WalkTreeAs<true>(head, line, std::strlen(line), &observer, arena);
}

namespace {

// Counts the work of a plain walk into a PlainWalkWork.
class WorkCounter final : public WalkObserver {
 public:
  WorkCounter(PlainWalkWork& work, std::size_t lineLength) : work_(work), lineLength_(lineLength) {}
  void Step(const WalkStep& step) override {
    if (step.Outcome == StepOutcome::CapturePassed) {
      ++work_.Captures;
      return;
    }
    ++work_.Literals;
    const bool found =
        step.Outcome == StepOutcome::Found || step.Outcome == StepOutcome::InPlaceEqual;
    work_.Searched += BytesSearched(step.From, found, step.FoundAt, lineLength_);
  }

 private:
  PlainWalkWork& work_;     // the caller's
  std::size_t lineLength_;  // strlen of the line walked
};

}  // namespace

int WalkTree(PatternNode* head, const char* line, PlainWalkWork& work, CallArena* arena) {
  const std::size_t length = std::strlen(line);
  WorkCounter counter(work, length);
  return WalkTreeAs<true>(head, line, length, &counter, arena);
}

}  // namespace vizad
