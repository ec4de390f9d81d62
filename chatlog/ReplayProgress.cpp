// The replay's progress line: redrawn in place with "\r" at most four times
// a second, erased with "\r" and the terminal's erase-to-end-of-line.
// Tested by tests/tools/ReplayProgressTest.cpp (the text) and
// tests/tools/replay_progress_test.py (both programs on a terminal).
#include "chatlog/ReplayProgress.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cmath>

namespace {

using Clock = std::chrono::steady_clock;

// Redraws at most this often: often enough to look alive, rarely enough to
// cost nothing next to the replay.
constexpr auto kShowEvery = std::chrono::milliseconds(250);
constexpr char kEraseLine[] = "\r\033[K";  // to the line's start, then erase it

std::int64_t Position(std::FILE* file) {
#if defined(_WIN32)
  return _ftelli64(file);
#else
  return static_cast<std::int64_t>(ftello(file));
#endif
}

// "M:SS", or "H:MM:SS" from an hour up.
std::string Duration(double seconds) {
  const auto whole = static_cast<std::uint64_t>(std::llround(seconds));
  char text[48];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%" PRIu64 ":%02u:%02u", whole / 3600,
                  static_cast<unsigned>(whole / 60 % 60), static_cast<unsigned>(whole % 60));
  } else {
    std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(whole / 60),
                  static_cast<unsigned>(whole % 60));
  }
  return text;
}

}  // namespace

std::string ProgressText(const char* program, std::uint64_t lines, double seconds,
                         std::int64_t position, std::int64_t size) {
  const double rate = seconds > 0 ? static_cast<double>(lines) / seconds : 0;
  char text[160];
  std::snprintf(text, sizeof text, "%s: %" PRIu64 " %s, %.0f lines a second", program, lines,
                lines == 1 ? "line" : "lines", rate);
  std::string line = text;
  if (size < 0 || position <= 0) return line;
  if (position > size) position = size;  // the file grew while it was read
  const double share = size > 0 ? static_cast<double>(position) / static_cast<double>(size) : 1;
  std::snprintf(text, sizeof text, ", %.0f%% read, ", share * 100);
  line += text;
  line += Duration(seconds * (1 - share) / share);
  line += " left";
  return line;
}

std::int64_t RegularFileSize(std::FILE* file) {
#if defined(_WIN32)
  struct _stati64 info;
  if (_fstati64(_fileno(file), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) return -1;
#else
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
#endif
  return static_cast<std::int64_t>(info.st_size);
}

ReplayProgress::ReplayProgress(const char* program, std::FILE* input, bool show)
    : program_(program), input_(input), size_(show ? RegularFileSize(input) : -1), show_(show) {
  started_ = lastShown_ = Clock::now();
}

void ReplayProgress::LineRead() {
  ++linesRead_;
  if (show_ && linesRead_ > kShowFrom && linesRead_ % 256 == 0) Show();
}

void ReplayProgress::Show() {
  const auto now = Clock::now();
  if (now - lastShown_ < kShowEvery) return;
  lastShown_ = now;
  const double seconds = std::chrono::duration<double>(now - started_).count();
  const std::int64_t position = size_ >= 0 ? Position(input_) : -1;
  const std::string text = ProgressText(program_, linesRead_, seconds, position, size_);
  std::fprintf(stderr, "\r%s\033[K", text.c_str());
  std::fflush(stderr);
  shown_ = true;
}

void ReplayProgress::Clear() {
  if (!shown_) return;
  std::fputs(kEraseLine, stderr);
  std::fflush(stderr);
  shown_ = false;
}
