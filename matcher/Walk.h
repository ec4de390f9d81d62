// The walk of one tree through a line (Walk.cpp) and the dispatch of the
// calls it queued. The walk is compiled twice from one source: untraced, the
// form every FeedLine(line) runs, and traced, which reports each step to a
// WalkObserver, so the two forms cannot drift apart.
#pragma once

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

// Runs the queued calls from `pending` on, releasing each call and its
// values as soon as its callback returns; takes ownership of the whole list.
// Returns how many ran.
int RunPendingCalls(PendingCall* pending);

}  // namespace vizad
