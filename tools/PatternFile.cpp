// Registers a patterns file line by line. Covered by tests/tools/vizad_match_test.py
// (user data, skipped lines, the pattern that yields no segment) and the
// playground's browser test.
#include "tools/PatternFile.h"

std::uint32_t RegisterPatternLines(LineReader& reader, vizad::Vizad& matcher,
                                   vizad::EventCallback callback, std::uint32_t& linesRead) {
  char* pattern = nullptr;
  std::size_t length = 0;
  while (reader.Next(pattern, length)) {
    ++linesRead;
    if (length == 0) continue;
    if (matcher.RegisterEvent(pattern, callback, linesRead) == 0) return linesRead;
  }
  return 0;
}
