// Loading patterns, one a line, for vizad-match and the playground alike:
// every non-empty line (and, with comments on, every line that is no
// comment), in order, checked for the mistakes registration accepts in
// silence and registered with its 1-based line number as the event's user
// data. Covered by tests/tools/vizad_match_test.py (user data, skipped
// lines, comments, the warnings, the pattern that yields no segment, a
// pattern line over the limit) and the playground's browser test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "matcher/Forest.h"
#include "matcher/Vizad.h"
#include "tools/LineReader.h"
#include "tools/PatternCheck.h"

// The first error of a load (the load itself goes on past it).
enum class PatternLoadError {
  None,       // every pattern was taken
  NoSegment,  // the pattern on `badLine` yields no segment and cannot be registered
  TooLong,    // the line `badLine` is longer than kLongestLine
};

// Takes pattern lines one at a time, numbering them from 1. A bad pattern
// (one that yields no segment, a line over the limit) is an error finding:
// it is not registered, and every other pattern still is, so that one typo
// among a thousand triggers silences none of the others. The caller runs,
// and reports the failure at the end (vizad-match exits 2, as grep does
// with a missing file).
class PatternLoader {
 public:
  // Registers into `matcher` with `callback` (which must stay callable for as
  // long as the matcher keeps the events); with a null `matcher` it only
  // checks. `matcher` is borrowed for the loader's life.
  PatternLoader(vizad::Vizad* matcher, vizad::EventCallback callback, PatternCheckOptions options);

  // Takes the next line of a patterns file.
  void Take(std::string_view line);
  // Takes a pattern given by itself (vizad-match -e): an empty one is
  // reported, as it registers nothing.
  void TakeExpression(std::string_view pattern);
  // The next line was over the limit and skipped by the reader.
  void TakeTooLong();
  // After the last line: reports a load that held no pattern at all (an
  // empty or blank-line-only file).
  void Finish();

  std::uint32_t LinesTaken() const { return number_; }
  // The patterns registered (or, checking only, that would be).
  std::uint32_t Registered() const { return registered_; }
  // The first error and its line.
  PatternLoadError Error() const { return error_; }
  std::uint32_t BadLine() const { return badLine_; }
  // The findings so far, in line order, then by column; errors among them.
  const std::vector<PatternWarning>& Warnings() const { return warnings_; }
  // True when some finding is an error: a pattern left out.
  bool HasErrors() const { return error_ != PatternLoadError::None; }

 private:
  void Fail(PatternLoadError error);

  vizad::Vizad* matcher_;          // where patterns go; null: check only
  vizad::EventCallback callback_;  // the callback of every event
  PatternChecker checker_;         // the warnings, with what it remembers of earlier lines
  std::uint32_t number_ = 0;       // the line taken last
  std::uint32_t registered_ = 0;   // patterns registered
  PatternLoadError error_ = PatternLoadError::None;  // the first error
  std::uint32_t badLine_ = 0;                        // the line of error_
  std::vector<PatternWarning> warnings_;
};

// Takes every line `reader` hands out until it runs out (check
// reader.Failed()), then calls loader.Finish(). `reader` and `loader` are
// borrowed for the call. Throws std::bad_alloc from the reader or the
// matcher; loader.LinesTaken() then counts the lines taken before.
void LoadPatternLines(LineReader& reader, PatternLoader& loader);

// The findings of a load as `vizad-match --check` prints them: one
// "FILE:LINE:COL: warning: ..." (or "error:") line each, "\n" after each.
std::string FormatLoadFindings(std::string_view file, const PatternLoader& loader);
// The exit status of --check after the load: 0 no finding, 1 warnings, 2 an error.
int CheckStatus(const PatternLoader& loader);
// --check on patterns held in memory (a binding's, a page's): the text it
// prints and its exit status, as vizad-match gives them for a file named `file`.
struct CheckReport {
  std::string text;  // the findings, one a line
  int status = 0;    // 0, 1 or 2, as CheckStatus
};
CheckReport CheckPatternText(std::string_view patterns, std::string_view file,
                             PatternCheckOptions options);

// Registers the events of `from` into `to` (empty), in ID order, with the
// same patterns and user data and `callback`: `to` then gives the same IDs
// and the same callbacks, for a second thread to match with.
void CopyEvents(const vizad::Vizad& from, vizad::Vizad& to, vizad::EventCallback callback);
