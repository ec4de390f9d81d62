// The pattern check of `vizad-match --check` and of every load: the patterns
// that are accepted but almost surely not what their writer meant (a comment
// line, an unterminated capture, a dropped trailing delimiter, adjacent
// captures, a duplicate (also one that differs only in its capture names),
// trailing blanks, a pattern of blanks only, no pattern at all). It returns data and does no input
// or output, so that a web page can call it as the tool does.
// Tested by tests/tools/vizad_match_test.py (the --check cases).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

enum class PatternIssue {
  LooksLikeComment,          // the delimiter then a blank in column 1: a capture of every line
  UnterminatedCapture,       // a capture still open at the end of the pattern
  TrailingDelimiterDropped,  // a delimiter at the very end that adds nothing
  AdjacentCaptures,          // a capture right after another: the first is always empty
  DuplicatePattern,          // the same segments as an earlier pattern: both fire together
  TrailingBlank,             // blanks at the end of a final literal: lines must end with them
  BlankPattern,              // only blanks: it fires on lines of exactly those blanks
  EmptyPattern,              // an empty pattern given by itself (-e ''): it registers nothing
  NoPattern,                 // the patterns hold no pattern at all (line 0: the whole input)
  NoSegment,                 // an error: the pattern yields no segment and cannot be registered
  TooLong,                   // an error: the line is over the tools' line limit
};

// One finding about one pattern.
struct PatternWarning {
  std::uint32_t line;    // the pattern's 1-based line in its file; 0: the whole input
  std::uint32_t column;  // 1-based byte column where the trouble begins; 0 with line 0
  PatternIssue issue;    // what it is
  std::string message;   // the plain-words wording, without "warning:"
};

struct PatternCheckOptions {
  char delimiter = '#';   // the capture delimiter of the matcher
  bool comments = false;  // --comments: comment lines are skipped, not registered
};

// Checks the patterns of one file in line order. Call Check for every
// non-empty line, in order; it remembers the earlier patterns to find
// duplicates.
class PatternChecker {
 public:
  explicit PatternChecker(PatternCheckOptions options) : options_(options) {}

  // True when `line` is a comment under the options: with comments on, the
  // delimiter in column 1 followed by a blank, a tab or nothing.
  bool IsComment(std::string_view line) const;
  // The findings about the pattern on line `number`, by column. The matcher
  // sees a pattern up to its first NUL byte, and so does the check.
  std::vector<PatternWarning> Check(std::uint32_t number, std::string_view pattern);

 private:
  PatternCheckOptions options_;
  std::unordered_map<std::string, std::uint32_t> seen_;     // segment key -> first line
  std::unordered_map<std::string, std::uint32_t> unnamed_;  // the same, names left out
};

// True for the findings that are errors, not warnings.
bool IsPatternError(PatternIssue issue);
// "FILE:LINE:COL: warning: MESSAGE" (or "error:" for an error; "FILE:
// warning: ..." for the whole input), no newline.
std::string FormatPatternWarning(std::string_view file, const PatternWarning& warning);
