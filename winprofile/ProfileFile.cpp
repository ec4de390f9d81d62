// Reading a private-profile file whole and replacing it (POSIX): by a rename
// where the folder allows it and the file's names and owner survive one, in
// place where they do not. Tested by tests/winprofile/ProfileFileTest.cpp,
// ProfileReplaceTest.cpp and ProfileFaultTest.cpp.
#include "winprofile/ProfileFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <new>
#include <string>

namespace winprofile {
namespace {

constexpr int kMaxLinkHops = 40;  // as the kernel allows when it resolves a path

std::atomic<unsigned> gTempCounter{0};  // makes unlocked temporary names unique within the process

// An unlocked writer's temporary file this much older than its last change is
// stale: such a write lasts milliseconds.
constexpr std::time_t kStaleTemporarySeconds = 600;

bool WriteAllAt(int fd, const char* data, std::size_t size, off_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The folder of `path` with its trailing '/', and the name in it.
struct SplitPath {
  std::string folder;
  std::string name;
};

SplitPath Split(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"./", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// True when Windows would refuse to write the file: it carries no write
// permission for anyone (Windows' read-only attribute, which binds even an
// administrator), or this user may not write it.
bool IsReadOnly(const std::string& file, const struct stat& info) {
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  return ::access(file.c_str(), W_OK) != 0 && errno == EACCES;
}

// Rewrites `file` in place with `bytes`; see ReplaceFile for what it costs.
bool RewriteInPlace(const std::string& file, const std::string& bytes, bool exists, mode_t mode) {
  const int fd = ::open(file.c_str(),
                        O_WRONLY | O_CLOEXEC | O_NOFOLLOW | (exists ? 0 : O_CREAT | O_EXCL), mode);
  if (fd < 0) return false;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  const auto oldSize = static_cast<std::size_t>(info.st_size);
  // The growth first, so that a full disk fails the write with every old byte still there.
  bool ok = true;
  if (bytes.size() > oldSize) {
    ok =
        WriteAllAt(fd, bytes.data() + oldSize, bytes.size() - oldSize, static_cast<off_t>(oldSize));
    if (!ok && ::ftruncate(fd, static_cast<off_t>(oldSize)) != 0) {
      // Nothing more can be done: the old bytes are whole, followed by a cut tail.
    }
  }
  if (ok) ok = WriteAllAt(fd, bytes.data(), bytes.size() < oldSize ? bytes.size() : oldSize, 0);
  if (ok && bytes.size() < oldSize) ok = ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
  if (ok) ok = ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (!ok && !exists) ::unlink(file.c_str());
  return ok;
}

// Removes what unlocked writers left in `where`'s folder beside its file and
// can be proved stale: ".NAME.tmp-PID-N", a regular file of this user,
// unchanged for kStaleTemporarySeconds, whose process is gone. A live
// process of that number (perhaps another program, perhaps a writer in
// another PID namespace) keeps its file. Called under the exclusive lock.
void RemoveStaleTemporaries(const SplitPath& where) {
  DIR* folder = ::opendir(where.folder.c_str());
  if (folder == nullptr) return;
  const std::string prefix = "." + where.name + ".tmp-";
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = name.substr(prefix.size());  // "PID-N"
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || dash + 1 == rest.size() ||
        rest.find_first_not_of("0123456789-") != std::string::npos ||
        rest.find('-', dash + 1) != std::string::npos || dash > 9) {
      continue;
    }
    const std::string file = where.folder + name;
    struct stat info;
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        now - info.st_mtime < kStaleTemporarySeconds) {
      continue;
    }
    const long pid = std::stol(rest.substr(0, dash));
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    ::unlink(file.c_str());
  }
  ::closedir(folder);
}

// Makes the temporary file for a rewrite of the file `where` names; -1 when
// none can be made, with errno telling why. `temp` gets its name.
int MakeTemporaryFile(const SplitPath& where, bool lockHeld, mode_t mode, std::string& temp) {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
  if (lockHeld) {
    // The lock holder owns the fixed name: whatever is there was left by a
    // writer that was killed, and goes first (freeing its space on a full disk).
    RemoveStaleTemporaries(where);
    temp = where.folder + "." + where.name + ".tmp";
    ::unlink(temp.c_str());
    return ::open(temp.c_str(), flags, mode);
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = where.folder + "." + where.name + ".tmp-" + std::to_string(::getpid()) + "-" +
           std::to_string(gTempCounter.fetch_add(1));
    const int fd = ::open(temp.c_str(), flags, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// True when a new file made by this process can take the owner and group of
// `info`'s file: they are ours already, or we may give them away (root).
bool OwnerCanBeKept(const struct stat& info) {
  if (info.st_uid == ::geteuid() && info.st_gid == ::getegid()) return true;
  return ::geteuid() == 0;
}

}  // namespace

std::string HostPath(const char* windowsPath) {
  std::string path = windowsPath;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

bool MayFollow(const std::string& link, const struct stat& linkInfo) {
  if (linkInfo.st_uid == ::geteuid()) return true;
  struct stat folder;
  if (::stat(Split(link).folder.c_str(), &folder) != 0) return false;
  const bool sharedFolder = (folder.st_mode & (S_ISVTX | S_IWGRP | S_IWOTH)) != 0;
  return !sharedFolder || linkInfo.st_uid == folder.st_uid;
}

std::optional<std::string> ResolveLinks(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat info;
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    if (!MayFollow(current, info)) return std::nullopt;
    char link[PATH_MAX];
    const ssize_t length = ::readlink(current.c_str(), link, sizeof link);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof link) return std::nullopt;
    const std::string target(link, static_cast<std::size_t>(length));
    if (target[0] == '/') {
      current = target;
    } else {
      current = Split(current).folder;  // a relative link is read from the link's folder
      current += target;
    }
  }
  return std::nullopt;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  // The chain of links resolved as a write would follow it, then opened
  // without following one more (a link swapped in meanwhile is refused).
  // Non-blocking, so that a FIFO at the path cannot stall the open; reads of
  // a regular file are unaffected.
  const std::optional<std::string> target = ResolveLinks(path);
  if (!target) return std::nullopt;
  const int fd = ::open(target->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::string();
    return std::nullopt;
  }
  std::optional<std::string> bytes;
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::size_t>(info.st_size) <= kMaxFileSize) {
    try {
      bytes.emplace();
      bytes->reserve(static_cast<std::size_t>(info.st_size));
      char chunk[65536];
      for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        // A read error, or a file that grew past the limit while being read.
        if (n < 0 || bytes->size() + static_cast<std::size_t>(n) > kMaxFileSize) {
          bytes.reset();
          break;
        }
        bytes->append(chunk, static_cast<std::size_t>(n));
      }
    } catch (const std::bad_alloc&) {
      bytes.reset();
    }
  }
  ::close(fd);
  return bytes;
}

bool ReplaceFile(const std::string& path, const std::string& bytes, bool lockHeld) {
  if (bytes.size() > kMaxFileSize) return false;  // it could never be read back
  const std::optional<std::string> target = ResolveLinks(path);
  if (!target) return false;
  struct stat info;
  const bool exists = ::stat(target->c_str(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode)) return false;  // e.g. a directory
  if (exists && IsReadOnly(*target, info)) return false;
  const SplitPath where = Split(*target);
  if (where.name.empty()) return false;
  // Hard links would be parted by a rename, and another user's file would
  // become ours: rewrite those in place.
  if (exists && (info.st_nlink > 1 || !OwnerCanBeKept(info))) {
    return RewriteInPlace(*target, bytes, exists, info.st_mode & 07777);
  }

  // A new file gets the usual permissions less the umask; a replaced one keeps its own.
  mode_t mode = exists ? (info.st_mode & 07777) : 0666;
  std::string temp;
  const int fd = MakeTemporaryFile(where, lockHeld, exists ? 0600 : 0666, temp);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;  // no such folder
    return RewriteInPlace(*target, bytes, exists, mode);
  }
  bool ok = WriteAllAt(fd, bytes.data(), bytes.size(), 0);
  if (ok) ok = ::fsync(fd) == 0;
  // The file as it is right before the replace (a user may have changed its
  // mode or owner while the new bytes were written): a read-only file is
  // kept, and the new file takes what the old one has now.
  bool inPlace = false;
  bool keepMode = false;  // a file is there now, whose mode the new one takes
  // The old file held by a path-only descriptor, so that its mode can be
  // looked at again once the rename has put the new file in its place.
  const int oldFile = ::open(target->c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (ok && oldFile >= 0 && ::fstat(oldFile, &info) == 0) {
    keepMode = true;
    if (!S_ISREG(info.st_mode) || IsReadOnly(*target, info)) {
      ok = false;
    } else if (info.st_nlink > 1 || !OwnerCanBeKept(info)) {
      inPlace = true;
    } else {
      mode = info.st_mode & 07777;
      if (info.st_uid != ::geteuid() || info.st_gid != ::getegid()) {
        ok = ::fchown(fd, info.st_uid, info.st_gid) == 0;
      }
    }
  }
  if (ok && !inPlace && keepMode) ok = ::fchmod(fd, mode) == 0;
  if (ok && !inPlace) ok = ::rename(temp.c_str(), target->c_str()) == 0;
  if (ok && !inPlace && oldFile >= 0) {
    // A chmod of the old file between the look above and the rename (a
    // player making the file read-only) would be undone by the rename, and
    // no rename can make the look and the replace one step: the new file
    // takes the mode the old one ended with. A chmod after this fstat meets
    // the new file itself.
    struct stat last;
    if (::fstat(oldFile, &last) == 0 && (last.st_mode & 07777) != mode) {
      (void)::fchmod(fd, last.st_mode & 07777);
    }
  }
  if (oldFile >= 0) ::close(oldFile);
  ::close(fd);  // flushed above: a close that fails loses nothing
  if (!ok || inPlace) {
    ::unlink(temp.c_str());
    return ok && RewriteInPlace(*target, bytes, true, mode);
  }
  // Make the rename itself durable; the file is complete either way.
  const int folderFd = ::open(where.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
  return true;
}

}  // namespace winprofile
