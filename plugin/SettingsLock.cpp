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

// An open handle, closed when the object goes (also when running out of
// memory unwinds: an open handle would keep a removed file).
struct OpenHandle {
  HANDLE handle;
  ~OpenHandle() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

// The full path, links resolved, of the file or folder at `path`; empty when
// it cannot be opened or named.
std::string FinalPath(const char* path) {
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  constexpr DWORD kForm = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  // No access asked: naming the file needs none, and the folder needs the
  // backup flag to be opened at all.
  const OpenHandle opened{CreateFileA(path, 0, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (opened.handle == INVALID_HANDLE_VALUE) return {};
  std::string final(MAX_PATH, '\0');
  DWORD length =
      GetFinalPathNameByHandleA(opened.handle, final.data(), static_cast<DWORD>(final.size()), kForm);
  if (length >= final.size()) {  // a longer path: the size it needs, with its NUL
    final.resize(length);
    length = GetFinalPathNameByHandleA(opened.handle, final.data(),
                                       static_cast<DWORD>(final.size()), kForm);
  }
  if (length == 0 || length >= final.size()) return {};
  final.resize(length);
  return final;
}

// Where the last name of `path` starts (after its last '\' or '/'), or npos.
std::size_t NameStart(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? slash : slash + 1;
}

}  // namespace

std::string RealSettingsSibling(const char* suffix) {
  const std::string given = SettingsPath;
  const std::size_t nameAt = NameStart(given);
  if (nameAt == std::string::npos) return {};
  std::string file = FinalPath(SettingsPath);
  if (file.empty() || NameStart(file) == std::string::npos) {
    const std::string folder = FinalPath(given.substr(0, nameAt).c_str());
    file = folder.empty() ? given : folder + "\\" + given.substr(nameAt);
  }
  const std::size_t at = NameStart(file);
  return file.substr(0, at) + "." + file.substr(at) + suffix;
}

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
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file = CreateFileA(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PATH_NOT_FOUND) return;
    if (file == INVALID_HANDLE_VALUE) {  // a read-only folder: a lock file made earlier serves
      file = CreateFileA(lockPath.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    if (file != INVALID_HANDLE_VALUE) {
      file_ = file;
      state_ = LockRange(file, waitMilliseconds);
      owned_ = state_ == winprofile::LockState::Held;
      if (state_ != winprofile::LockState::Unavailable) return;
    }
  }
  char name[64];
  MutexName(SettingsPath, name);
  mutex_ = CreateMutexA(nullptr, FALSE, name);
  if (mutex_ == nullptr) {
    state_ = winprofile::LockState::Unavailable;
    return;
  }
  // An abandoned mutex (its holder died mid-write) is ours all the same.
  const DWORD waited = WaitForSingleObject(mutex_, static_cast<DWORD>(waitMilliseconds));
  owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  state_ = owned_ ? winprofile::LockState::Held
                  : waited == WAIT_TIMEOUT ? winprofile::LockState::Busy
                                           : winprofile::LockState::Unavailable;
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
