// The replaced allocator of the allocation-failure test program: malloc and
// free underneath, a count of live blocks for the leak checks, and the armed
// failure of FailingAllocator.h. Single-threaded use is assumed for arming;
// the counts are atomic so that a stray thread cannot tear them.
#include "tests/oom/FailingAllocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace failing_allocator {
namespace {

std::atomic<std::int64_t> live{0};        // blocks handed out and not released
std::atomic<std::uint64_t> made{0};       // blocks handed out, outside a Pause
std::atomic<std::uint64_t> countdown{0};  // allocations until the failure; 0: not armed
std::atomic<bool> struck{false};          // the armed failure has happened
std::atomic<bool> persistent{false};      // Mode::kFromThenOn
std::atomic<int> paused{0};               // live Pause objects

// Whether this allocation is the one (or one of those) to fail.
bool ShouldFail() {
  if (paused.load() > 0) return false;
  if (struck.load() && persistent.load()) return true;
  std::uint64_t left = countdown.load();
  if (left == 0) return false;
  countdown.store(left - 1);
  if (left != 1) return false;
  struck.store(true);
  return true;
}

void* Allocate(std::size_t size) {
  if (ShouldFail()) return nullptr;
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) live.fetch_add(1);
  if (block != nullptr && paused.load() == 0) made.fetch_add(1);
  return block;
}

void Release(void* block) {
  if (block == nullptr) return;
  live.fetch_sub(1);
  std::free(block);
}

}  // namespace

void Arm(std::uint64_t n, Mode mode) {
  struck.store(false);
  persistent.store(mode == Mode::kFromThenOn);
  countdown.store(n);
}

bool Disarm() {
  countdown.store(0);
  persistent.store(false);
  return struck.exchange(false);
}

bool Struck() { return struck.load(); }

std::int64_t Live() { return live.load(); }

std::uint64_t Made() { return made.load(); }

Pause::Pause() { paused.fetch_add(1); }
Pause::~Pause() { paused.fetch_sub(1); }

}  // namespace failing_allocator

// The replaceable global forms. The throwing ones throw where the allocation
// fails; the nothrow ones return null; every delete form releases.
void* operator new(std::size_t size) {
  void* block = failing_allocator::Allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return failing_allocator::Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return failing_allocator::Allocate(size);
}
void operator delete(void* block) noexcept { failing_allocator::Release(block); }
void operator delete[](void* block) noexcept { failing_allocator::Release(block); }
void operator delete(void* block, std::size_t) noexcept { failing_allocator::Release(block); }
void operator delete[](void* block, std::size_t) noexcept { failing_allocator::Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept {
  failing_allocator::Release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  failing_allocator::Release(block);
}
