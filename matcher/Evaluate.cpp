// Vizad::EvaluateCandidate: decides whether a whole line satisfies the pattern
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
#include <cstring>

#include "matcher/SpillArray.h"
#include "matcher/Text.h"
#include "matcher/Vizad.h"

namespace {

using vizad_text::CopyText;
using vizad_text::EqualNoCase;

// A path of at most this many nodes is collected without allocation.
constexpr std::size_t kChainFixed = 128;
// A literal run of at most 16383 bytes is joined without allocation.
constexpr std::size_t kRunFixed = 16384;

// The pairs cut out so far, in the path's capture order.
struct WorkingList {
  CaptureValue* head = nullptr;
  CaptureValue* tail = nullptr;

  void Add(const char* name, const char* begin, const char* end) {
    auto* pair = new CaptureValue{CopyText(name, std::strlen(name)),
                                  CopyText(begin, static_cast<std::size_t>(end - begin)), nullptr};
    (tail != nullptr ? tail->Next : head) = pair;
    tail = pair;
  }
  ~WorkingList() { vizad_text::ReleaseValues(head); }
};

// A fresh copy of a pair list, every text copied as well.
CaptureValue* CopyValues(const CaptureValue* values) {
  CaptureValue* head = nullptr;
  CaptureValue** next = &head;
  for (const CaptureValue* pair = values; pair != nullptr; pair = pair->Next) {
    *next = new CaptureValue{CopyText(pair->Name, std::strlen(pair->Name)),
                             CopyText(pair->Value, std::strlen(pair->Value)), nullptr};
    next = &(*next)->Next;
  }
  return head;
}

// Puts one call for each event of `candidate` in front of `pendingHead`,
// each with its own copy of `values` (or none when `withValues` is false).
void QueueEvents(PendingCall*& pendingHead, const PatternNode* candidate,
                 const CaptureValue* values, bool withValues) {
  for (const EventLink* link = candidate->Events; link != nullptr; link = link->Next) {
    const EventRecord* event = link->Event;
    pendingHead = new PendingCall{event->ID, event->UserData, event->Callback,
                                  withValues ? CopyValues(values) : nullptr, pendingHead};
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
  vizad_text::SpillArray<char, kRunFixed> buffer_;
  std::size_t length_ = 0;
};

}  // namespace

namespace vizad_text {

void ReleaseValues(CaptureValue* values) {
  while (values != nullptr) {
    CaptureValue* next = values->Next;
    delete[] values->Value;
    delete[] values->Name;
    delete values;
    values = next;
  }
}

}  // namespace vizad_text

void Vizad::EvaluateCandidate(PendingCall*& pendingHead, PatternNode* candidate, const char* line,
                              std::size_t lineLength) {
  // The chain: the path from the root down to the candidate.
  std::size_t chainLength = 0;
  for (const PatternNode* node = candidate; node != nullptr; node = node->Parent) ++chainLength;
  vizad_text::SpillArray<PatternNode*, kChainFixed> chain;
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
    if (total == lineLength) QueueEvents(pendingHead, candidate, nullptr, false);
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
      if (run.length() > lineLength || !EqualNoCase(line, run.text(), run.length())) return;
      position = line + run.length();
    } else if (run.length() == 0) {  // two captures in a row
      values.Add(open->Text, position, position);
    } else {
      const char* found = vizad_text::FindNoCaseIn(
          position, static_cast<std::size_t>(lineEnd - position), run.text(), run.length());
      if (found == nullptr) return;
      values.Add(open->Text, position, found);
      position = found + run.length();
    }
    run.Clear();
    open = node;
  }

  if (run.length() > 0) {  // the final run must end the line, after the position
    if (run.length() > lineLength) return;
    const char* tail = lineEnd - run.length();
    if (tail < position || !EqualNoCase(tail, run.text(), run.length())) return;
    values.Add(open->Text, position, tail);
  } else {
    values.Add(open->Text, position, lineEnd);
  }
  QueueEvents(pendingHead, candidate, values.head, true);
}
