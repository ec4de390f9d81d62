// The replay meter: counts what a replayed chat log did, and shows how far a
// long replay has come. The settings file is looked at after each fed line:
// when its size, last write time or file number moved, its bytes are read and
// compared with what they were, so that a write that failed after touching
// only the time stamp counts as no change, whichever platform's
// private-profile functions made it. Tested by tests/session (the summary
// line), tests/tools/replay_progress_test.py and
// tests/reliability/host_errors_test.py.
#include "plugin-host/PluginHostReplay.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

ReplayMeter::ReplayMeter(std::string settingsFile, ReplayProgress& progress)
    : settingsFile_(std::move(settingsFile)), progress_(progress) {
  settings_ = ReadState();
  contentHash_ = ContentHash();
}

std::uint64_t ReplayMeter::ContentHash() const {
  // Only a regular file is read: a FIFO at the path would block the open.
  std::error_code error;
  if (!std::filesystem::is_regular_file(settingsFile_, error)) return 0;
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
  // The C runtime's stat (and the runtime's std::filesystem, built on it)
  // keeps whole seconds only; the file system's own time, in 100 ns units,
  // tells two writes within one second apart.
  WIN32_FILE_ATTRIBUTE_DATA found;
  if (!GetFileAttributesExA(settingsFile_.c_str(), GetFileExInfoStandard, &found)) return state;
  state.exists = true;
  state.size = (static_cast<std::uintmax_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
  state.modified = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32) |
      found.ftLastWriteTime.dwLowDateTime);
  return state;
#endif
}

void ReplayMeter::LineRead() { progress_.LineRead(); }

void ReplayMeter::LineFed() {
  ++linesFed_;
  const FileState now = ReadState();
  if (now == settings_) return;
  const std::uint64_t hash = ContentHash();
  if (now.exists != settings_.exists || hash != contentHash_) ++settingsChanges_;
  settings_ = now;
  contentHash_ = hash;
}

std::string ReplaySummaryText(std::uint64_t linesRead, std::uint64_t linesFed,
                              std::uint64_t settingsChanges) {
  std::string text = std::to_string(linesRead) +
                     (linesRead == 1 ? " line read, " : " lines read, ") +
                     std::to_string(linesFed) + " fed, the settings file ";
  if (settingsChanges == 0) return text + "did not change";
  return text + "changed after " + std::to_string(settingsChanges) + " of them";
}

void ReplayMeter::Finish() {
  EndProgress();
  const std::string summary = ReplaySummaryText(LinesRead(), linesFed_, settingsChanges_);
  std::fprintf(stderr, "plugin-host: %s\n", summary.c_str());
  std::fflush(stderr);
}
