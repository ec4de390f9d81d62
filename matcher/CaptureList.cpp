// Owned texts and queued calls: a PendingCall, its pairs and their texts laid
// out in one block. Tested through the captures of
// tests/matcher/EvaluateTest.cpp and the dispatch of
// tests/matcher/WalkTest.cpp, and under failing allocations by
// tests/oom/MatcherOomTest.cpp.
#include "matcher/CaptureList.h"

#include <new>

#include "matcher/Check.h"

namespace vizad {
namespace {

// The pairs follow the call in its block, and the texts follow the pairs.
static_assert(sizeof(PendingCall) % alignof(CaptureValue) == 0,
              "the pairs right behind a PendingCall are aligned");
static_assert(alignof(CaptureValue) <= alignof(PendingCall),
              "a block aligned for the call is aligned for its pairs");
static_assert(alignof(PendingCall) <= CallArena::kAlignment,
              "the arena's blocks are aligned for a call");

// Copies `n` bytes to `to` with a NUL behind them; returns the byte after it.
char* PutText(char* to, const char* text, std::size_t n) {
  std::memcpy(to, text, n);
  to[n] = '\0';
  return to + n + 1;
}

}  // namespace

std::size_t CallBlockBytes(const CaptureCuts& cuts) {
  return sizeof(PendingCall) + cuts.Count * sizeof(CaptureValue) + cuts.TextBytes;
}

PendingCall* LayOutCall(void* block, std::uint32_t id, std::uint32_t userData,
                        EventCallback callback, const CaptureCuts& cuts, PendingCall* next) {
  VIZAD_DCHECK(block != nullptr);
  VIZAD_DCHECK(cuts.Count == 0 || cuts.Spans != nullptr);
  auto* call = new (block) PendingCall{id, userData, callback, nullptr, next};
  auto* pairs = reinterpret_cast<CaptureValue*>(call + 1);
  char* text = reinterpret_cast<char*>(pairs + cuts.Count);
  [[maybe_unused]] const char* const textEnd = text + cuts.TextBytes;
  for (std::size_t i = 0; i < cuts.Count; ++i) {
    const CaptureSpan& span = cuts.Spans[i];
    char* name = text;
    char* value = PutText(name, span.Name, span.NameLength);
    text = PutText(value, span.Value, span.ValueLength);
    new (&pairs[i]) CaptureValue{name, value, i + 1 < cuts.Count ? &pairs[i + 1] : nullptr};
  }
  VIZAD_DCHECK(text == textEnd);  // TextBytes is the sum of the spans' texts
  if (cuts.Count > 0) call->Values = pairs;
  return call;
}

PendingCall* NewCall(std::uint32_t id, std::uint32_t userData, EventCallback callback,
                     const CaptureCuts& cuts, PendingCall* next) {
  // Nothing below throws once the block is had.
  return LayOutCall(::operator new(CallBlockBytes(cuts)), id, userData, callback, cuts, next);
}

void ReleaseCall(PendingCall* call) {
  // The records are trivially destructible: the block goes as one.
  ::operator delete(call);
}

int PendingCalls::Run() {
  int count = 0;
  while (PendingCall* call = head_) {
    call->Callback(call->ID, call->UserData, call->Values);
    head_ = call->Next;
    if (arena_ == nullptr) ReleaseCall(call);  // its values with it
    ++count;
  }
  return count;
}

void PendingCalls::Clear() {
  if (arena_ != nullptr) {
    head_ = nullptr;
    arena_->Rewind(mark_);  // the blocks of every call, run or not
    arena_->ReleaseSpare();
    return;
  }
  while (head_ != nullptr) {
    PendingCall* call = head_;
    head_ = call->Next;
    ReleaseCall(call);
  }
}

}  // namespace vizad
