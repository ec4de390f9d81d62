// The cross-process lock of a private-profile file (POSIX): flock on the
// folder where the file really lives, or, on a file system without flock,
// an fcntl record lock on a lock file beside it.
//
// Why the folder and not a lock file beside the settings file: the folder
// exists whenever the file can exist, so the lock leaves no extra file in the
// user's Macros folder and works where no file can be made (a read-only
// folder, where writes fall back to rewriting the file in place). The file
// itself cannot carry the lock, since a write replaces it by a rename and a
// waiter would end up holding the lock of a file that is gone. The cost: all
// profile files of one folder share one lock, which only ever serialises
// writes of a fraction of a millisecond.
//
// Which folder: the one the write replaces the file in. For
// A/Macros/Vesk.ini -> ../../B/Macros/Vesk.ini both the writers on A and
// those on B lock B/Macros, where the temporary file and the rename happen.
//
// Some file systems refuse flock (ENOLCK, EINVAL: some network and FUSE
// file systems). Then the lock is an open-file-description fcntl lock on
// ".NAME.lock" in that folder, made when missing and left there (removing a
// lock file that others may hold open would split the lock in two). When
// neither can be had the state says so and writers go ahead unguarded, which
// is all such a file system allows.
//
// flock and OFD locks belong to the open file description and vanish with
// the process, so a killed holder never leaves the lock behind; only a live,
// stalled holder makes others wait, and then for the caller's bound at most.
// Tested by tests/winprofile/ProfileLockTest.cpp.
#include "winprofile/ProfileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "winprofile/ProfileFile.h"

namespace winprofile {
namespace {

// This thread's record of one folder lock. Trivially destructible, as all
// thread-local state here: a thread-local object with a destructor would keep
// the plug-in library from ever being unloaded.
struct HeldLock {
  dev_t device;     // the folder's file system
  ino_t inode;      // the folder
  int depth;        // ProfileLock objects of this thread on the folder; 0: the record is free
  LockState state;  // what the outermost object got
  bool exclusive;   // and whether it holds the lock exclusively
};

constexpr int kSlots = 8;  // folders locked at once by one thread: more than any caller nests

// Per thread, so that two threads of one process exclude each other as two
// processes do (each has its own descriptor, and both kinds of lock tell
// them apart).
thread_local HeldLock gHeldLocks[kSlots];

// The folder (with its trailing '/') and name of the file a write at `path`
// replaces.
struct LockPlace {
  std::string folder;
  std::string name;
};

LockPlace PlaceOf(const std::string& path) {
  const std::string target = ResolveLinks(path).value_or(path);
  const std::size_t slash = target.rfind('/');
  if (slash == std::string::npos) return {"./", target};
  return {target.substr(0, slash + 1), target.substr(slash + 1)};
}

// The record of the folder `info` describes, or -1.
int FindSlot(const struct stat& info) {
  for (int slot = 0; slot < kSlots; ++slot) {
    const HeldLock& held = gHeldLocks[slot];
    if (held.depth > 0 && held.device == info.st_dev && held.inode == info.st_ino) return slot;
  }
  return -1;
}

// One non-blocking attempt: 1 taken, 0 held by another, -1 not supported here.
using Attempt = int (*)(int fd, bool exclusive);

int TryFlock(int fd, bool exclusive) {
  if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return 1;
  return errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

int TryRecordLock(int fd, bool exclusive) {
  struct flock range {};
  range.l_type = static_cast<short>(exclusive ? F_WRLCK : F_RDLCK);
  range.l_whence = SEEK_SET;  // byte 0 on: the whole lock file
  if (::fcntl(fd, F_OFD_SETLK, &range) == 0) return 1;
  return errno == EAGAIN || errno == EACCES || errno == EINTR ? 0 : -1;
}

// Takes the lock of `fd` within `waitMilliseconds`. Polls rather than
// blocks, since a blocking lock cannot be given a deadline without a signal,
// which a plug-in must not take over in its host's process; the pause
// between tries grows from 50 microseconds to 2 milliseconds.
LockState TakeWithin(Attempt attempt, int fd, bool exclusive, int waitMilliseconds) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
  auto pause = std::chrono::microseconds(50);
  for (;;) {
    const int outcome = attempt(fd, exclusive);
    if (outcome > 0) return LockState::Held;
    if (outcome < 0) return LockState::Unavailable;
    if (std::chrono::steady_clock::now() >= deadline) return LockState::Busy;
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(2));
  }
}

// The lock file of the fcntl fallback, open for the lock `exclusive` asks
// for (a write lock needs a descriptor open for writing); -1 when it cannot
// be had.
int OpenLockFile(const LockPlace& place, bool exclusive) {
  const std::string file = place.folder + "." + place.name + ".lock";
  const int flags = O_CLOEXEC | O_NOFOLLOW;
  const int fd = ::open(file.c_str(), flags | O_RDWR | O_CREAT, 0666);
  if (fd >= 0 || exclusive) return fd;
  return ::open(file.c_str(), flags | O_RDONLY);
}

}  // namespace

ProfileLock::ProfileLock(const std::string& path, Mode mode, int waitMilliseconds) {
  const LockPlace place = PlaceOf(path);
  const int folder = ::open(place.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat info;
  if (folder < 0 || ::fstat(folder, &info) != 0) {
    if (folder >= 0) ::close(folder);
    state_ = LockState::NoFolder;  // no folder: there is no file to protect either
    return;
  }
  slot_ = FindSlot(info);
  if (slot_ >= 0) {  // nested: the outermost object holds the lock, or found it busy
    ++gHeldLocks[slot_].depth;
    state_ = gHeldLocks[slot_].state;
    exclusive_ = gHeldLocks[slot_].exclusive;
    ::close(folder);
    return;
  }
  exclusive_ = mode == Mode::Exclusive;
  state_ = TakeWithin(TryFlock, folder, exclusive_, waitMilliseconds);
  fd_ = folder;
  if (state_ == LockState::Unavailable) {  // no flock here: the record lock instead
    ::close(folder);
    fd_ = OpenLockFile(place, exclusive_);
    if (fd_ >= 0) state_ = TakeWithin(TryRecordLock, fd_, exclusive_, waitMilliseconds);
  }
  if (state_ != LockState::Held && fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  for (int slot = 0; slot < kSlots && slot_ < 0; ++slot) {
    if (gHeldLocks[slot].depth == 0) {
      slot_ = slot;
      gHeldLocks[slot] = HeldLock{info.st_dev, info.st_ino, 1, state_, exclusive_};
    }
  }
}

ProfileLock::~ProfileLock() {
  if (slot_ >= 0) --gHeldLocks[slot_].depth;
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the lock
}

}  // namespace winprofile
