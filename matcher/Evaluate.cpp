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
//
// The check runs in phases: CollectChain, then the sum of lengths (a path
// without captures) or CutCaptures, then QueueEvents. Tested by
// tests/matcher/EvaluateTest.cpp, and under failing allocations by
// tests/oom/MatcherOomTest.cpp.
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

// The pairs cut out so far, in the path's capture order. Owns them until
// Take(), so a refused line or a throwing allocation leaves nothing behind.
struct WorkingList {
  CaptureValue* head = nullptr;
  CaptureValue* tail = nullptr;

  WorkingList() = default;
  WorkingList(const WorkingList&) = delete;
  WorkingList& operator=(const WorkingList&) = delete;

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
// the list (a valid list, which its owner releases) and `values` and the
// copy being made are released.
void QueueEvents(PendingCall*& pendingHead, const PatternNode* candidate, CaptureValue* values) {
  WorkingList owned;  // `values` until the last call takes it
  owned.head = values;
  for (const EventLink* link = candidate->Events; link != nullptr; link = link->Next) {
    const EventRecord* event = link->Event;
    const bool last = link->Next == nullptr;
    WorkingList own;
    own.head = last ? owned.Take() : CopyValues(values);
    pendingHead = new PendingCall{event->ID, event->UserData, event->Callback, own.head, pendingHead};
    own.Take();  // the call owns its pairs now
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

// The path from the root down to a candidate, root first.
struct Chain {
  SpillArray<PatternNode*, kChainFixed> nodes;  // nodes[0] the root, nodes[length - 1] the candidate
  std::size_t length = 0;                       // nodes on the path
  std::size_t captures = 0;                     // Capture nodes among them
};

// Fills `chain` with the path from the root down to `candidate`.
void CollectChain(PatternNode* candidate, Chain& chain) {
  for (const PatternNode* node = candidate; node != nullptr; node = node->Parent) ++chain.length;
  chain.nodes.Reserve(chain.length, 0);
  std::size_t i = chain.length;
  for (PatternNode* node = candidate; node != nullptr; node = node->Parent) {
    chain.nodes[--i] = node;
    if (node->Type == NodeType::Capture) ++chain.captures;
  }
}

// Why a path with captures refused the line, with what the verdict reports.
struct Refused {
  Refusal Reason;        // None: the line satisfies the path
  const char* Run;       // the literal text refused on (borrowed from the Run), or null
  std::size_t Position;  // RunNotFound / FinalRunOverlaps: where the open capture began
};

// Cuts the captures of a path with captures out of the line, pair by pair
// into `values`, in the order of the path; stops at the first test the line
// fails. `run` is the caller's scratch, which a refusal's Run points into.
Refused CutCaptures(Chain& chain, const char* line, std::size_t lineLength, Run& run,
                    WorkingList& values) {
  const char* const lineEnd = line + lineLength;
  const char* position = line;
  const PatternNode* open = nullptr;  // the capture whose text is not cut yet
  for (std::size_t i = 0; i < chain.length; ++i) {
    const PatternNode* node = chain.nodes[i];
    if (node->Type == NodeType::Literal) {
      run.Append(node->Text, node->Length);
      continue;
    }
    if (open == nullptr) {  // the first capture: the run must begin the line
      if (run.length() > lineLength || !EqualNoCase(line, run.text(), run.length())) {
        return Refused{Refusal::FirstRunNotAtStart, run.text(), 0};
      }
      position = line + run.length();
    } else if (run.length() == 0) {  // two captures in a row
      values.Add(open->Text, position, position);
    } else {
      const char* found = FindNoCaseIn(position, static_cast<std::size_t>(lineEnd - position),
                                       run.text(), run.length());
      if (found == nullptr) {
        return Refused{Refusal::RunNotFound, run.text(), static_cast<std::size_t>(position - line)};
      }
      values.Add(open->Text, position, found);
      position = found + run.length();
    }
    run.Clear();
    open = node;
  }

  VIZAD_DCHECK(open != nullptr);  // the chain holds a capture, so one is open
  if (run.length() == 0) {        // the last capture takes the rest of the line
    values.Add(open->Text, position, lineEnd);
    return Refused{Refusal::None, nullptr, 0};
  }
  // The final run must end the line, after the position.
  const char* tail = run.length() <= lineLength ? lineEnd - run.length() : nullptr;
  if (tail == nullptr || !EqualNoCase(tail, run.text(), run.length())) {
    return Refused{Refusal::FinalRunNotAtEnd, run.text(), 0};
  }
  if (tail < position) {
    return Refused{Refusal::FinalRunOverlaps, run.text(), static_cast<std::size_t>(position - line)};
  }
  values.Add(open->Text, position, tail);
  return Refused{Refusal::None, nullptr, 0};
}

// The check; with kTraced, its verdict goes to `observer` (then non-null;
// ignored otherwise).
template <bool kTraced>
void EvaluateAs(PendingCall*& pendingHead, PatternNode* candidate, const char* line,
                std::size_t lineLength, WalkObserver* observer) {
  VIZAD_DCHECK(candidate != nullptr);
  VIZAD_DCHECK(!kTraced || observer != nullptr);
  Chain chain;
  CollectChain(candidate, chain);

  if (chain.captures == 0) {  // the walk found the texts in order: lengths decide
    std::size_t total = 0;
    for (std::size_t i = 0; i < chain.length; ++i) total += chain.nodes[i]->Length;
    if (total != lineLength) return Report<kTraced>(observer, candidate, Refusal::LengthDiffers);
    Report<kTraced>(observer, candidate, Refusal::None);
    QueueEvents(pendingHead, candidate, nullptr);
    return;
  }

  Run run;
  WorkingList values;
  const Refused refused = CutCaptures(chain, line, lineLength, run, values);
  if (refused.Reason != Refusal::None) {
    return Report<kTraced>(observer, candidate, refused.Reason, refused.Run, refused.Position);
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
