// EvaluateCandidate: decides whether a whole line satisfies the pattern
// that the path down to a candidate node spells, cuts out the captures and
// queues one PendingCall for each of the node's events.
//
// The walk has already found the path's literal texts in order. Here the path
// is read as runs of joined literal text separated by captures:
//
//   "Time of Death is #2#."   runs: "Time of Death is " | capture 2 | "."
//   line 'Time of Death is 10:30.'
//     the first run must begin the line        -> position after 'is '
//     the last run must end the line           -> '.' at the last byte
//     capture 2 takes what lies between        -> '10:30'
//
//   "#a#-#b#."   runs: "" | a | "-" | b | "."
//   line 'x-y-z.'
//     the empty first run always passes        -> a opens at 'x'
//     "-" is searched from a's start: first at 1 -> a = 'x', b opens at 'y'
//     "." ends the line                        -> b = 'y-z'
//
// So every capture but the last takes the shortest text it can, and the last
// one everything up to the final run (or the line end).
#include "matcher/Evaluate.h"

#include <cstring>

#include "matcher/CaptureList.h"
#include "matcher/Check.h"
#include "matcher/Fold.h"
#include "matcher/SpillArray.h"
#include "matcher/search/FindNoCase.h"

namespace vizad {
namespace {

// A path of at most this many nodes is collected without allocation.
constexpr std::size_t kChainFixed = FixedPart(128);
// A literal run of at most 16383 bytes is joined without allocation.
constexpr std::size_t kRunFixed = FixedPart(16384);

// The pairs cut out so far, in the path's capture order.
struct WorkingList {
  CaptureValue* head = nullptr;
  CaptureValue* tail = nullptr;

  void Add(const char* name, const char* begin, const char* end) {
    CaptureValue* pair =
        NewPair(name, std::strlen(name), begin, static_cast<std::size_t>(end - begin));
    (tail != nullptr ? tail->Next : head) = pair;
    tail = pair;
  }
  // Hands the list over to the caller, who then owns it.
  CaptureValue* Take() {
    CaptureValue* list = head;
    head = tail = nullptr;
    return list;
  }
  ~WorkingList() { ReleaseValues(head); }
};

// Puts one call for each event of `candidate` in front of `pendingHead`, each
// with its own list of pairs equal to `values` (owned, or null): the last call
// takes `values` itself and the others copies, so a node with one event
// copies nothing. When an allocation throws, the calls queued so far stay on
// the list (whose owner releases them) and no pair is left behind.
void QueueEvents(PendingCall*& pendingHead, const PatternNode* candidate, CaptureValue* values) {
  WorkingList owned;  // `values` until the last call takes them
  owned.head = values;
  for (const EventLink* link = candidate->Events; link != nullptr; link = link->Next) {
    const EventRecord* event = link->Event;
    WorkingList own;  // this call's pairs until the call holds them
    own.head = link->Next != nullptr ? CopyValues(values) : owned.Take();
    pendingHead =
        new PendingCall{event->ID, event->UserData, event->Callback, own.head, pendingHead};
    own.Take();
  }
}

// Reports a verdict to the observer of a traced evaluation.
template <bool kTraced>
void Report(WalkObserver* observer, const PatternNode* candidate, Refusal reason,
            const char* run = nullptr, std::size_t position = 0,
            const CaptureValue* captures = nullptr) {
  if constexpr (kTraced) {
    observer->Verdict(CandidateVerdict{candidate, reason, run, position, captures});
  } else {
    (void)observer, (void)candidate, (void)reason, (void)run, (void)position, (void)captures;
  }
}

// The literal text joined since the last capture; NUL-terminated.
class Run {
 public:
  void Append(const char* text, std::size_t length) {
    buffer_.Reserve(length_ + length + 1, length_);
    std::memcpy(buffer_.data() + length_, text, length);
    length_ += length;
    buffer_[length_] = '\0';
  }
  void Clear() { length_ = 0; }
  const char* text() { return buffer_.data(); }
  std::size_t length() const { return length_; }

 private:
  SpillArray<char, kRunFixed> buffer_;
  std::size_t length_ = 0;
};

// The check; with kTraced, its verdict goes to `observer` (then non-null;
// ignored otherwise).
template <bool kTraced>
void EvaluateAs(PendingCall*& pendingHead, PatternNode* candidate, const char* line,
                             std::size_t lineLength, WalkObserver* observer) {
  VIZAD_DCHECK(candidate != nullptr);
  VIZAD_DCHECK(!kTraced || observer != nullptr);
  // The chain: the path from the root down to the candidate.
  std::size_t chainLength = 0;
  for (const PatternNode* node = candidate; node != nullptr; node = node->Parent) ++chainLength;
  SpillArray<PatternNode*, kChainFixed> chain;
  chain.Reserve(chainLength, 0);
  std::size_t captureCount = 0;
  std::size_t i = chainLength;
  for (PatternNode* node = candidate; node != nullptr; node = node->Parent) {
    chain[--i] = node;
    if (node->Type == NodeType::Capture) ++captureCount;
  }

  if (captureCount == 0) {  // the walk found the texts in order: lengths decide
    std::size_t total = 0;
    for (i = 0; i < chainLength; ++i) total += chain[i]->Length;
    if (total != lineLength) return Report<kTraced>(observer, candidate, Refusal::LengthDiffers);
    Report<kTraced>(observer, candidate, Refusal::None);
    QueueEvents(pendingHead, candidate, nullptr);
    return;
  }

  const char* const lineEnd = line + lineLength;
  Run run;
  const char* position = line;
  const PatternNode* open = nullptr;  // the capture whose text is not cut yet
  WorkingList values;
  for (i = 0; i < chainLength; ++i) {
    const PatternNode* node = chain[i];
    if (node->Type == NodeType::Literal) {
      run.Append(node->Text, node->Length);
      continue;
    }
    if (open == nullptr) {  // the first capture: the run must begin the line
      if (run.length() > lineLength || !EqualNoCase(line, run.text(), run.length())) {
        return Report<kTraced>(observer, candidate, Refusal::FirstRunNotAtStart, run.text());
      }
      position = line + run.length();
    } else if (run.length() == 0) {  // two captures in a row
      values.Add(open->Text, position, position);
    } else {
      const char* found = FindNoCaseIn(position, static_cast<std::size_t>(lineEnd - position),
                                       run.text(), run.length());
      if (found == nullptr) {
        return Report<kTraced>(observer, candidate, Refusal::RunNotFound, run.text(),
                               static_cast<std::size_t>(position - line));
      }
      values.Add(open->Text, position, found);
      position = found + run.length();
    }
    run.Clear();
    open = node;
  }

  VIZAD_DCHECK(open != nullptr);  // the chain holds a capture, so one is open
  if (run.length() > 0) {         // the final run must end the line, after the position
    const char* tail = run.length() <= lineLength ? lineEnd - run.length() : nullptr;
    if (tail == nullptr || !EqualNoCase(tail, run.text(), run.length())) {
      return Report<kTraced>(observer, candidate, Refusal::FinalRunNotAtEnd, run.text());
    }
    if (tail < position) {
      return Report<kTraced>(observer, candidate, Refusal::FinalRunOverlaps, run.text(),
                             static_cast<std::size_t>(position - line));
    }
    values.Add(open->Text, position, tail);
  } else {
    values.Add(open->Text, position, lineEnd);
  }
  Report<kTraced>(observer, candidate, Refusal::None, nullptr, 0, values.head);
  QueueEvents(pendingHead, candidate, values.Take());
}

}  // namespace

void EvaluateCandidate(PendingCall*& pendingHead, PatternNode* candidate, const char* line,
                       std::size_t lineLength) {
  EvaluateAs<false>(pendingHead, candidate, line, lineLength, nullptr);
}

void EvaluateCandidate(PendingCall*& pendingHead, PatternNode* candidate, const char* line,
                       std::size_t lineLength, WalkObserver& observer) {
  EvaluateAs<true>(pendingHead, candidate, line, lineLength, &observer);
}

}  // namespace vizad
