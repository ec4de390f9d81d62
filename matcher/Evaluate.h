// The whole-line check of one candidate node and the cutting out of its
// captures (Evaluate.cpp), in an untraced and a traced form compiled from
// one source. Tested by tests/matcher/EvaluateTest.cpp.
#pragma once

#include <cstddef>

#include "matcher/Forest.h"

namespace vizad {

class PendingCalls;  // matcher/CaptureList.h

// Decides which events of `candidate` (non-null) the whole `line` of
// `lineLength` bytes satisfies and puts one PendingCall for each in front of
// `pending`, which runs them.
void EvaluateCandidate(PendingCalls& pending, PatternNode* candidate, const char* line,
                       std::size_t lineLength);

// The same check with its verdict reported to `observer` (borrowed for the
// call).
void EvaluateCandidate(PendingCalls& pending, PatternNode* candidate, const char* line,
                       std::size_t lineLength, WalkObserver& observer);

}  // namespace vizad
