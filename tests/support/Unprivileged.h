// Runs a piece of a test as an unprivileged user, so that tests of read-only
// files and folders also run where the tests run as root (CI does).
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

// The user "nobody", whom RunAsUnprivilegedUser becomes; null when unknown.
inline const passwd* UnprivilegedUser() { return ::getpwnam("nobody"); }

// Gives `path` and everything below it to the unprivileged user when this
// process is root, so that a child running as that user can work on files
// that the test made beforehand. Returns false when that fails.
inline bool GiveToUnprivilegedUser(const std::filesystem::path& path) {
  if (::geteuid() != 0) return true;
  const passwd* nobody = UnprivilegedUser();
  if (nobody == nullptr || ::lchown(path.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
    return false;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(path))) return true;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
    if (::lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return false;
  }
  return true;
}

// Runs `body` in a forked child. When this process is root the child first
// drops to the user "nobody" (groups, group and user, in that order), so that
// file modes bind it. The child's failed expectations are printed by the child
// itself; the result says whether the child passed: an empty text, or what
// went wrong. `body` must make its own files (as the child's user).
template <typename Body>
std::string RunAsUnprivilegedUser(Body&& body) {
  std::fflush(nullptr);  // nothing buffered is printed twice
  const pid_t child = ::fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    if (::geteuid() == 0) {
      const passwd* nobody = UnprivilegedUser();
      if (nobody == nullptr || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
          ::setuid(nobody->pw_uid) != 0) {
        std::fprintf(stderr, "cannot become the user nobody\n");
        ::_exit(3);
      }
    }
    body();
    std::fflush(nullptr);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return "waitpid failed";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) return "cannot become the user nobody";
  if (WIFEXITED(status)) return "the unprivileged part failed (see above)";
  return "the unprivileged part died of signal " + std::to_string(WTERMSIG(status));
}
