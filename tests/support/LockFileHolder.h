// A child process that holds a lock as a stalled game client does, until it
// is killed: for tests of records kept, deferred and left pending, and of
// the profile lock's waits (POSIX).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

class LockFileHolder {
 public:
  // Forks a child that runs `take`, which takes a lock and keeps it (what it
  // opens is never closed: the child only waits to be killed), and waits
  // until the child has taken it or failed to; Held() tells which.
  template <typename Take>
  static LockFileHolder Running(Take take) {
    LockFileHolder holder;
    int ready[2];
    if (::pipe(ready) != 0) return holder;
    holder.pid_ = ::fork();
    if (holder.pid_ == 0) {
      const char state = take() ? 'y' : 'n';
      (void)!::write(ready[1], &state, 1);
      for (;;) ::pause();
    }
    char state = 'n';
    holder.held_ = holder.pid_ > 0 && ::read(ready[0], &state, 1) == 1 && state == 'y';
    ::close(ready[0]);
    ::close(ready[1]);
    return holder;
  }

  // The holder of an flock on `lockFile` (made when missing), the settings
  // lock's own kind.
  explicit LockFileHolder(const std::filesystem::path& lockFile)
      : LockFileHolder(Running([&lockFile] {
          const int lock = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
          return lock >= 0 && ::flock(lock, LOCK_EX) == 0;
        })) {}

  ~LockFileHolder() { Release(); }
  LockFileHolder(LockFileHolder&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)), held_(other.held_) {}
  LockFileHolder(const LockFileHolder&) = delete;
  LockFileHolder& operator=(const LockFileHolder&) = delete;
  LockFileHolder& operator=(LockFileHolder&&) = delete;

  bool Held() const { return held_; }
  // Kills the holder, which frees the lock.
  void Release() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  LockFileHolder() = default;

  pid_t pid_ = -1;     // the holder; -1 once released or moved from
  bool held_ = false;  // it took the lock
};
