// The settings file's last-good copy: kept after each access that wrote, and
// restored into a settings file found empty (Windows build).
//
// Why: the platform's private-profile functions rewrite the file in place,
// emptying it first; a game client killed between the two (8 of 40 kills
// under Wine 8.0, tests/reliability/kill_test.py) leaves an empty file, all
// sections lost. A file cut elsewhere than at its start was not seen in
// those kills, and could not be told from a file a player shortened, so
// only the empty file is mended. Tested by tests/plugin/LastGoodCopyTest.cpp
// and tests/reliability/kill_test.py.
#include "plugin/LastGoodCopy.h"

#if defined(_WIN32)
#include <string>

#include "plugin/Plugin.h"
#include "plugin/SettingsLock.h"
#include "winprofile/ProfilePolicy.h"
#include "winprofile/WinApi.h"

namespace {

constexpr char kCopySuffix[] = ".last-good";
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The size of the regular file at `path`; -1 when there is none.
long long SizeOf(const char* path) {
  WIN32_FILE_ATTRIBUTE_DATA found;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &found) ||
      (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return -1;
  }
  return static_cast<long long>((static_cast<unsigned long long>(found.nFileSizeHigh) << 32) |
                                found.nFileSizeLow);
}

// Reads the file at `path` whole into `bytes` (at most the size limit).
bool ReadAll(const char* path, std::string& bytes) {
  const long long size = SizeOf(path);
  if (size <= 0 || static_cast<unsigned long long>(size) > winprofile::kMaxFileSize) return false;
  // The room first, so that running out of memory never leaves the handle open.
  bytes.assign(static_cast<std::size_t>(size), '\0');
  HANDLE file = CreateFileA(path, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD got = 0;
  const bool read = ReadFile(file, bytes.data(), static_cast<DWORD>(size), &got, nullptr) &&
                    got == static_cast<DWORD>(size);
  CloseHandle(file);
  return read;
}

// Writes `bytes` over the start of the existing file at `path` and ends the
// file there.
bool WriteInPlace(const char* path, const std::string& bytes) {
  HANDLE file = CreateFileA(path, GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  const bool written =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
      put == bytes.size() && SetEndOfFile(file) && FlushFileBuffers(file);
  CloseHandle(file);
  return written;
}

}  // namespace

void RestoreEmptySettings() {
  if (SettingsPath[0] == '\0' || SizeOf(SettingsPath) != 0) return;
  const std::string copy = RealSettingsSibling(kCopySuffix);
  std::string bytes;
  if (copy.empty() || !ReadAll(copy.c_str(), bytes)) return;
  if (WriteInPlace(SettingsPath, bytes)) {
    DebugSpewAlways("%s: the settings file %s was found empty, a write cut short; its last-good "
                    "copy is restored",
                    kModuleName, SettingsPath);
  } else {
    DebugSpewAlways("%s: the settings file %s was found empty and its last-good copy could not "
                    "be restored",
                    kModuleName, SettingsPath);
  }
}

void KeepLastGoodSettings() {
  if (SettingsPath[0] == '\0' || SizeOf(SettingsPath) <= 0) return;
  const std::string copy = RealSettingsSibling(kCopySuffix);
  if (copy.empty()) return;
  const std::string temporary = copy + ".tmp";
  // A copy that cannot be made leaves the older one, which still mends an
  // empty file with the record of an earlier access.
  if (!CopyFileA(SettingsPath, temporary.c_str(), FALSE) ||
      !MoveFileExA(temporary.c_str(), copy.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileA(temporary.c_str());
  }
}
#else
void RestoreEmptySettings() {}
void KeepLastGoodSettings() {}
#endif
