// The cross-process lock of a private-profile file (POSIX): flock on the
// lock file ".NAME.lock" in the folder where the file really lives, or, on a
// file system without flock, an fcntl record lock on the same file.
//
// Only the file's writers can hold it. The lock file is opened for reading
// and writing, and it is made with the settings file's mode less every read
// permission that comes without the matching write permission: for a 0644
// settings file it is 0600, for a 0664 one 0660. An account that may only
// read the settings (or the folder) cannot open the lock file at all, so it
// cannot take the lock and stop the file's writers; a lock file of ours that
// an older version made more open is narrowed when it is next opened. It is
// never followed through a link, and anything but a regular file there is
// refused. The file stays (removing a lock file that others may hold open
// would split the lock in two); it holds no data.
//
// Which folder: the one the write replaces the file in. For
// A/Macros/Vesk.ini -> ../../B/Macros/Vesk.ini both the writers on A and
// those on B lock B/Macros/.Vesk.ini.lock, where the temporary file and the
// rename happen. A dangling link has the same rule: the lock is in the
// folder where its target is to be made.
//
// A reader takes the lock shared when it can open the lock file, which a
// read never makes; otherwise it reads without it (a replace by rename is
// atomic, so the read meets the old file or the new).
//
// A folder where no lock file can be made (one the writer may not add names
// to) and none is there yet: the folder itself carries an flock instead,
// which was this lock's old home. Whoever then makes the lock file takes the
// folder's flock once after its own, and a folder lock's holder looks again
// for a lock file after taking it, so the two never let two writers in at
// once. In such a folder an account that can read it can delay writes.
//
// When no lock can be had at all (neither kind of lock works, the lock file
// is not a regular file, or the folder cannot be reached), the state says so
// and nothing is written.
//
// flock and OFD locks belong to the open file description and vanish with
// the process, so a killed holder never leaves the lock behind; only a live,
// stalled holder makes others wait, and then for the caller's bound at most.
// Tested by tests/winprofile/ProfileLockTest.cpp and, for the lock file only
// the settings file's writers can open, tests/reliability/OtherAccountTest.cpp.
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

std::optional<LockPlace> PlaceOf(const std::string& path) {
  const std::optional<std::string> target = ResolveLinks(path);
  if (!target) return std::nullopt;
  const std::size_t slash = target->rfind('/');
  if (slash == std::string::npos) return LockPlace{"./", *target};
  return LockPlace{target->substr(0, slash + 1), target->substr(slash + 1)};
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

// The mode of a lock file for a settings file of mode `mode`: its write
// permissions, and read permission only beside them.
mode_t WritersOnly(mode_t mode) { return (mode & 0222) | ((mode & 0222) << 1); }

// The lock of an open, regular lock file: flock, or a record lock where the
// file system has no flock.
LockState LockTheFile(int fd, bool exclusive, int waitMilliseconds) {
  const LockState state = TakeWithin(TryFlock, fd, exclusive, waitMilliseconds);
  if (state != LockState::Unavailable) return state;
  return TakeWithin(TryRecordLock, fd, exclusive, waitMilliseconds);
}

// What opening the lock file came to.
struct OpenedLockFile {
  int fd = -1;           // open for reading and writing; -1 when not
  bool made = false;     // this call made the file
  bool missing = false;  // there is none, and none could be made here
};

// Opens the lock file of `place` in the folder `folder` (an O_PATH
// descriptor): never through a link, never blocking on a FIFO, made by a
// writer when missing. A file that is not regular is refused. Narrows (or,
// for a settings file that more may write, widens) the mode of a lock file
// of this user's to WritersOnly of the settings file's mode.
OpenedLockFile OpenLockFile(int folder, const LockPlace& place, bool writer) {
  const std::string name = "." + place.name + ".lock";
  struct stat settings;
  const bool hasSettings =
      ::fstatat(folder, place.name.c_str(), &settings, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(settings.st_mode);
  const mode_t wanted = WritersOnly(hasSettings ? settings.st_mode : 0666);
  constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  OpenedLockFile opened;
  opened.fd = ::openat(folder, name.c_str(), kFlags);
  if (opened.fd < 0 && errno == ENOENT && writer) {
    opened.fd = ::openat(folder, name.c_str(), kFlags | O_CREAT | O_EXCL, wanted);
    opened.made = opened.fd >= 0;
    if (opened.fd < 0 && errno == EEXIST) opened.fd = ::openat(folder, name.c_str(), kFlags);
  }
  if (opened.fd < 0) {
    struct stat there;
    opened.missing =
        ::fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
    return opened;
  }
  struct stat info;
  if (::fstat(opened.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(opened.fd);
    opened.fd = -1;
    return opened;
  }
  // A lock file root makes for another user's settings file is that user's,
  // as the settings file's replacement is.
  if (opened.made && hasSettings && ::geteuid() == 0 &&
      (settings.st_uid != info.st_uid || settings.st_gid != info.st_gid) &&
      ::fchown(opened.fd, settings.st_uid, settings.st_gid) == 0) {
    info.st_uid = settings.st_uid;
  }
  // Without a settings file only narrowing: the umask may have left more.
  const mode_t target = hasSettings ? wanted : WritersOnly(info.st_mode);
  if ((info.st_uid == ::geteuid() || ::geteuid() == 0) && (info.st_mode & 07777) != target) {
    (void)::fchmod(opened.fd, target);  // a lock file that keeps its mode still locks
  }
  return opened;
}

// Takes the folder's own flock (the lock of a folder where no lock file can
// be made); -1 when the folder cannot be opened for it.
int LockTheFolder(const LockPlace& place, bool exclusive, int waitMilliseconds, LockState& state) {
  const int fd = ::open(place.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  state = TakeWithin(TryFlock, fd, exclusive, waitMilliseconds);
  return fd;
}

}  // namespace

ProfileLock::ProfileLock(const std::string& path, Mode mode, int waitMilliseconds) {
  exclusive_ = mode == Mode::Exclusive;
  const std::optional<LockPlace> place = PlaceOf(path);
  if (!place) {
    state_ = LockState::Unavailable;
    why_ = "its path passes a link of another account's in a shared folder, or a loop of links";
    return;
  }
  // O_PATH: a folder this user may add names to but not list (mode 0300) is
  // reached all the same.
  const int folder = ::open(place->folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat info;
  if (folder < 0 || ::fstat(folder, &info) != 0) {
    // A name too long for any folder names none.
    const bool missing = errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG;
    if (folder >= 0) ::close(folder);
    // No folder: there is no file to protect either.
    state_ = missing ? LockState::NoFolder : LockState::Unavailable;
    if (!missing) why_ = "its folder cannot be reached";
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
  state_ = LockState::Unavailable;
  for (int attempt = 0; attempt < 2 && fd_ < 0; ++attempt) {
    const OpenedLockFile file = OpenLockFile(folder, *place, exclusive_);
    if (file.fd >= 0) {
      fd_ = file.fd;
      state_ = LockTheFile(fd_, exclusive_, waitMilliseconds);
      if (state_ == LockState::Held && file.made) {
        // A folder lock's holder that had not seen this file yet goes first.
        LockState folderState = LockState::Unavailable;
        const int folderLock = LockTheFolder(*place, true, waitMilliseconds, folderState);
        if (folderLock >= 0) ::close(folderLock);
        if (folderState == LockState::Busy) state_ = LockState::Busy;
      }
      break;
    }
    if (!file.missing) {  // there, but not to be opened for writing, or not a file
      why_ = "its lock file cannot be opened for writing, or is not a regular file";
      break;
    }
    if (!exclusive_) break;  // a reader reads without the lock
    fd_ = LockTheFolder(*place, true, waitMilliseconds, state_);
    if (fd_ < 0) {
      state_ = LockState::Unavailable;
      why_ = "its folder allows no lock file and cannot be locked itself";
      break;
    }
    struct stat there;
    const std::string name = "." + place->name + ".lock";
    if (state_ == LockState::Held &&
        ::fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
      ::close(fd_);  // a lock file came meanwhile: that is the lock now
      fd_ = -1;
      state_ = LockState::Unavailable;
    }
  }
  ::close(folder);
  if (state_ == LockState::Unavailable && why_[0] == '\0') {
    why_ = "its file system offers no lock";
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
