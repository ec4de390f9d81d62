// The cross-process lock that serialises the read-change-replace of a
// private-profile file, so that processes sharing one settings file lose no
// update and readers never meet a file being rewritten in place.
#pragma once

#include <string>

namespace winprofile {

// How long a lock is waited for before the caller goes on without it, so that
// a stuck holder cannot hang the game: 2 s, four times the longest legitimate
// hold measured here (0.46 s, a write of a file at the 32 MiB size limit with
// its flushes); a write of a usual settings file holds it for about 0.7 ms.
inline constexpr int kLockWaitMilliseconds = 2000;

// Holds the lock of the profile file at `path` (a host path, as HostPath
// gives it) while it lives: shared for reads, exclusive for writes. Nested
// locks of one thread on one folder (however the paths spell it) only count:
// the outermost one takes and releases the real lock, and one that timed out
// is not waited for again by the ones inside it.
class ProfileLock {
 public:
  enum class Mode { kShared, kExclusive };
  ProfileLock(const std::string& path, Mode mode);
  ~ProfileLock();
  ProfileLock(const ProfileLock&) = delete;
  ProfileLock& operator=(const ProfileLock&) = delete;

 private:
  int fd_ = -1;    // the folder, open for its lock, when this object is the outermost; else -1
  int slot_ = -1;  // this thread's record of the folder's lock; -1 when no record was free
};

// True when this thread holds the lock of the profile file at `path`
// exclusively: then no other cooperating writer touches the file until the
// outermost ProfileLock goes.
bool HoldsExclusiveLock(const std::string& path);

}  // namespace winprofile
