// The cross-process lock of a private-profile file (POSIX): flock on the
// file's folder.
//
// Why the folder and not a lock file beside the settings file: the folder
// exists whenever the file can exist, so the lock leaves no extra file in the
// user's Macros folder and works where no file can be made (a read-only
// folder, where writes fall back to rewriting the file in place). The file
// itself cannot carry the lock, since a write replaces it by a rename and a
// waiter would end up holding the lock of a file that is gone. The cost: all
// profile files of one folder share one lock, which only ever serialises
// writes of a fraction of a millisecond. flock locks belong to the open file
// description and vanish with the process, so a killed holder never leaves
// the lock behind; only a live, stuck holder makes others wait, and then for
// kLockWaitMilliseconds at most.
#include "winprofile/ProfileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

namespace winprofile {
namespace {

// This thread's record of one folder lock. Trivially destructible, as all
// thread-local state here: a thread-local object with a destructor would keep
// the plug-in library from ever being unloaded.
struct HeldLock {
  dev_t device;    // the folder's file system
  ino_t inode;     // the folder
  int depth;       // ProfileLock objects of this thread on the folder; 0: the record is free
  bool locked;     // the outermost object got the lock
  bool exclusive;  // and got it exclusively
};

// Per thread, so that two threads of one process exclude each other as two
// processes do (each has its own descriptor, and flock tells them apart).
// Eight folders locked at once is more than any caller nests.
thread_local HeldLock heldLocks[8];

// The record of the folder open at `fd`, or -1.
int FindSlot(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return -1;
  for (int slot = 0; slot < 8; ++slot) {
    const HeldLock& held = heldLocks[slot];
    if (held.depth > 0 && held.device == info.st_dev && held.inode == info.st_ino) return slot;
  }
  return -1;
}

// The folder of `path`, with its trailing '/'; "./" for a bare name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

int OpenFolder(const std::string& path) {
  return ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Takes the lock of `fd` within the bounded wait. Polls rather than blocks,
// since a blocking flock cannot be given a deadline without a signal, which
// a plug-in must not take over in its host's process; the pause between
// tries grows from 50 microseconds to 2 milliseconds.
bool TakeWithin(int fd, int operation) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMilliseconds);
  auto pause = std::chrono::microseconds(50);
  for (;;) {
    if (::flock(fd, operation | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;  // e.g. a file system without locks
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(2));
  }
}

}  // namespace

ProfileLock::ProfileLock(const std::string& path, Mode mode) {
  const int fd = OpenFolder(path);
  if (fd < 0) return;  // no folder: there is no file to protect either
  slot_ = FindSlot(fd);
  if (slot_ >= 0) {  // nested: the outermost object holds the lock
    ++heldLocks[slot_].depth;
    ::close(fd);
    return;
  }
  struct stat info;
  for (int slot = 0; slot < 8 && slot_ < 0; ++slot) {
    if (heldLocks[slot].depth == 0 && ::fstat(fd, &info) == 0) {
      slot_ = slot;
      heldLocks[slot] = HeldLock{info.st_dev, info.st_ino, 1, false, false};
    }
  }
  const bool exclusive = mode == Mode::kExclusive;
  if (TakeWithin(fd, exclusive ? LOCK_EX : LOCK_SH)) {
    fd_ = fd;
    if (slot_ >= 0) {
      heldLocks[slot_].locked = true;
      heldLocks[slot_].exclusive = exclusive;
    }
  } else {
    ::close(fd);  // go on without the lock, as writes did before there was one
  }
}

ProfileLock::~ProfileLock() {
  if (slot_ >= 0) --heldLocks[slot_].depth;
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the lock
}

bool HoldsExclusiveLock(const std::string& path) {
  const int fd = OpenFolder(path);
  if (fd < 0) return false;
  const int slot = FindSlot(fd);
  ::close(fd);
  return slot >= 0 && heldLocks[slot].locked && heldLocks[slot].exclusive;
}

}  // namespace winprofile
