// Pending records: the file form, and making, finding and removing the
// files on each platform. A pending file is text:
//
//     MQ2Vesk pending record
//     ?TimeOfDeathLocal=
//     =TimeOfDeath=10:30
//     =TimeOfDeathLocal=Sun Jan  3 10:30:00 2027\n
//
// one step a line, '=' for a plain step and '?' for one made only when the
// key holds a value (SettingWrite::onlyWhenSet), then the key, '=' and the
// value, in which a '\', a line feed and a carriage return are written
// "\\", "\n" and "\r" (the local time of death ends in a line feed). Keys
// never hold '='. Tested by tests/reliability/PendingRecordTest.cpp.
#include "plugin/PendingRecord.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string_view>

#include "plugin/Plugin.h"

#if defined(_WIN32)
#include <aclapi.h>

#include "plugin/OpenHandle.h"
#include "plugin/SettingsPlace.h"
#include "winprofile/WinApi.h"
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "winprofile/ProfileFile.h"
#endif

namespace {

constexpr std::string_view kHeader = "MQ2Vesk pending record\n";
constexpr char kPendingInfix[] = ".pending-";  // ".NAME.pending-PID-N"
constexpr std::size_t kLargestPendingFile =
    std::size_t{64} * 1024;  // a few steps; larger is not ours

std::atomic<unsigned> gPendingCounter{0};  // makes this process's names unique

std::string Encode(const std::vector<PendingStep>& steps) {
  std::string text(kHeader);
  for (const PendingStep& step : steps) {
    text += step.onlyWhenSet ? '?' : '=';
    text += step.key + "=";
    for (const char c : step.value) {
      if (c == '\\') {
        text += "\\\\";
      } else if (c == '\n') {
        text += "\\n";
      } else if (c == '\r') {
        text += "\\r";
      } else {
        text += c;
      }
    }
    text += '\n';
  }
  return text;
}

// The value of a pending line as Encode wrote it; false when it is not.
bool Unescape(std::string_view written, std::string& value) {
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (written[i] != '\\') {
      value += written[i];
      continue;
    }
    if (++i == written.size()) return false;
    const char c = written[i];
    if (c != '\\' && c != 'n' && c != 'r') return false;
    value += c == 'n' ? '\n' : c == 'r' ? '\r' : '\\';
  }
  return true;
}

// The steps of a pending file's text; false when it is not in that form.
bool Decode(std::string_view text, std::vector<PendingStep>& steps) {
  if (text.substr(0, kHeader.size()) != kHeader) return false;
  text.remove_prefix(kHeader.size());
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;  // a last line cut short
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    const std::size_t equals = line.find('=', 1);
    if (line.empty() || (line[0] != '=' && line[0] != '?') || equals == std::string_view::npos ||
        equals == 1) {
      return false;
    }
    PendingStep step{std::string(line.substr(1, equals - 1)), {}, line[0] == '?'};
    if (!Unescape(line.substr(equals + 1), step.value)) return false;
    steps.push_back(std::move(step));
  }
  return true;
}

// The name of this process's next pending file for the settings file NAME.
std::string PendingName(const std::string& name, unsigned long pid) {
  return "." + name + kPendingInfix + std::to_string(pid) + "-" +
         std::to_string(gPendingCounter.fetch_add(1));
}

// True when `entry` is a pending file's name for the settings file NAME.
bool IsPendingName(const std::string& entry, const std::string& name) {
  const std::string prefix = "." + name + kPendingInfix;
  return entry.size() > prefix.size() && entry.compare(0, prefix.size(), prefix) == 0 &&
         entry.find_first_not_of("0123456789-", prefix.size()) == std::string::npos;
}

// Oldest first; files of one moment by name.
struct Found {
  PendingFile file;
  long long stamp;  // when it was written
};

std::vector<PendingFile> Oldest(std::vector<Found> found) {
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.stamp != b.stamp ? a.stamp < b.stamp : a.file.path < b.file.path;
  });
  std::vector<PendingFile> files;
  files.reserve(found.size());
  for (Found& one : found) files.push_back(std::move(one.file));
  return files;
}

#if defined(_WIN32)

// The folder (with its '\') and the name of the settings file where it really lives.
bool RealPlace(std::string& folder, std::string& name) {
  const std::string file = RealSettingsFile();
  const std::size_t slash = file.find_last_of("\\/");
  if (slash == std::string::npos) return false;
  folder = file.substr(0, slash + 1);
  name = file.substr(slash + 1);
  return true;
}

// True when the open `file` belongs to this process's user.
bool OwnedByUs(HANDLE file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR found = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &found) != ERROR_SUCCESS) {
    return false;
  }
  bool ours = false;
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    alignas(DWORD) unsigned char user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    ours = GetTokenInformation(token, TokenUser, user, sizeof user, &size) &&
           EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
    CloseHandle(token);
  }
  LocalFree(found);
  return ours;
}
#else
bool RealPlace(std::string& folder, std::string& name) {
  const std::optional<std::string> file =
      winprofile::ResolveLinks(winprofile::HostPath(SettingsPath));
  if (!file) return false;
  const std::size_t slash = file->rfind('/');
  if (slash == std::string::npos) return false;
  folder = file->substr(0, slash + 1);
  name = file->substr(slash + 1);
  return true;
}
#endif

}  // namespace

#if defined(_WIN32)
bool SavePendingRecord(const std::vector<PendingStep>& steps) {
  std::string folder, name;
  if (SettingsPath[0] == '\0' || !RealPlace(folder, name)) return false;
  const std::string text = Encode(steps);
  const std::wstring path = LongPath(folder + PendingName(name, GetCurrentProcessId()));
  HANDLE settings = CreateFileW(LongPath(folder + name).c_str(), READ_CONTROL, kShareAll, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  NewFileRights rights(settings, false);
  if (settings != INVALID_HANDLE_VALUE) CloseHandle(settings);
  bool whole = false;
  {
    const OpenHandle out{CreateFileW(path.c_str(), GENERIC_WRITE, 0, rights.Attributes(),
                                     CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr)};
    if (out.handle == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    whole = WriteFile(out.handle, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) &&
            put == text.size() && FlushFileBuffers(out.handle);
  }
  if (!whole) DeleteFileW(path.c_str());
  return whole;
}

std::vector<PendingFile> FindPendingRecords() {
  std::string folder, name;
  std::vector<Found> found;
  if (SettingsPath[0] == '\0' || !RealPlace(folder, name)) return {};
  WIN32_FIND_DATAW entry;
  // Closed however the scan ends: running out of memory throws out of it.
  struct Search {
    HANDLE handle;
    ~Search() {
      if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
    }
  };
  const Search search{
      FindFirstFileW(LongPath(folder + "." + name + kPendingInfix + "*").c_str(), &entry)};
  if (search.handle == INVALID_HANDLE_VALUE) return {};
  do {
    char entryName[MAX_PATH * 4];
    const int length = WideCharToMultiByte(CP_ACP, 0, entry.cFileName, -1, entryName,
                                           sizeof entryName, nullptr, nullptr);
    if (length <= 0 || !IsPendingName(entryName, name)) continue;
    const std::string path = folder + entryName;
    const std::wstring longPath = LongPath(path);
    const OpenHandle file{CreateFileW(longPath.c_str(), GENERIC_READ, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    LARGE_INTEGER size;
    if (file.handle == INVALID_HANDLE_VALUE || !IsRegularFile(file.handle) ||
        !IsNamedBy(file.handle, longPath) || !OwnedByUs(file.handle) ||
        !GetFileSizeEx(file.handle, &size) ||
        size.QuadPart > static_cast<LONGLONG>(kLargestPendingFile)) {
      continue;
    }
    std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    if (!ReadFile(file.handle, text.data(), static_cast<DWORD>(text.size()), &got, nullptr) ||
        got != text.size()) {
      continue;
    }
    Found one{PendingFile{path, {}},
              (static_cast<long long>(entry.ftLastWriteTime.dwHighDateTime) << 32) |
                  entry.ftLastWriteTime.dwLowDateTime};
    if (Decode(text, one.file.steps)) found.push_back(std::move(one));
  } while (FindNextFileW(search.handle, &entry));
  return Oldest(std::move(found));
}

void RemovePendingRecord(const std::string& path) { DeleteFileW(LongPath(path).c_str()); }
#else
bool SavePendingRecord(const std::vector<PendingStep>& steps) {
  std::string folder, name;
  if (SettingsPath[0] == '\0' || !RealPlace(folder, name)) return false;
  const std::string text = Encode(steps);
  struct stat settings;
  const mode_t mode =
      ::stat((folder + name).c_str(), &settings) == 0 ? (settings.st_mode & 0666) : 0600;
  const std::string path = folder + PendingName(name, static_cast<unsigned long>(::getpid()));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return false;
  std::size_t done = 0;
  bool whole = true;
  while (whole && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    whole = n > 0 || (n < 0 && errno == EINTR);
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  whole = whole && ::fsync(fd) == 0;
  if (::close(fd) != 0) whole = false;
  if (!whole) ::unlink(path.c_str());
  return whole;
}

std::vector<PendingFile> FindPendingRecords() {
  std::string folder, name;
  std::vector<Found> found;
  if (SettingsPath[0] == '\0' || !RealPlace(folder, name)) return {};
  // Closed however the scan ends: running out of memory throws out of it.
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
  if (!listing) return {};
  while (const dirent* entry = ::readdir(listing.get())) {
    if (!IsPendingName(entry->d_name, name)) continue;
    const std::string path = folder + entry->d_name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info {};
    bool read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
                static_cast<std::size_t>(info.st_size) <= kLargestPendingFile;
    char bytes[kLargestPendingFile];  // read before anything allocates: the descriptor never leaks
    const ssize_t size = read ? ::pread(fd, bytes, sizeof bytes, 0) : -1;
    ::close(fd);
    read = read && size == static_cast<ssize_t>(info.st_size);
    const std::string text =
        read ? std::string(bytes, static_cast<std::size_t>(size)) : std::string();
    Found one{PendingFile{path, {}},
              static_cast<long long>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
    if (read && Decode(text, one.file.steps)) found.push_back(std::move(one));
  }
  return Oldest(std::move(found));
}

void RemovePendingRecord(const std::string& path) { ::unlink(path.c_str()); }
#endif
