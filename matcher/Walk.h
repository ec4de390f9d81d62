// The walk of one tree through a line (Walk.cpp) and the dispatch of the
// calls it queued (PendingCalls, matcher/CaptureList.h). The walk is
// compiled twice from one source: untraced, the form every FeedLine(line)
// runs, and traced, which reports each step to a WalkObserver, so the two
// forms cannot drift apart. Tested by
// tests/matcher/WalkTest.cpp.
#pragma once

#include <cstddef>

#include "matcher/Forest.h"

namespace vizad {

// Walks the tree headed by `head` (null: an empty slot) against the
// NUL-terminated `line`, hands every candidate to EvaluateCandidate and then
// runs the queued calls. Returns how many callbacks ran. The tree and the
// line are read only during the call. The calls' blocks come from `arena`
// (borrowed for the call; the matcher's own, reused from line to line), or
// each from the heap when it is null.
int WalkTree(PatternNode* head, const char* line, CallArena* arena = nullptr);

// The same walk of a line whose strlen the caller has measured already.
int WalkTree(PatternNode* head, const char* line, std::size_t lineLength,
             CallArena* arena = nullptr);

// The same walk with every node tried, every verdict and nothing else
// reported to `observer` (borrowed for the call).
int WalkTree(PatternNode* head, const char* line, WalkObserver& observer,
             CallArena* arena = nullptr);

// The work of one plain walk, for the walk planner's cost model.
struct PlainWalkWork {
  std::size_t Literals = 0;  // literals tried
  std::size_t Searched = 0;  // bytes their searches passed over (BytesSearched)
  std::size_t Captures = 0;  // captures passed
};

// The same walk, its work counted into `work` (zeroed by the caller).
int WalkTree(PatternNode* head, const char* line, PlainWalkWork& work, CallArena* arena = nullptr);

}  // namespace vizad
