// Reads and writes of the plug-in's settings section, through the Windows
// private-profile functions, under the settings file's cross-process lock;
// skipped when there is no settings path.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "plugin/Plugin.h"
#include "winprofile/WinApi.h"

#if !defined(_WIN32)
#include <string>

#include "winprofile/ProfileFile.h"
#endif

namespace {

int lockDepth = 0;  // SettingsLock objects alive; only the outermost one locks

#if defined(_WIN32)
constexpr DWORD kLockWaitMilliseconds = 2000;  // as our own profile functions wait elsewhere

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
#endif

}  // namespace

SettingsLock::SettingsLock() {
  if (lockDepth++ > 0 || SettingsPath[0] == '\0') return;
#if defined(_WIN32)
  char name[64];
  MutexName(SettingsPath, name);
  mutex_ = CreateMutexA(nullptr, FALSE, name);
  if (mutex_ == nullptr) return;  // go on without the lock, as before there was one
  // An abandoned mutex (its holder died mid-write) is ours all the same.
  const DWORD waited = WaitForSingleObject(mutex_, kLockWaitMilliseconds);
  owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
#else
  lock_.emplace(winprofile::HostPath(SettingsPath), winprofile::ProfileLock::Mode::kExclusive);
#endif
}

SettingsLock::~SettingsLock() {
  --lockDepth;
#if defined(_WIN32)
  if (owned_) ReleaseMutex(mutex_);
  if (mutex_ != nullptr) CloseHandle(mutex_);
#endif
}

void ReadSetting(const char* key, const char* defaultValue, char* buffer, std::uint32_t size) {
  if (SettingsPath[0] == '\0') {
    std::strncpy(buffer, defaultValue, size - 1);
    buffer[size - 1] = '\0';
    return;
  }
  const SettingsLock lock;
  GetPrivateProfileStringA(kSettingsSection, key, defaultValue, buffer, size, SettingsPath);
}

void WriteSetting(const char* key, const char* value) {
  if (SettingsPath[0] == '\0') return;
  const SettingsLock lock;
  WritePrivateProfileStringA(kSettingsSection, key, value, SettingsPath);
}
