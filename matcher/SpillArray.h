// SpillArray: a fixed in-place array that moves to the heap only when a use
// needs more room than the fixed part holds, so that the common case
// allocates nothing and the rare large case is still handled whole.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>

namespace vizad {

// The fixed part a buffer of `count` elements gets: `count` itself, or two
// in a build with VIZAD_SMALL_BUFFERS (the asan preset), so that every test
// there also runs the spill path, which the fixed sizes keep rare.
constexpr std::size_t FixedPart(std::size_t count) {
#if defined(VIZAD_SMALL_BUFFERS)
  return count < 2 ? count : 2;
#else
  return count;
#endif
}

template <typename T, std::size_t FixedCount>
class SpillArray {
 public:
  SpillArray() = default;
  SpillArray(const SpillArray&) = delete;
  SpillArray& operator=(const SpillArray&) = delete;

  T* data() { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }

  // Makes room for at least `count` elements, keeping the first `used` ones.
  void Reserve(std::size_t count, std::size_t used) {
    if (count <= capacity_) return;
    const std::size_t grown = std::max(count, capacity_ * 2);
    std::unique_ptr<T[]> bigger(new T[grown]);
    std::copy(data_, data_ + used, bigger.get());
    heap_ = std::move(bigger);
    data_ = heap_.get();
    capacity_ = grown;
  }

 private:
  T fixed_[FixedCount];                // in-place storage, left uninitialised
  std::unique_ptr<T[]> heap_;          // storage once the fixed part is outgrown
  T* data_ = fixed_;                   // the storage in use
  std::size_t capacity_ = FixedCount;  // elements `data_` can hold
};

}  // namespace vizad
