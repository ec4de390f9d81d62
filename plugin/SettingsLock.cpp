// The plug-in's hold of the settings file's cross-process lock: a byte-range
// lock on a lock file beside the settings file on Windows (a named mutex
// where no lock file can be had), our profile functions' lock elsewhere.
#include "plugin/SettingsLock.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "plugin/Plugin.h"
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

// The lock file of the settings file at `path`: ".NAME.lock" in its folder.
// False when the path has no folder part or the name does not fit.
bool LockFilePath(const char* path, char (&lockPath)[sizeof(SettingsPath) + 8]) {
  const char* slash = std::strrchr(path, '\\');
  const char* other = std::strrchr(path, '/');
  if (other != nullptr && (slash == nullptr || other > slash)) slash = other;
  if (slash == nullptr) return false;
  const int written = std::snprintf(lockPath, sizeof lockPath, "%.*s.%s.lock",
                                    static_cast<int>(slash + 1 - path), path, slash + 1);
  return written > 0 && static_cast<std::size_t>(written) < sizeof lockPath;
}

// Takes the one-byte range at offset 0 of `file` within `waitMilliseconds`,
// polling (a waiting LockFileEx cannot be given a deadline).
winprofile::LockState LockRange(HANDLE file, int waitMilliseconds) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(waitMilliseconds);
  for (;;) {
    OVERLAPPED at{};
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      return winprofile::LockState::kHeld;
    }
    if (GetLastError() != ERROR_LOCK_VIOLATION) return winprofile::LockState::kUnavailable;
    if (GetTickCount64() >= deadline) return winprofile::LockState::kBusy;
    Sleep(1);
  }
}
#endif

}  // namespace

#if defined(_WIN32)
SettingsLock::SettingsLock(int waitMilliseconds) {
  if (SettingsPath[0] == '\0') return;
  char lockPath[sizeof(SettingsPath) + 8];
  if (LockFilePath(SettingsPath, lockPath)) {
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file = CreateFileA(lockPath, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PATH_NOT_FOUND) return;
    if (file == INVALID_HANDLE_VALUE) {  // a read-only folder: a lock file made earlier serves
      file = CreateFileA(lockPath, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    if (file != INVALID_HANDLE_VALUE) {
      file_ = file;
      state_ = LockRange(file, waitMilliseconds);
      owned_ = state_ == winprofile::LockState::kHeld;
      if (state_ != winprofile::LockState::kUnavailable) return;
    }
  }
  char name[64];
  MutexName(SettingsPath, name);
  mutex_ = CreateMutexA(nullptr, FALSE, name);
  if (mutex_ == nullptr) {
    state_ = winprofile::LockState::kUnavailable;
    return;
  }
  // An abandoned mutex (its holder died mid-write) is ours all the same.
  const DWORD waited = WaitForSingleObject(mutex_, static_cast<DWORD>(waitMilliseconds));
  owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  state_ = owned_ ? winprofile::LockState::kHeld
                  : waited == WAIT_TIMEOUT ? winprofile::LockState::kBusy
                                           : winprofile::LockState::kUnavailable;
}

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
  lock_.emplace(winprofile::HostPath(SettingsPath), winprofile::ProfileLock::Mode::kExclusive,
                waitMilliseconds);
  state_ = lock_->State();
}

SettingsLock::~SettingsLock() = default;
#endif
