// WalkObserver: what a traced FeedLine reports of its walk, step by step: the
// trees it walks, every node it tries and how, and the verdict of every
// candidate's whole-line check. Tools use it to explain why a line did or did
// not fire; benchmarks count the work of a walk with it.
//
// The plain walk is compiled twice: once with no observer, which is the walk
// every untraced FeedLine runs (no call and no test is left of the tracing
// there), and once with a WalkObserver, which FeedLine(line, observer) runs.
// So an explanation is always that of the real walk and the real evaluation.
// Tested by tests/tools/vizad_explain_test.py and
// tests/matcher/IndexedFeedTest.cpp.
#pragma once

#include <cstddef>

namespace vizad {

struct CaptureValue;
struct PatternNode;

// How a node was tried.
enum class StepOutcome {
  Found,           // literal searched for and found; FoundAt is where it begins
  NotFound,        // literal searched for and not found: its subtree is skipped
  TooLong,         // literal longer than what is left of the line: no search
  InPlaceEqual,    // literal exactly as long as what is left, compared there: equal
  InPlaceDiffers,  // the same comparison: different, so its subtree is skipped
  CapturePassed,   // a capture: consumes nothing, never fails
};

// One node tried by the walk, in walk order.
struct WalkStep {
  const PatternNode* Node;  // the node tried (borrowed; valid during the callback)
  std::size_t Level;        // 0 for a root, 1 for its children, ...
  std::size_t From;         // offset in the line from which it was tried
  StepOutcome Outcome;      // how the try went
  std::size_t FoundAt;      // Found / InPlaceEqual: offset where its text begins
  bool Candidate;           // handed to the whole-line check next
};

// Why the whole-line check refused a candidate.
enum class Refusal {
  None,                // accepted
  LengthDiffers,       // no captures: the path's texts joined are not the whole line
  FirstRunNotAtStart,  // the literal text before the first capture does not begin the line
  RunNotFound,         // a literal text between two captures is not found from Position
  FinalRunNotAtEnd,    // the literal text after the last capture does not end the line
  FinalRunOverlaps,    // it ends the line but begins before Position
};

// The whole-line check of one candidate.
struct CandidateVerdict {
  const PatternNode* Node;       // the candidate (borrowed); its Events are what fires
  Refusal Reason;                // None when the line satisfies the path
  const char* Run;               // refused on a literal text: that text (borrowed), else null
  std::size_t Position;          // RunNotFound / FinalRunOverlaps: where the capture began
  const CaptureValue* Captures;  // accepted: the pairs cut out (borrowed), null without captures
};

// Receives the steps of a traced FeedLine. Every pointer it is handed is
// borrowed for the call only. A callback that feeds the matcher again from
// inside runs an untraced FeedLine: that walk is not reported.
class WalkObserver {
 public:
  // A tree is about to be walked: `slot` is its Roots slot, `head` its head
  // node (null: an empty slot, nothing follows until EndTree).
  virtual void BeginTree(unsigned slot, const PatternNode* head) { (void)slot, (void)head; }
  // One node tried.
  virtual void Step(const WalkStep& step) { (void)step; }
  // The check of the candidate just reported by Step.
  virtual void Verdict(const CandidateVerdict& verdict) { (void)verdict; }
  // The tree's walk and its callbacks are over; `callbacksRun` ran.
  virtual void EndTree(unsigned slot, int callbacksRun) { (void)slot, (void)callbacksRun; }

 protected:
  ~WalkObserver() = default;
};

}  // namespace vizad
