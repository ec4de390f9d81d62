// What every platform's build shares about the settings file: its size
// limit, how long its cross-process lock is waited for and what taking the
// lock can come to. Used by our own profile functions and by the plug-in,
// whose Windows build guards the platform's functions and takes the lock
// itself: the one home of these figures. Tested by
// tests/winprofile/ProfileLockTest.cpp.
#pragma once

#include <cstddef>

namespace winprofile {

// The largest profile file read or written. A settings file holds a few
// hundred bytes a section; 32 MiB leaves room for any user's own sections,
// while a write (the file and its rewritten copy) still fits in a 32-bit
// game process. A larger file reads as missing and refuses writes.
inline constexpr std::size_t kMaxFileSize = std::size_t{32} << 20;

// A settings access waits this long for the lock: 2 s, four times the longest
// legitimate hold measured here (0.46 s, a write of a file at the 32 MiB size
// limit with its flushes); a write of a usual settings file holds it for
// about 0.7 ms. A holder that keeps it longer is stalled (stopped, debugged,
// on a hung disk), and nothing is written without the lock.
inline constexpr int kLockWaitMilliseconds = 2000;

// At shutdown the plug-in waits this long to apply the writes that found the
// lock busy, before it gives them up.
inline constexpr int kShutdownLockWaitMilliseconds = 5000;

// What an attempt to take the lock came to.
enum class LockState {
  Held,         // taken: no other cooperating writer touches the file until it goes
  Busy,         // another holder kept it for the whole wait: write nothing now
  Unavailable,  // no lock can be had (none on the file system, or the lock file or the
                // path is refused): write nothing
  NoFolder,     // the file's folder is missing: there is nothing to lock or to write
};

}  // namespace winprofile
