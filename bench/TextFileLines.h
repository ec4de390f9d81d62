// The non-empty lines of a text file, read as vizad-match reads a patterns
// file (split on "\n", one "\r" before it dropped, lines over kLongestLine
// skipped, each cut at its first NUL as the matcher would see it), with their
// 1-based line numbers: the patterns and logs of the user's own that
// peer-match and vesk_bench --patterns_file take.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One non-empty line of a file.
struct TextFileLine {
  std::uint32_t Number;  // its 1-based line number in the file
  std::string Text;      // its bytes up to the line end or the first NUL
};

// Appends the non-empty lines of the file `path` to `lines`. False, after a
// message on standard error naming the file, when it cannot be opened or read.
bool ReadNonEmptyLines(const char* path, std::vector<TextFileLine>& lines);
