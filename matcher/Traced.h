// The walk and the candidate check in their two compiled forms: untraced, the
// form every FeedLine(line) runs, and traced, which reports each step to a
// WalkObserver. One source each, so the two forms cannot drift apart.
#pragma once

#include <cstddef>

#include "matcher/Vizad.h"

namespace vizad {

// WalkTree; with kTraced, every node tried and every verdict goes to
// `observer` (then non-null and borrowed for the call; ignored otherwise).
template <bool kTraced>
int WalkTreeTraced(PatternNode* head, const char* line, WalkObserver* observer);

// EvaluateCandidate; with kTraced, its verdict goes to `observer` as above.
template <bool kTraced>
void EvaluateCandidateTraced(PendingCall*& pendingHead, PatternNode* candidate, const char* line,
                             std::size_t lineLength, WalkObserver* observer);

// Runs the queued calls from the head on, releasing each call and its values
// as soon as its callback returns. Returns how many ran.
int RunPendingCalls(PendingCall* pending);

}  // namespace vizad
