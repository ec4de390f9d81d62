// Temporary folders for tests: named by process, clock and counter, created
// until a name is free, removed recursively.
#include "tests/support/TemporaryFolder.h"

#include <atomic>
#include <chrono>
#include <string>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

unsigned long ProcessId() {
#if defined(_WIN32)
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}

}  // namespace

TemporaryFolder::TemporaryFolder() {
  static std::atomic<unsigned> counter{0};  // distinct names within the process
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (;;) {
    const std::string name = "vesk-test-" + std::to_string(ProcessId()) + "-" +
                             std::to_string(stamp) + "-" + std::to_string(++counter);
    const std::filesystem::path candidate = base / name;
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

bool TemporaryFolder::IsEmpty() const { return std::filesystem::is_empty(path_); }
