// Faults injected under the profile functions, for the programs that link
// SyscallHooks.cpp: that file defines flock, fcntl and fsync for the whole
// program (a definition in the program wins over the C library's), passing
// every call through to the kernel unless a test asks otherwise here.
#pragma once

#include <atomic>
#include <functional>

namespace syscall_hooks {

// flock fails with ENOLCK, as on file systems without flock.
extern bool flockFails;
// fcntl's record-lock commands fail with ENOLCK as well.
extern bool recordLocksFail;
// Called with the descriptor before each fsync runs; empty: nothing.
extern std::function<void(int fd)> beforeFsync;
// The non-blocking lock tries made (flock with LOCK_NB, fcntl F_SETLK and
// F_OFD_SETLK), failed ones included: a lock wait is a run of tries, so a
// test can tell an access that waited from one that tried once, whatever
// the machine's speed.
extern std::atomic<long> lockTries;

// Puts every hook back to passing through.
void Reset();

}  // namespace syscall_hooks
