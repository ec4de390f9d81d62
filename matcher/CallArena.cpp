// CallArena's chunks: a list of blocks taken from the heap, each at least
// twice the one before, kept until the arena goes, or, beyond the first
// chunk, until the arena is wound back to its start holding more than
// kKeptBytes. Tested by
// tests/matcher/CallArenaTest.cpp and by tests/oom/MatcherOomTest.cpp.
#include "matcher/CallArena.h"

#include <algorithm>
#include <new>

#include "matcher/Check.h"
#include "matcher/SpillArray.h"

namespace vizad {

// One chunk: this header, then its room.
struct CallArena::Chunk {
  Chunk* Next;       // the chunk after this one, owned; null at the end
  std::size_t Room;  // bytes of room behind the header

  // The header's bytes (a pointer and a size), rounded up so that the room
  // behind it is aligned.
  static constexpr std::size_t kHeaderBytes =
      (sizeof(void*) + sizeof(std::size_t) + kAlignment - 1) & ~(kAlignment - 1);

  char* Begin() {
    static_assert(sizeof(Chunk) <= kHeaderBytes, "the room begins behind the header");
    return reinterpret_cast<char*>(this) + kHeaderBytes;
  }
};

namespace {

// Room of the first chunk: calls of a few dozen typical lines' worth. (Two
// bytes with VIZAD_SMALL_BUFFERS, so that the tests there take a new chunk
// for nearly every call.)
constexpr std::size_t kFirstRoom = FixedPart(4096);

}  // namespace

CallArena::~CallArena() {
  for (Chunk* chunk = first_; chunk != nullptr;) {
    Chunk* next = chunk->Next;
    ::operator delete(chunk);
    chunk = next;
  }
}

void* CallArena::AllocateInNextChunk(std::size_t rounded) {
  VIZAD_DCHECK(rounded % kAlignment == 0);
  Chunk* const next = current_ == nullptr ? first_ : current_->Next;
  if (next == nullptr || next->Room < rounded) {
    // A new chunk, twice the last one's room and at least the block's; the
    // chunks after the current one are all free, and one too small for the
    // block is dropped with those behind it.
    const std::size_t last = current_ == nullptr ? 0 : current_->Room;
    const std::size_t room = std::max({rounded, kFirstRoom, 2 * last});
    auto* made = static_cast<Chunk*>(::operator new(Chunk::kHeaderBytes + room));
    made->Next = nullptr;
    made->Room = room;
    held_ += Chunk::kHeaderBytes + room;
    for (Chunk* dropped = next; dropped != nullptr;) {
      Chunk* after = dropped->Next;
      held_ -= Chunk::kHeaderBytes + dropped->Room;
      ::operator delete(dropped);
      dropped = after;
    }
    (current_ == nullptr ? first_ : current_->Next) = made;
    current_ = made;
  } else {
    current_ = next;
  }
  next_ = current_->Begin() + rounded;
  end_ = current_->Begin() + current_->Room;
  return current_->Begin();
}

void CallArena::ReleaseAfterFirst() {
  VIZAD_DCHECK(current_ == nullptr && first_ != nullptr);
  for (Chunk* dropped = first_->Next; dropped != nullptr;) {
    Chunk* after = dropped->Next;
    held_ -= Chunk::kHeaderBytes + dropped->Room;
    ::operator delete(dropped);
    dropped = after;
  }
  first_->Next = nullptr;
}

}  // namespace vizad
