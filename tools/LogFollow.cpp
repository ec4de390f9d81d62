// Following a log through growth, truncation and rotation by polling its
// descriptor and its name; the rules are in tools/LogFollow.h.
#include "tools/LogFollow.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <thread>
#include <utility>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// What identifies a file and how much it holds.
struct FileState {
  bool exists = false;
  std::uint64_t device = 0;  // with `inode`: the file, whatever its name
  std::uint64_t inode = 0;
  std::int64_t created = 0;  // Windows has no inode: the creation time stands in
  std::int64_t size = 0;
};

#ifdef _WIN32
FileState StateOf(const struct _stat64& info) {
  return FileState{true, 0, 0, static_cast<std::int64_t>(info.st_ctime), info.st_size};
}
FileState OfDescriptor(int fd) {
  struct _stat64 info;
  return _fstat64(fd, &info) == 0 ? StateOf(info) : FileState{};
}
FileState OfPath(const std::string& path) {
  struct _stat64 info;
  return _stat64(path.c_str(), &info) == 0 ? StateOf(info) : FileState{};
}
std::int64_t Position(int fd) { return _lseeki64(fd, 0, SEEK_CUR); }
void Rewind(int fd) { _lseeki64(fd, 0, SEEK_SET); }
int OpenForReading(const std::string& path) { return _open(path.c_str(), _O_RDONLY | _O_BINARY); }
void Close(int fd) { _close(fd); }
#else
FileState StateOf(const struct stat& info) {
  return FileState{true, static_cast<std::uint64_t>(info.st_dev),
                   static_cast<std::uint64_t>(info.st_ino), 0, info.st_size};
}
FileState OfDescriptor(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 ? StateOf(info) : FileState{};
}
FileState OfPath(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? StateOf(info) : FileState{};
}
std::int64_t Position(int fd) { return lseek(fd, 0, SEEK_CUR); }
void Rewind(int fd) { lseek(fd, 0, SEEK_SET); }
int OpenForReading(const std::string& path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }
void Close(int fd) { close(fd); }
#endif

bool SameFile(const FileState& a, const FileState& b) {
  return a.device == b.device && a.inode == b.inode && a.created == b.created;
}

}  // namespace

LogFollower::LogFollower(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

LogFollower::~LogFollower() {
  if (fd_ >= 0) Close(fd_);
}

FollowEvent LogFollower::Wait(void* context, int& fd) {
  return static_cast<LogFollower*>(context)->WaitForChange(fd);
}

FollowEvent LogFollower::WaitForChange(int& fd) {
  for (;;) {
    const FileState now = OfDescriptor(fd_);
    const std::int64_t read = Position(fd_);
    if (!now.exists || read < 0) return FollowEvent::Ended;
    if (now.size > read) return FollowEvent::Grew;
    if (now.size < read) {
      Rewind(fd_);
      return FollowEvent::Replaced;
    }
    const FileState named = OfPath(path_);
    if (named.exists && !SameFile(named, now)) {
      // The old file may have grown before it was renamed: its rest first.
      if (OfDescriptor(fd_).size > read) return FollowEvent::Grew;
      const int next = OpenForReading(path_);
      if (next >= 0) {
        Close(fd_);
        fd = fd_ = next;
        return FollowEvent::Replaced;
      }
    }
    std::this_thread::sleep_for(kFollowPoll);
  }
}
