// The replay meter: counts what a replayed chat log did, and shows how far a
// long replay has come. The settings file is looked at after each fed line:
// when its size, last write time or file number moved, its bytes are read and
// compared with what they were, so that a write that failed after touching
// only the time stamp counts as no change, whichever platform's
// private-profile functions made it. Tested by tests/session (chat.stderr,
// log.stderr) and tests/reliability/host_errors_test.py.
#include "plugin-host/PluginHostReplay.h"

#include <cstdio>
#include <fstream>
#include <utility>

#if defined(_WIN32)
#include <filesystem>
#include <system_error>
#else
#include <sys/stat.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Progress updates at most this often: often enough to look alive, rarely
// enough to cost nothing next to the replay.
constexpr auto kProgressEvery = std::chrono::milliseconds(250);

}  // namespace

ReplayMeter::ReplayMeter(std::string settingsFile, bool showProgress)
    : settingsFile_(std::move(settingsFile)), showProgress_(showProgress) {
  started_ = lastShown_ = Clock::now();
  settings_ = ReadState();
  contentHash_ = ContentHash();
}

std::uint64_t ReplayMeter::ContentHash() const {
  std::ifstream file(settingsFile_, std::ios::binary);
  if (!file) return 0;
  std::uint64_t hash = 14695981039346656037ull;
  char chunk[65536];
  while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
    for (std::streamsize i = 0; i < file.gcount(); ++i) {
      hash = (hash ^ static_cast<unsigned char>(chunk[i])) * 1099511628211ull;
    }
  }
  return hash;
}

ReplayMeter::FileState ReplayMeter::ReadState() const {
  FileState state;
#if !defined(_WIN32)
  // One stat call, about 1.2 us a fed line (200,000 lines: 0.06 s without the
  // meter, 0.46 s with two std::filesystem calls, 0.3 s with one stat).
  struct stat info;
  if (::stat(settingsFile_.c_str(), &info) != 0) return state;
  state.exists = true;
  state.size = static_cast<std::uintmax_t>(info.st_size);
  state.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                   static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  state.node = static_cast<std::uint64_t>(info.st_ino);  // a replaced file is a new one
  return state;
#else
  // The C runtime's stat keeps whole seconds only; the file system's own
  // time, in 100 ns units, tells two writes within one second apart.
  std::error_code error;
  const std::filesystem::path path(settingsFile_);
  const auto modified = std::filesystem::last_write_time(path, error);
  if (error) return state;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return state;
  state.exists = true;
  state.size = size;
  state.modified = static_cast<std::int64_t>(modified.time_since_epoch().count());
  return state;
#endif
}

void ReplayMeter::LineRead() {
  ++linesRead_;
  if (showProgress_ && linesRead_ > kProgressFrom && linesRead_ % 256 == 0) ShowProgress(false);
}

void ReplayMeter::LineFed() {
  ++linesFed_;
  const FileState now = ReadState();
  if (now == settings_) return;
  const std::uint64_t hash = ContentHash();
  if (now.exists != settings_.exists || hash != contentHash_) ++settingsChanges_;
  settings_ = now;
  contentHash_ = hash;
}

void ReplayMeter::ShowProgress(bool force) {
  const auto now = Clock::now();
  if (!force && now - lastShown_ < kProgressEvery) return;
  lastShown_ = now;
  const double seconds = std::chrono::duration<double>(now - started_).count();
  const double rate = seconds > 0 ? static_cast<double>(linesRead_) / seconds : 0;
  std::fprintf(stderr, "\rplugin-host: %llu lines, %.0f lines a second ",
               static_cast<unsigned long long>(linesRead_), rate);
  std::fflush(stderr);
  progressShown_ = true;
}

void ReplayMeter::EndProgress() {
  if (!progressShown_) return;
  std::fputs("\r\033[K", stderr);  // erase the progress line
  std::fflush(stderr);
  progressShown_ = false;
}

void ReplayMeter::Finish() {
  EndProgress();
  std::fprintf(
      stderr, "plugin-host: %llu lines read, %llu fed, the settings file changed after %llu\n",
      static_cast<unsigned long long>(linesRead_), static_cast<unsigned long long>(linesFed_),
      static_cast<unsigned long long>(settingsChanges_));
  std::fflush(stderr);
}
