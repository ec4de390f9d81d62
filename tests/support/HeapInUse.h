// Heap bytes the process holds now, for tests and long sessions that check
// memory stays flat: the address sanitizer's own count in the asan build,
// the C library's count elsewhere on Linux; -1 where the allocator cannot
// tell (Windows). Under memcheck the C library does not see the allocator
// in use, so its count stays flat there.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#elif !defined(_WIN32)
#include <malloc.h>
#endif

inline long HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<long>(__sanitizer_get_current_allocated_bytes());
#elif defined(_WIN32)
  return -1;
#else
  return static_cast<long>(mallinfo2().uordblks);
#endif
}
