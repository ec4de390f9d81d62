// Loading patterns, one a line, for vizad-match and the playground alike:
// every non-empty line (and, with comments on, every line that is no
// comment), in order, checked for the mistakes registration accepts in
// silence and registered with its 1-based line number as the event's user
// data. Covered by tests/tools/vizad_match_test.py (user data, skipped
// lines, comments, the warnings, the pattern that yields no segment, a
// pattern line over the limit) and the playground's browser test.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "matcher/Vizad.h"
#include "tools/LineReader.h"
#include "tools/PatternCheck.h"

// Why a load stopped before the end of its patterns.
enum class PatternLoadError {
  None,       // every line was taken
  NoSegment,  // the pattern on `badLine` yields no segment and cannot be registered
  TooLong,    // the line `badLine` is longer than kLongestLine
};

// Takes pattern lines one at a time, numbering them from 1.
class PatternLoader {
 public:
  // Registers into `matcher` with `callback` (which must stay callable for as
  // long as the matcher keeps the events); with a null `matcher` it only
  // checks, and goes on past a pattern that yields no segment. `matcher` is
  // borrowed for the loader's life.
  PatternLoader(vizad::Vizad* matcher, vizad::EventCallback callback, PatternCheckOptions options);

  // Takes the next line. False when it stops the load (see Error).
  bool Take(std::string_view line);
  // The next line was over the limit and skipped by the reader. False when
  // it stops the load: always when registering.
  bool TakeTooLong();

  std::uint32_t LinesTaken() const { return number_; }
  PatternLoadError Error() const { return error_; }
  std::uint32_t BadLine() const { return badLine_; }
  // The findings so far, in line order, then by column.
  const std::vector<PatternWarning>& Warnings() const { return warnings_; }
  // True when some finding is an error (check only: a pattern that yields no
  // segment, a line over the limit).
  bool HasErrors() const { return hasErrors_; }

 private:
  vizad::Vizad* matcher_;          // where patterns go; null: check only
  vizad::EventCallback callback_;  // the callback of every event
  PatternChecker checker_;         // the warnings, with what it remembers of earlier lines
  std::uint32_t number_ = 0;       // the line taken last
  PatternLoadError error_ = PatternLoadError::None;
  std::uint32_t badLine_ = 0;  // the line of error_
  bool hasErrors_ = false;
  std::vector<PatternWarning> warnings_;
};

// Takes every line `reader` hands out until it runs out (check
// reader.Failed()) or the loader stops; false when the loader stopped.
// `reader` and `loader` are borrowed for the call. Throws std::bad_alloc
// from the reader or the matcher; loader.LinesTaken() then counts the lines
// taken before.
bool LoadPatternLines(LineReader& reader, PatternLoader& loader);
