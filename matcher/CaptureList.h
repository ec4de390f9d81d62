// Owned texts and queued calls: how the matcher copies a text, how it lays
// out one PendingCall with its captured pairs and their texts in a single
// block, so that queueing a call costs one block however many captures it
// carries, and the list of calls a walk queues (PendingCalls), whose blocks
// come from the matcher's CallArena. Tested by
// tests/matcher/EvaluateTest.cpp and tests/matcher/WalkTest.cpp, and under
// failing allocations by tests/oom/MatcherOomTest.cpp.
//
// The block of a call with the pairs "who" = 'Orlaith' and "msg" = 'hi':
//
//   PendingCall | CaptureValue[0] | CaptureValue[1] | who\0Orlaith\0msg\0hi\0
//     Values ----^   Next ---------^   Next = null
//                    Name, Value point into the text area behind the pairs
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "matcher/CallArena.h"
#include "matcher/Forest.h"

namespace vizad {

// A new[]-allocated NUL-terminated copy of the `n` bytes at `text`; the caller
// owns it and releases it with delete[].
inline char* CopyText(const char* text, std::size_t n) {
  char* copy = new char[n + 1];
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}

// One capture cut out of a line and not yet copied.
struct CaptureSpan {
  const char* Name;         // the capture node's name (borrowed)
  std::size_t NameLength;   // bytes of Name before its NUL
  const char* Value;        // the first byte taken, in the line (borrowed)
  std::size_t ValueLength;  // bytes taken, possibly 0
};

// The captures of one match, in the pattern's capture order: what each of
// its calls gets a copy of.
struct CaptureCuts {
  const CaptureSpan* Spans = nullptr;  // Count spans (borrowed); null when Count is 0
  std::size_t Count = 0;               // captures cut
  std::size_t TextBytes = 0;           // sum of NameLength + ValueLength + 2 over the spans
};

// The bytes of the block of a call carrying `cuts`.
std::size_t CallBlockBytes(const CaptureCuts& cuts);

// Lays out a call in `block` (CallBlockBytes(cuts) bytes, aligned for a
// PendingCall): ID, UserData, Callback and Next as given, Values the head of
// one pair for each span, in order, with NUL-terminated copies of its name and
// value (null when there is no span). Returns the call, which is `block`.
PendingCall* LayOutCall(void* block, std::uint32_t id, std::uint32_t userData,
                        EventCallback callback, const CaptureCuts& cuts, PendingCall* next);

// LayOutCall in a new block of its own; the caller owns the call and releases
// it with ReleaseCall. Nothing is left allocated when it throws.
PendingCall* NewCall(std::uint32_t id, std::uint32_t userData, EventCallback callback,
                     const CaptureCuts& cuts, PendingCall* next);

// Releases one call made by NewCall, its pairs and their texts with it (not
// its Next).
void ReleaseCall(PendingCall* call);

// The calls queued by one tree's walk, first to run at the head, and their
// storage: blocks of a CallArena, all released at once by winding the arena
// back to where the list began, or without an arena a heap block each
// (NewCall), released one by one. Owns its calls: destroyed still holding
// some (an allocation of the walk or the check threw, or a callback did), it
// releases them unrun.
class PendingCalls {
 public:
  // An empty list whose calls go to `arena` (borrowed; it outlives the
  // list, and the lists made on it end in the reverse order of their
  // making, as nested walks do), or each to a block of its own when null.
  explicit PendingCalls(CallArena* arena = nullptr)
      : arena_(arena), mark_(arena != nullptr ? arena->Top() : CallArena::Mark{}) {}
  ~PendingCalls() { Clear(); }
  PendingCalls(const PendingCalls&) = delete;
  PendingCalls& operator=(const PendingCalls&) = delete;

  // Puts a call carrying copies of `cuts` in front of the list. When its
  // block cannot be had, std::bad_alloc goes on and the list is unchanged.
  void Push(std::uint32_t id, std::uint32_t userData, EventCallback callback,
            const CaptureCuts& cuts) {
    if (arena_ == nullptr) {
      head_ = NewCall(id, userData, callback, cuts, head_);
    } else {
      head_ =
          LayOutCall(arena_->Allocate(CallBlockBytes(cuts)), id, userData, callback, cuts, head_);
    }
  }

  // The first call to run; null when the list is empty. The calls stay the
  // list's.
  const PendingCall* Head() const { return head_; }

  // Runs the calls from the head on and returns how many ran. A call is off
  // the list once its callback returns; when a callback throws, its call and
  // every call not yet run are released unrun (by Clear) and the exception
  // goes on. A callback may feed lines (onto the same arena) and register
  // events: the list is read only between callbacks.
  int Run();

  // Releases every call on the list unrun, and with an arena everything the
  // list's calls took of it.
  void Clear();

 private:
  PendingCall* head_ = nullptr;  // first queued call; null when empty
  CallArena* arena_;             // where the blocks come from (borrowed); null: the heap
  CallArena::Mark mark_;         // the arena's top when the list was made
};

}  // namespace vizad
