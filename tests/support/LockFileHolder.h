// A child process that holds the settings lock (an flock on the lock file)
// as a stalled game client does, until it is killed: for tests of records
// kept, deferred and left pending (POSIX).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

class LockFileHolder {
 public:
  // Forks the holder of `lockFile` (made when missing) and waits until it
  // holds the lock or has failed to; Held() tells which.
  explicit LockFileHolder(const std::filesystem::path& lockFile) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      const int lock = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
      const char state = lock >= 0 && ::flock(lock, LOCK_EX) == 0 ? 'y' : 'n';
      (void)!::write(ready[1], &state, 1);
      ::pause();
      ::_exit(0);
    }
    char state = 'n';
    held_ = pid_ > 0 && ::read(ready[0], &state, 1) == 1 && state == 'y';
    ::close(ready[0]);
    ::close(ready[1]);
  }
  ~LockFileHolder() { Release(); }
  LockFileHolder(const LockFileHolder&) = delete;
  LockFileHolder& operator=(const LockFileHolder&) = delete;

  bool Held() const { return held_; }
  // Kills the holder, which frees the lock.
  void Release() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;     // the holder; -1 once released
  bool held_ = false;  // it took the lock
};
