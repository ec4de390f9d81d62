// The program-wide flock, fcntl, fsync and rename of the fault-injection
// tests: each goes straight to the kernel, unless SyscallHooks.h asks for a
// fault.
#include "tests/support/SyscallHooks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

namespace syscall_hooks {

// Only lockTries is atomic, so set the flags and hooks while no other thread is in these calls.
bool flockFails = false;
bool recordLocksFail = false;
std::function<void(int fd)> beforeFsync;
std::function<void(const char* from, const char* to)> beforeRename;
std::atomic<long> lockTries{0};

void Reset() {
  lockTries = 0;
  flockFails = false;
  recordLocksFail = false;
  beforeFsync = nullptr;
  beforeRename = nullptr;
}

}  // namespace syscall_hooks

extern "C" int flock(int fd, int operation) {
  // LOCK_EX | LOCK_NB adds one; a blocking LOCK_EX or an unlock adds none. Counting comes before
  // the fault, so refused tries show up.
  if ((operation & LOCK_NB) != 0 && (operation & LOCK_UN) == 0) ++syscall_hooks::lockTries;
  if (syscall_hooks::flockFails) {
    errno = ENOLCK;
    return -1;
  }
  // Calling flock by name here would re-enter this definition without end.
  return static_cast<int>(::syscall(SYS_flock, fd, operation));
}

extern "C" int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);  // every command's argument fits a pointer
  va_end(arguments);
  const bool recordLock = command == F_SETLK || command == F_SETLKW || command == F_OFD_SETLK ||
                          command == F_OFD_SETLKW;
  // The command is tested first because other commands may pass an integer, such as F_SETFL's
  // flags, which must not be dereferenced.
  if ((command == F_SETLK || command == F_OFD_SETLK) &&
      static_cast<const struct flock*>(argument)->l_type != F_UNLCK) {
    ++syscall_hooks::lockTries;
  }
  // Unlocks through these commands fail too, while F_GETLK still reaches the kernel.
  if (recordLock && syscall_hooks::recordLocksFail) {
    errno = ENOLCK;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fcntl, fd, command, argument));
}

extern "C" int fsync(int fd) {
  // Calling an empty std::function would throw, hence the test.
  if (syscall_hooks::beforeFsync) syscall_hooks::beforeFsync(fd);
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int rename(const char* from, const char* to) {
  // The hook sees both paths before the kernel changes either.
  if (syscall_hooks::beforeRename) syscall_hooks::beforeRename(from, to);
  return static_cast<int>(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}
