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
// one everything up to the final run (or the line end). The captures are cut
// as spans of the line and of the capture names, and copied only into the
// calls queued, each call one block with its pairs (matcher/CaptureList.h).
// Tested by tests/matcher/EvaluateTest.cpp.
#include "matcher/Evaluate.h"

#include <cstddef>
#include <cstring>

#include "matcher/CaptureList.h"
#include "matcher/Check.h"
#include "matcher/Fold.h"
#include "matcher/SpillArray.h"
#include "matcher/literal/FindNoCase.h"

namespace vizad {
namespace {

// A path of at most this many nodes is collected without allocation.
constexpr std::size_t kChainFixed = FixedPart(128);
// A literal run of at most 16383 bytes is joined without allocation.
constexpr std::size_t kRunFixed = FixedPart(16384);

// A path of at most this many captures is cut without allocation.
constexpr std::size_t kCapturesFixed = FixedPart(64);

// The captures cut out so far, in the path's capture order: spans of the
// capture nodes' names and of the line, copied only into the calls queued.
class Cuts {
 public:
  // Makes room for `count` captures; called once, before the first Add.
  void Reserve(std::size_t count) {
    spans_.Reserve(count, 0);
    room_ = count;
  }
  void Add(const char* name, const char* begin, const char* end) {
    VIZAD_DCHECK(count_ < room_);
    VIZAD_DCHECK(begin <= end);
    const std::size_t nameLength = std::strlen(name);
    const auto valueLength = static_cast<std::size_t>(end - begin);
    spans_[count_++] = CaptureSpan{name, nameLength, begin, valueLength};
    textBytes_ += nameLength + valueLength + 2;  // both texts with their NULs
  }
  CaptureCuts View() { return CaptureCuts{spans_.Data(), count_, textBytes_}; }

 private:
  SpillArray<CaptureSpan, kCapturesFixed> spans_;
  std::size_t room_ = 0;       // spans Reserve made room for
  std::size_t count_ = 0;      // spans cut
  std::size_t textBytes_ = 0;  // their texts' bytes in a call block
};

// Puts one call for each event of `candidate` in front of `pending`, each a
// block holding a copy of `cuts`. When an allocation throws, the calls
// queued so far stay on the list (which releases them).
void QueueEvents(PendingCalls& pending, const PatternNode* candidate, const CaptureCuts& cuts) {
  for (const EventLink* link = candidate->Events; link != nullptr; link = link->Next) {
    const EventRecord* event = link->Event;
    pending.Push(event->ID, event->UserData, event->Callback, cuts);
  }
}

// Room for the block whose pairs a traced verdict shows, counted in units
// aligned for a PendingCall: blocks of up to 1 KiB are laid out in place.
using VerdictUnit = std::max_align_t;
constexpr std::size_t kVerdictFixed = FixedPart(1024 / sizeof(VerdictUnit));
static_assert(alignof(VerdictUnit) >= alignof(PendingCall), "a verdict block is aligned");

// Tells the observer that the line satisfies the candidate, showing it the
// pairs exactly as the queued calls carry them (laid out in a block of the
// same form, on the stack unless it is large). Without captures Report says
// it.
void ReportAccepted(WalkObserver& observer, const PatternNode* candidate, const CaptureCuts& cuts) {
  const std::size_t bytes = CallBlockBytes(cuts);
  SpillArray<VerdictUnit, kVerdictFixed> room;
  room.Reserve((bytes + sizeof(VerdictUnit) - 1) / sizeof(VerdictUnit), 0);
  const PendingCall* shown = LayOutCall(room.Data(), 0, 0, nullptr, cuts, nullptr);
  observer.Verdict(CandidateVerdict{candidate, Refusal::None, nullptr, 0, shown->Values});
}

// Reports a verdict to the observer of a traced evaluation.
template <bool kTraced>
void Report(WalkObserver* observer, const PatternNode* candidate, Refusal reason,
            const char* run = nullptr, std::size_t position = 0) {
  if constexpr (kTraced) {
    observer->Verdict(CandidateVerdict{candidate, reason, run, position, nullptr});
  } else {
    (void)observer, (void)candidate, (void)reason, (void)run, (void)position;
  }
}

// The literal text joined since the last capture; NUL-terminated.
class Run {
 public:
  void Append(const char* text, std::size_t length) {
    buffer_.Reserve(length_ + length + 1, length_);
    std::memcpy(buffer_.Data() + length_, text, length);
    length_ += length;
    buffer_[length_] = '\0';
  }
  void Clear() { length_ = 0; }
  const char* Text() { return buffer_.Data(); }
  std::size_t Length() const { return length_; }

 private:
  SpillArray<char, kRunFixed> buffer_;
  std::size_t length_ = 0;
};

// The check; with kTraced, its verdict goes to `observer` (then non-null;
// ignored otherwise). Kept as one function on purpose: it runs for every
// candidate of every line, and its chain, run buffer and cuts live in its
// own frame (fixed room on the stack, SpillArray past it), which a split
// would hand from call to call.
template <bool kTraced>
void EvaluateAs(PendingCalls& pending, PatternNode* candidate, const char* line,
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
    QueueEvents(pending, candidate, CaptureCuts{});
    return;
  }

  const char* const lineEnd = line + lineLength;
  Run run;
  const char* position = line;
  const PatternNode* open = nullptr;  // the capture whose text is not cut yet
  Cuts values;
  values.Reserve(captureCount);
  for (i = 0; i < chainLength; ++i) {
    const PatternNode* node = chain[i];
    if (node->Type == NodeType::Literal) {
      run.Append(node->Text, node->Length);
      continue;
    }
    if (open == nullptr) {  // the first capture: the run must begin the line
      if (run.Length() > lineLength || !EqualNoCase(line, run.Text(), run.Length())) {
        return Report<kTraced>(observer, candidate, Refusal::FirstRunNotAtStart, run.Text());
      }
      position = line + run.Length();
    } else if (run.Length() == 0) {  // two captures in a row
      values.Add(open->Text, position, position);
    } else {
      const char* found = FindNoCaseIn(position, static_cast<std::size_t>(lineEnd - position),
                                       run.Text(), run.Length());
      if (found == nullptr) {
        return Report<kTraced>(observer, candidate, Refusal::RunNotFound, run.Text(),
                               static_cast<std::size_t>(position - line));
      }
      values.Add(open->Text, position, found);
      position = found + run.Length();
    }
    run.Clear();
    open = node;
  }

  VIZAD_DCHECK(open != nullptr);  // the chain holds a capture, so one is open
  if (run.Length() > 0) {         // the final run must end the line, after the position
    const char* tail = run.Length() <= lineLength ? lineEnd - run.Length() : nullptr;
    if (tail == nullptr || !EqualNoCase(tail, run.Text(), run.Length())) {
      return Report<kTraced>(observer, candidate, Refusal::FinalRunNotAtEnd, run.Text());
    }
    if (tail < position) {
      return Report<kTraced>(observer, candidate, Refusal::FinalRunOverlaps, run.Text(),
                             static_cast<std::size_t>(position - line));
    }
    values.Add(open->Text, position, tail);
  } else {
    values.Add(open->Text, position, lineEnd);
  }
  const CaptureCuts cuts = values.View();
  if constexpr (kTraced) ReportAccepted(*observer, candidate, cuts);
  QueueEvents(pending, candidate, cuts);
}

}  // namespace

void EvaluateCandidate(PendingCalls& pending, PatternNode* candidate, const char* line,
                       std::size_t lineLength) {
  EvaluateAs<false>(pending, candidate, line, lineLength, nullptr);
}

void EvaluateCandidate(PendingCalls& pending, PatternNode* candidate, const char* line,
                       std::size_t lineLength, WalkObserver& observer) {
  EvaluateAs<true>(pending, candidate, line, lineLength, &observer);
}

}  // namespace vizad
