// CallArena: the storage of the calls a line queues. The calls of one tree's
// walk, their pairs and texts, are laid out one behind the other in chunks
// the arena keeps; once they have run the arena is wound back to where the
// walk began, and the next line fills the same chunks again. So a matcher
// that has seen its largest line allocates nothing to deliver calls, however
// many lines fire.
//
// Winding back to a mark, rather than emptying, is what makes re-entry work:
// a callback that feeds a line while the calls of the outer line are still
// being run queues the nested calls behind the outer ones, and the nested
// walk winds back only to its own mark:
//
//   outer walk queues A, B      | A B .......          mark m0 (empty)
//   A runs and feeds a line     | A B c d ...          mark m1 after B
//   the nested calls ran        | A B .......          wound back to m1
//   B runs, the outer walk ends | ...........          wound back to m0
//
// Tested by tests/matcher/CallArenaTest.cpp and, under failing allocations,
// by tests/oom/MatcherOomTest.cpp.
#pragma once

#include <cstddef>

namespace vizad {

class CallArena {
 public:
  // Every allocation is aligned to this: the records of a call block hold
  // pointers and 32-bit words (matcher/CaptureList.h checks it), and the
  // heap's blocks are aligned at least as much.
  static constexpr std::size_t kAlignment = alignof(void*);

  // A position in the arena: everything allocated after it is released by
  // Rewind. Valid until the arena is wound back to before it.
  struct Mark {
    void* Chunk;  // the chunk in use at the mark; null before the first
    char* Next;   // its first free byte (null with Chunk)
    char* End;    // the end of its room (null with Chunk)
  };

  CallArena() = default;
  ~CallArena();
  CallArena(const CallArena&) = delete;
  CallArena& operator=(const CallArena&) = delete;

  // `bytes` of room aligned to kAlignment, valid until the arena is wound
  // back to a mark taken before it. Uses the room of a chunk the arena holds
  // when there is enough, else takes a new chunk; when that allocation
  // throws std::bad_alloc the arena is as it was.
  void* Allocate(std::size_t bytes) {
    const std::size_t rounded = (bytes + kAlignment - 1) & ~(kAlignment - 1);
    if (rounded <= static_cast<std::size_t>(end_ - next_)) {
      char* block = next_;
      next_ += rounded;
      return block;
    }
    return AllocateInNextChunk(rounded);
  }

  // Where the next allocation goes.
  Mark Top() const { return Mark{current_, next_, end_}; }

  // Releases every allocation made after `mark` (taken from this arena and
  // not wound back past), keeping the chunks for the next ones.
  void Rewind(const Mark& mark) {
    current_ = static_cast<Chunk*>(mark.Chunk);
    next_ = mark.Next;
    end_ = mark.End;
  }

  // Heap memory the chunks hold.
  std::size_t Bytes() const { return held_; }

  // Chunks beyond this much are given back once the arena is wound back to
  // its start (ReleaseSpare), so that one line with huge captures does not
  // keep its room for the matcher's life.
  static constexpr std::size_t kKeptBytes = std::size_t{64} << 10;

  // When the arena is wound back to its start and holds more than
  // kKeptBytes, releases every chunk but the first.
  void ReleaseSpare() {
    if (current_ == nullptr && held_ > kKeptBytes) ReleaseAfterFirst();
  }

 private:
  struct Chunk;
  // Allocate's path when the chunk in use has too little room left for the
  // `rounded` bytes (a multiple of kAlignment).
  void* AllocateInNextChunk(std::size_t rounded);
  // ReleaseSpare's work.
  void ReleaseAfterFirst();

  Chunk* first_ = nullptr;    // the chunk list, owned; null until the first allocation
  Chunk* current_ = nullptr;  // the chunk allocations go to; null when the arena is
                              // wound back to its start
  char* next_ = nullptr;      // first free byte of current_ (null with it)
  char* end_ = nullptr;       // end of current_'s room (null with it)
  std::size_t held_ = 0;      // heap bytes of every chunk, headers included
};

}  // namespace vizad
