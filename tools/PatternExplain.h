// The per-pattern explanation of `vizad-match --explain`: for each pattern of
// the trees a line walked (or the one of --pattern), whether it fired and, if
// not, the first place where the line and the pattern part, with the reason
// in plain words. Read off the walk that LineExplainer recorded: nothing of
// the walk's rules is run again here. Returns data and strings only, for the
// tool and for a web page alike. Tested by tests/tools/vizad_explain_test.py,
// tests/tools/PatternToolsTest.cpp and fuzz/ExplainFuzzer.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/ExplainRecord.h"

namespace explain {

// Why a pattern did or did not fire on a line.
enum class Reason {
  Fires,               // every check passed: its callback ran
  TreeNotWalked,       // its tree is filed under another first character
  NotFound,            // a literal is not found from where the walk stood
  TooLong,             // a literal is longer than what is left of the line
  DiffersAtEnd,        // a literal as long as the rest of the line differs from it
  NotAtLineEnd,        // the final literal's first occurrence does not end the line
  LengthDiffers,       // no capture: the line is not the pattern's text
  FirstRunNotAtStart,  // the line does not begin with the text before the first capture
  RunNotFound,         // a text between two captures is not found
  FinalRunNotAtEnd,    // the line does not end with the text after the last capture
  FinalRunOverlaps,    // it does, but that text begins before the last capture
};

// The explanation of one pattern on one line. Columns are 1-based; 0 is none.
struct PatternExplanation {
  std::uint32_t line = 0;         // the pattern's line in its file
  std::string pattern;            // its text
  Reason reason = Reason::Fires;  // what happened
  std::size_t column = 0;         // the caret: where line and pattern part
  std::string message;            // the reason in plain words
  std::string suggestion;         // NotAtLineEnd: a pattern that fires on the line, in words; or ""
  std::string text;               // the literal text concerned, if any
  std::size_t foundColumn = 0;    // NotAtLineEnd: where the first occurrence begins
  std::size_t afterColumn = 0;    // NotFound / NotAtLineEnd: searched after this column
  std::size_t laterColumn = 0;    // NotAtLineEnd: a later occurrence that ends the line
  int callback = 0;               // Fires: its place among the line's callbacks
  Pairs captures;                 // Fires: what the callback got
};

// The explanations of the patterns concerned, by pattern line.
std::vector<PatternExplanation> ExplainPatterns(const vizad::Vizad& matcher, const LineRecord& line,
                                                const Style& style);
// The reason in plain words why the whole-line check refused the candidate
// of `step` (judged, and refused), as the per-pattern explanation gives it.
std::string RefusalMessage(const LineRecord& line, const StepRecord& step);
// The snake_case name of a reason, for JSON.
const char* ReasonName(Reason reason);
// The text form (the default --explain): the line, its callbacks, then each
// pattern with a caret under the place where it parts from the line.
void AppendPatternsText(std::string& out, const LineRecord& line,
                        const std::vector<PatternExplanation>& patterns, const Style& style);

}  // namespace explain
