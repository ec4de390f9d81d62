// The checks in front of the platform's private-profile functions (Windows
// build); nothing to check elsewhere, where the functions are our own. Tested
// by tests/plugin/PlatformGuardTest.cpp.
#include "plugin/PlatformGuard.h"

#include <cstddef>
#include <cstring>

#include "plugin/Plugin.h"
#include "plugin/SettingsPlace.h"
#include "winprofile/ProfilePolicy.h"
#include "winprofile/WinApi.h"

#if defined(_WIN32)
namespace {

// The longest settings path the platform's functions record under, MAX_PATH
// less its NUL: measured under Wine 8.0, a path of 259 characters records,
// one of 260 or 261 records nothing, the write at times reporting success,
// and a longer one fails (tests/plugin/PlatformGuardTest.cpp). A host directory of
// 244 characters or more gives such a path.
constexpr std::size_t kLongestPlatformPath = MAX_PATH - 1;

// True when a folder name of `path` ends in '.' or ' ' (the names "." and
// ".." aside), which Windows drops when it resolves the path.
bool HasRewrittenName(const char* path) {
  const char* name = path;  // the start of the current name
  for (const char* c = path;; ++c) {
    if (*c == '\\' || *c == '/' || *c == '\0') {
      const std::size_t length = static_cast<std::size_t>(c - name);
      const bool dots =
          (length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.');
      if (length > 0 && !dots && (c[-1] == '.' || c[-1] == ' ')) return true;
      if (*c == '\0') return false;
      name = c + 1;
    }
  }
}

// The room kept free beyond a write's growth: the largest cluster a
// Windows volume is formatted with by default (64 KiB), since an in-place
// rewrite reuses the file's clusters and needs room only for what it adds
// past the last one. A fixed figure rather than the volume's own cluster
// size, which would cost a second query on every write.
constexpr unsigned long long kClusterRoom = 64 * 1024;

// True when the disk of the settings file has room for `growth` bytes more
// and a cluster. Unknown room is taken as enough.
bool HasRoomFor(long long growth) {
  char folder[sizeof(SettingsPath)];
  std::strcpy(folder, SettingsPath);
  char* slash = std::strrchr(folder, '\\');
  if (slash == nullptr) return true;
  slash[1] = '\0';
  ULARGE_INTEGER room;
  if (!GetDiskFreeSpaceExA(folder, &room, nullptr, nullptr)) return true;
  return room.QuadPart >= static_cast<unsigned long long>(growth) + kClusterRoom;
}

}  // namespace

const char* PlatformRefusal(long long growth) {
  const bool forWrite = growth != kRead;
  if (std::strlen(SettingsPath) > kLongestPlatformPath) return "its path is too long";
  if (HasRewrittenName(SettingsPath)) {
    return "a folder name of its path ends in a dot or a blank, which Windows drops";
  }
  if (UntrustedSettingsLink()) {
    return "is a link in a folder that everyone may write to, which this build never follows";
  }
  WIN32_FILE_ATTRIBUTE_DATA found;
  if (GetFileAttributesExA(SettingsPath, GetFileExInfoStandard, &found)) {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return nullptr;
    const unsigned long long size =
        (static_cast<unsigned long long>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    if (size > winprofile::kMaxFileSize) return "it is larger than 32 MiB";
    if (forWrite && (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
      return "it is read-only";
    }
  }
  if (forWrite && !HasRoomFor(growth)) return "its disk is full";
  return nullptr;
}
#else
const char* PlatformRefusal(long long) { return nullptr; }
#endif
