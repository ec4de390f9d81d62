// The plug-in's hold of the settings file's cross-process lock: a byte-range
// lock on a lock file beside the settings file on Windows (a named mutex
// where no lock file can be had), our profile functions' lock elsewhere.
// Tested by tests/reliability/SettingsLockTest.cpp, HeldLockWindowsTest.cpp
// and concurrency_test.py.
#include "plugin/SettingsLock.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "plugin/OpenHandle.h"
#include "plugin/Plugin.h"
#include "plugin/SettingsPlace.h"
#include "winprofile/WinApi.h"

#if !defined(_WIN32)
#include "winprofile/ProfileFile.h"
#endif

namespace {

#if defined(_WIN32)
// The mutex name for the settings file at `path`: the same for every client
// that names the file alike. Windows paths ignore case, so ASCII letters are
// folded; a name may not hold '\', so the path enters as a 64-bit FNV-1a hash.
void MutexName(const char* path, char (&name)[64]) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char* c = path; *c != '\0'; ++c) {
    char folded = *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 'a' + 'A') : *c;
    if (folded == '/') folded = '\\';
    hash = (hash ^ static_cast<unsigned char>(folded)) * 1099511628211ull;
  }
  std::snprintf(name, sizeof name, "Local\\MQ2Vesk.Settings.%016llx",
                static_cast<unsigned long long>(hash));
}

}  // namespace

namespace {

// Takes the one-byte range at offset 0 of `file` within `waitMilliseconds`,
// polling (a waiting LockFileEx cannot be given a deadline).
winprofile::LockState LockRange(HANDLE file, int waitMilliseconds) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(waitMilliseconds);
  for (;;) {
    OVERLAPPED at{};
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      return winprofile::LockState::Held;
    }
    if (GetLastError() != ERROR_LOCK_VIOLATION) return winprofile::LockState::Unavailable;
    if (GetTickCount64() >= deadline) return winprofile::LockState::Busy;
    Sleep(1);
  }
}
#endif

}  // namespace

#if defined(_WIN32)
SettingsLock::SettingsLock(int waitMilliseconds) {
  if (SettingsPath[0] == '\0') return;
  const std::string lockPath = RealSettingsSibling(".lock");
  if (!lockPath.empty()) {
    HANDLE settings = CreateFileW(LongPath(RealSettingsFile()).c_str(), READ_CONTROL, kShareAll,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    NewFileRights rights(settings, true);
    if (settings != INVALID_HANDLE_VALUE) CloseHandle(settings);
    // Opened for writing, so that only the file's writers can hold it, and
    // never through a link.
    bool made = false;
    HANDLE file = OpenHelperFile(LongPath(lockPath), GENERIC_READ | GENERIC_WRITE,
                                 rights.Attributes(), FILE_ATTRIBUTE_HIDDEN, made);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PATH_NOT_FOUND) return;
    if (file != INVALID_HANDLE_VALUE) {
      file_ = file;
      state_ = LockRange(file, waitMilliseconds);
      owned_ = state_ == winprofile::LockState::Held;
      if (state_ != winprofile::LockState::Unavailable) return;
    }
  }
  // The stand-in, said once a process: it keeps apart only the clients of
  // this machine (or Wine prefix) that spell the path alike.
  static bool traced = false;
  if (!traced) {
    traced = true;
    DebugSpewAlways(
        "%s: the lock file of the settings file %s cannot be made, opened for "
        "writing or locked; a named lock stands in, which only clients of this "
        "machine that name the file alike share",
        kModuleName, SettingsPath);
  }
  char name[64];
  MutexName(SettingsPath, name);
  mutex_ = CreateMutexA(nullptr, FALSE, name);
  if (mutex_ == nullptr) {
    state_ = winprofile::LockState::Unavailable;
    why_ = "neither its lock file nor a named lock can be had";
    return;
  }
  // An abandoned mutex (its holder died mid-write) is ours all the same.
  const DWORD waited = WaitForSingleObject(mutex_, static_cast<DWORD>(waitMilliseconds));
  owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  state_ = owned_                   ? winprofile::LockState::Held
           : waited == WAIT_TIMEOUT ? winprofile::LockState::Busy
                                    : winprofile::LockState::Unavailable;
  if (state_ == winprofile::LockState::Unavailable) why_ = "its named lock cannot be waited for";
}

const char* SettingsLock::Why() const { return why_; }

SettingsLock::~SettingsLock() {
  if (file_ != nullptr) {
    if (owned_ && mutex_ == nullptr) {
      OVERLAPPED at{};
      UnlockFileEx(file_, 0, 1, 0, &at);
    }
    CloseHandle(file_);
  }
  if (mutex_ != nullptr) {
    if (owned_) ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
}
#else
SettingsLock::SettingsLock(int waitMilliseconds) {
  if (SettingsPath[0] == '\0') return;
  lock_.emplace(winprofile::HostPath(SettingsPath), winprofile::ProfileLock::Mode::Exclusive,
                waitMilliseconds);
  state_ = lock_->State();
}

SettingsLock::~SettingsLock() = default;

const char* SettingsLock::Why() const { return lock_ ? lock_->Why() : ""; }
#endif
