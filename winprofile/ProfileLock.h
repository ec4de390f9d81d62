// The cross-process lock that serialises the read-change-replace of a
// private-profile file (POSIX), so that processes sharing one settings file
// lose no update and readers never meet a file being rewritten in place.
// Tested by tests/winprofile/ProfileLockTest.cpp and ProfileFaultTest.cpp.
#pragma once

#include <string>

#include "winprofile/ProfilePolicy.h"

namespace winprofile {

// Holds the lock of the profile file at `path` (a host path, as HostPath
// gives it) while it lives: shared for reads, exclusive for writes, waiting
// `waitMilliseconds` at most for another holder. The lock belongs to the
// folder where the file really lives, after its chain of symbolic links, so
// every spelling of the file meets the same lock.
//
// This class is the one owner of the lock's nesting: objects of one thread
// on one folder only count, the outermost takes and releases the real lock,
// and the ones inside it take over its state without waiting again (a busy
// lock stays busy for them). Callers learn the state from the object they
// hold (State, HeldExclusively) and hand it on to what writes.
class ProfileLock {
 public:
  enum class Mode { Shared, Exclusive };
  ProfileLock(const std::string& path, Mode mode, int waitMilliseconds = kLockWaitMilliseconds);
  ~ProfileLock();
  ProfileLock(const ProfileLock&) = delete;
  ProfileLock& operator=(const ProfileLock&) = delete;

  // What taking the lock came to (for a nested object, what the outermost got).
  LockState State() const { return state_; }
  // True when no other cooperating process reads or writes the file until the
  // outermost object goes: the lock is held, and exclusively.
  bool HeldExclusively() const { return state_ == LockState::Held && exclusive_; }
  // Why no lock could be had, as a text for a trace, when State() is
  // Unavailable; otherwise empty.
  const char* Why() const { return why_; }

 private:
  int fd_ = -1;    // the descriptor carrying the lock, when outermost; else -1
  int slot_ = -1;  // this thread's record of the folder's lock; -1 when none was free
  LockState state_ = LockState::Busy;  // what the outermost object got
  bool exclusive_ = false;             // the outermost object holds it exclusively
  const char* why_ = "";               // a static text: why no lock could be had
};

}  // namespace winprofile
