// Reads the non-empty lines of a patterns file or a log (TextFileLines.h).
#include "bench/TextFileLines.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/LineReader.h"

bool ReadNonEmptyLines(const char* path, std::vector<TextFileLine>& lines) {
  const int fd = ::open(path, O_RDONLY);
  if (fd < 0) {
    std::fprintf(stderr, "%s: %s\n", path, std::strerror(errno));
    return false;
  }
  LineReader reader(fd, kLongestLine);
  char* text = nullptr;
  std::size_t length = 0;
  std::uint32_t number = 0;
  for (LineReader::Got got; (got = reader.Next(text, length)) != LineReader::Got::End;) {
    ++number;
    // The matcher sees a line up to its first NUL, so that is the line kept.
    if (got == LineReader::Got::Line && text[0] != '\0') lines.push_back({number, text});
  }
  ::close(fd);
  if (reader.Failed()) {
    std::fprintf(stderr, "%s: %s\n", path, std::strerror(reader.Error()));
    return false;
  }
  return true;
}
