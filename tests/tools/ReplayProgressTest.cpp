// The replay's progress text: lines and rate always; the share read and the
// time left only when the input's size is known and some of it was read.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "chatlog/ReplayProgress.h"

namespace {

struct ProgressCase {
  std::uint64_t lines;    // lines read
  double seconds;         // since the replay began
  std::int64_t position;  // bytes read
  std::int64_t size;      // the input's size; -1 unknown
  const char* text;       // the progress line
};

TEST(ReplayProgress, TheTextShowsTheShareReadAndTheTimeLeftOnlyWhenTheSizeIsKnown) {
  const ProgressCase cases[] = {
      {6000, 2, -1, -1, "p: 6000 lines, 3000 lines a second"},   // a pipe
      {6000, 2, 0, 1000, "p: 6000 lines, 3000 lines a second"},  // nothing read yet
      {6000, 2, 250, 1000, "p: 6000 lines, 3000 lines a second, 25% read, 0:06 left"},
      {6000, 2, 1000, 1000, "p: 6000 lines, 3000 lines a second, 100% read, 0:00 left"},
      {6000, 2, 1500, 1000, "p: 6000 lines, 3000 lines a second, 100% read, 0:00 left"},  // grew
      {9000, 60, 1, 100, "p: 9000 lines, 150 lines a second, 1% read, 1:39:00 left"},
      {9000, 30, 1, 3, "p: 9000 lines, 300 lines a second, 33% read, 1:00 left"},
      {1, 0, -1, -1, "p: 1 line, 0 lines a second"},
  };
  for (const ProgressCase& c : cases) {
    EXPECT_EQ(ProgressText("p", c.lines, c.seconds, c.position, c.size), c.text)
        << c.lines << " " << c.position << "/" << c.size;
  }
}

TEST(ReplayProgress, OnlyARegularFileHasASize) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::fputs("twelve bytes", file);
  std::fflush(file);
  EXPECT_EQ(RegularFileSize(file), 12);
  std::fclose(file);
}

}  // namespace
