// The walk of one tree through a line (Walk.cpp) and the dispatch of the
// calls it queued. The walk is compiled twice from one source: untraced, the
// form every FeedLine(line) runs, and traced, which reports each step to a
// WalkObserver, so the two forms cannot drift apart. Tested by
// tests/matcher/WalkTest.cpp.
#pragma once

#include <cstddef>

#include "matcher/Forest.h"

namespace vizad {

// Walks the tree headed by `head` (null: an empty slot) against the
// NUL-terminated `line`, hands every candidate to EvaluateCandidate and then
// runs the queued calls. Returns how many callbacks ran. The tree and the
// line are read only during the call.
int WalkTree(PatternNode* head, const char* line);

// The same walk of a line whose strlen the caller has measured already.
int WalkTree(PatternNode* head, const char* line, std::size_t lineLength);

// The same walk with every node tried, every verdict and nothing else
// reported to `observer` (borrowed for the call).
int WalkTree(PatternNode* head, const char* line, WalkObserver& observer);

// The work of one plain walk, for the walk planner's cost model.
struct PlainWalkWork {
  std::size_t Literals = 0;  // literals tried
  std::size_t Searched = 0;  // bytes their searches passed over (BytesSearched)
  std::size_t Captures = 0;  // captures passed
};

// The same walk, its work counted into `work` (zeroed by the caller).
int WalkTree(PatternNode* head, const char* line, PlainWalkWork& work);

// Runs the queued calls from `pending` on, releasing each call and its
// values as soon as its callback returns; takes ownership of the whole list.
// Returns how many ran. When a callback throws, its call and every call not
// yet run are released unrun and the exception goes on to the caller.
int RunPendingCalls(PendingCall* pending);

// Releases queued calls without running them, each with its values, from
// `pending` on along Next.
void ReleasePendingCalls(PendingCall* pending);

// The head of a pending list while it is being filled: owns the calls put on
// it and releases them unrun if it is destroyed still holding them (an
// allocation of the walk or the check threw). Take() hands them on to
// RunPendingCalls.
class PendingCalls {
 public:
  PendingCalls() = default;
  PendingCalls(const PendingCalls&) = delete;
  PendingCalls& operator=(const PendingCalls&) = delete;
  ~PendingCalls() { ReleasePendingCalls(head_); }

  // The list, in the form EvaluateCandidate fills.
  PendingCall*& Head() { return head_; }
  // Hands the whole list over to the caller, who then owns it.
  PendingCall* Take() {
    PendingCall* list = head_;
    head_ = nullptr;
    return list;
  }

 private:
  PendingCall* head_ = nullptr;  // first queued call, owned; null when empty
};

}  // namespace vizad
