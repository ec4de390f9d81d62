// The progress line of a long chat log replay, shared by plugin-host and
// vizad-match: lines done and lines a second on standard error, and, when
// the input's size is known, how much of it is read and the time left. Shown
// only on a terminal; cleared before anything else is written to it.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

class ReplayProgress {
 public:
  // `program` begins the line (borrowed: it must outlive the progress).
  // `input` is the file being replayed (borrowed; read by the caller only):
  // when it is a regular file, its size and read position give the share
  // done. With `show` false (standard error is no terminal) nothing is ever
  // written.
  ReplayProgress(const char* program, std::FILE* input, bool show);

  // One more line was read; now and then the progress line is redrawn, once
  // more than kShowFrom lines were read.
  void LineRead();
  // Erases the progress line, if one is shown, so that whatever is written
  // next to the terminal starts on a clean line. Call it before each write to
  // standard output or standard error, and when the replay ends.
  void Clear();

  std::uint64_t LinesRead() const { return linesRead_; }

  static constexpr std::uint64_t kShowFrom = 5000;  // lines read before the line shows

 private:
  void Show();

  const char* program_;                              // the line's first word
  std::FILE* input_;                                 // the file replayed
  std::int64_t size_;                                // its size in bytes; -1 when unknown
  bool show_;                                        // standard error is a terminal
  bool shown_ = false;                               // a progress line stands on stderr
  std::uint64_t linesRead_ = 0;                      // lines read so far
  std::chrono::steady_clock::time_point started_;    // when the progress was made
  std::chrono::steady_clock::time_point lastShown_;  // last redraw
};

// The text of the progress line (no "\r", no line break): "PROGRAM: N lines,
// R lines a second", followed, when `size` is known (not negative), by ", P%
// read, M:SS left" (H:MM:SS from an hour up) once `position` is past 0.
std::string ProgressText(const char* program, std::uint64_t lines, double seconds,
                         std::int64_t position, std::int64_t size);

// The size of `file` when it is a regular file, else -1 (a pipe, a terminal).
std::int64_t RegularFileSize(std::FILE* file);
