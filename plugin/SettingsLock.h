// The settings file's cross-process lock as the plug-in takes it, once for
// each settings access (a time of death's writes, a report's reads). Tested
// by tests/reliability/SettingsLockTest.cpp and concurrency_test.py. Tested by
// tests/reliability/SettingsLockTest.cpp, HeldLockWindowsTest.cpp and
// concurrency_test.py.
#pragma once

#include "winprofile/ProfilePolicy.h"

#if !defined(_WIN32)
#include <optional>

#include "winprofile/ProfileLock.h"
#endif

#if defined(_WIN32)
#include "plugin/SettingsPlace.h"
#endif

// Holds the lock of the settings file at SettingsPath while it lives, waiting
// `waitMilliseconds` at most for another holder; State tells what it got.
// Taken once per access and handed to what reads and writes under it; it does
// not nest.
//
// Elsewhere than on Windows it is our profile functions' own lock
// (winprofile::ProfileLock), which those functions then find held. On
// Windows, where the platform's functions lock nothing, it is a byte-range
// lock (LockFileEx) on the lock file ".Vesk.ini.lock" in the folder where
// the settings file really lives (RealSettingsSibling), reached by a long
// path whatever its length: every spelling of the file (a link, a junction,
// another drive letter) and every Wine prefix on the machine meets the same
// lock (measured by concurrency_test.py --spelling), and it vanishes with a
// killed holder. The lock file is opened for writing and made with rights
// that let only the settings file's writers open it (NewFileRights), so an
// account that may only read cannot hold it. In a folder where the lock file
// can be neither made nor opened for writing, a named mutex derived from the
// path text stands in, traced once, which guards only the clients of one
// machine (or Wine prefix) that spell the path alike.
class SettingsLock {
 public:
  explicit SettingsLock(int waitMilliseconds);
  ~SettingsLock();
  SettingsLock(const SettingsLock&) = delete;
  SettingsLock& operator=(const SettingsLock&) = delete;

  winprofile::LockState State() const { return state_; }
  // Why no lock could be had, for a trace, when State() is Unavailable.
  const char* Why() const;

 private:
  winprofile::LockState state_ = winprofile::LockState::NoFolder;  // what taking it came to
#if defined(_WIN32)
  SettingsPlaceScope places_;  // the settings file's places, found once for the access
  void* file_ = nullptr;       // the lock file's handle, closed by the destructor; null when unused
  void* mutex_ =
      nullptr;            // the stand-in mutex's handle, closed by the destructor; null when unused
  bool owned_ = false;    // this object holds the lock (the byte range or the mutex)
  const char* why_ = "";  // a static text: why no lock could be had
#else
  std::optional<winprofile::ProfileLock>
      lock_;  // the profile functions' lock, when there is a path
#endif
};
