// The pattern check: reads each pattern with the matcher's own segment rule
// (matcher/Segments.h) and reports what registration accepts in silence.
// With '#' as the delimiter:
//
//   "# combat triggers"   1: looks like a comment (a capture that takes text
//                            from every line)
//   "#name tells you"     1: unterminated capture "name tells you"
//   "abc#"                4: the "#" at the end is dropped
//   "#*#100##*#"         10: the last "#" is dropped, as "##" at column 6
//                            was read as one literal "#"
//   "#a##b#"              4: adjacent captures: "a" is always empty
//   "abc " (after "abc")  4: trailing blank; and 1: duplicate of line 1 ("abc "
//                            and "ABC " share all their nodes and both fire)
//
//   "   "                 1: blanks only: fires on lines of exactly 3 blanks
//   "#name# tells you, '#text#'" (after "#who# tells you, '#msg#'")
//                         1: duplicate of line 1 but for the capture names
//
// A duplicate is found on the segments, literal runs joined and their ASCII
// letters folded, capture names kept as they are: exactly the patterns that
// end on one node of the forest. With the names left out, the patterns that
// fire on the same lines with the same values under other names. Tested by
// tests/tools/PatternToolsTest.cpp and tests/tools/vizad_match_test.py (--check).
#include "tools/PatternCheck.h"

#include <algorithm>

#include "matcher/Fold.h"
#include "matcher/Segments.h"
#include "tools/JsonText.h"
#include "tools/ShowText.h"

namespace {

using vizad::NodeType;

struct Segment {
  std::size_t start;  // offset of its first byte in the pattern
  std::size_t end;    // offset just after its last byte
  NodeType type;      // literal or capture
};

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

// The segments of `pattern` (NUL-terminated), as registration cuts them.
std::vector<Segment> SegmentsOf(const std::string& pattern, char delimiter) {
  std::vector<Segment> segments;
  const char* base = pattern.c_str();
  vizad::CutSegments(base, delimiter, [&](const char* start, const char* end, NodeType type) {
    segments.push_back(Segment{static_cast<std::size_t>(start - base),
                               static_cast<std::size_t>(end - base), type});
  });
  return segments;
}

// What makes two patterns end on one node: captures by name, literal runs
// joined and folded. A capture's name holds no delimiter, so "\x01" + name
// cannot be confused with literal text run together with the next.
// With `names` false, every capture is the same mark.
std::string KeyOf(const std::string& pattern, const std::vector<Segment>& segments, bool names) {
  std::string key;
  for (const Segment& segment : segments) {
    if (segment.type == NodeType::Capture) {
      key += '\0';
      if (names) key.append(pattern, segment.start, segment.end - segment.start);
      key += '\0';
    } else {
      for (std::size_t i = segment.start; i < segment.end; ++i) {
        key += static_cast<char>(vizad::Fold(pattern[i]));
      }
    }
  }
  return key;
}

std::uint32_t Column(std::size_t offset) { return static_cast<std::uint32_t>(offset + 1); }

// The findings that the segments of one pattern show by themselves.
void CheckShape(std::uint32_t number, const std::string& pattern,
                const std::vector<Segment>& segments, char delimiter,
                std::vector<PatternWarning>& out) {
  const std::string d(1, delimiter);
  const std::size_t length = pattern.size();
  const Segment& last = segments.back();
  const bool comment = segments.front().type == NodeType::Capture && segments.front().start == 1 &&
                       IsBlank(pattern[1]);
  if (comment) {
    out.push_back({number, 1, PatternIssue::LooksLikeComment,
                   "looks like a comment, but " + ShownQuoted(d) +
                       " opens a capture here that takes text from every line "
                       "(--comments skips such lines)"});
  }
  for (std::size_t i = 1; i < segments.size(); ++i) {
    if (segments[i - 1].type == NodeType::Capture && segments[i].type == NodeType::Capture) {
      const Segment& first = segments[i - 1];
      const Segment& second = segments[i];
      out.push_back({number, Column(second.start - 1), PatternIssue::AdjacentCaptures,
                     "adjacent captures: " +
                         ShownQuoted(pattern.substr(first.start, first.end - first.start)) +
                         " is always empty, as " +
                         ShownQuoted(pattern.substr(second.start, second.end - second.start)) +
                         " follows it with no text between"});
    }
  }
  if (last.type == NodeType::Capture && last.end == length && !(comment && segments.size() == 1)) {
    out.push_back({number, Column(last.start - 1), PatternIssue::UnterminatedCapture,
                   "unterminated capture: " + ShownQuoted(pattern.substr(last.start - 1)) +
                       " has no closing " + ShownQuoted(d) + ", so it takes the rest of the line"});
  }
  const bool closedByLast = last.type == NodeType::Capture && last.end == length - 1;
  if (pattern.back() == delimiter && last.end < length && !closedByLast) {
    std::string message = "the " + ShownQuoted(d) + " at the end is dropped";
    if (last.type == NodeType::Literal && pattern[last.start] == delimiter && last.start > 0 &&
        pattern[last.start - 1] == delimiter) {
      message += ", as " + ShownQuoted(d + d) + " at column " +
                 std::to_string(Column(last.start - 1)) + " was read as one literal " +
                 ShownQuoted(d) + " (write " + ShownQuoted(d + d + d) +
                 " to close a capture after a literal " + ShownQuoted(d) + ")";
    } else {
      message += " (write " + ShownQuoted(d + d) + " for a literal " + ShownQuoted(d) + ")";
    }
    out.push_back({number, Column(length - 1), PatternIssue::TrailingDelimiterDropped, message});
  }
  const bool allBlank = segments.size() == 1 && last.type == NodeType::Literal &&
                        pattern.find_first_not_of(" \t") == std::string::npos;
  if (allBlank) {
    out.push_back({number, 1, PatternIssue::BlankPattern,
                   "a pattern of blanks only: it fires on the lines that are exactly " +
                       ShownQuoted(pattern) + " (an empty line is never fed)"});
  } else if (last.type == NodeType::Literal && last.end == length && IsBlank(pattern.back())) {
    std::size_t first = length;
    while (first > last.start && IsBlank(pattern[first - 1])) --first;
    out.push_back({number, Column(first), PatternIssue::TrailingBlank,
                   "trailing blank: a line must end with it too"});
  }
}

}  // namespace

bool PatternChecker::IsComment(std::string_view line) const {
  return options_.comments && !line.empty() && line[0] == options_.delimiter &&
         (line.size() == 1 || IsBlank(line[1]));
}

std::vector<PatternWarning> PatternChecker::Check(std::uint32_t number, std::string_view text) {
  const std::string pattern(text.substr(0, text.find('\0')));
  std::vector<PatternWarning> out;
  const std::vector<Segment> segments = SegmentsOf(pattern, options_.delimiter);
  if (segments.empty()) {
    out.push_back({number, 1, PatternIssue::NoSegment,
                   "pattern yields no segment: it holds no text and no named capture, so it "
                   "cannot be registered"});
    return out;
  }
  CheckShape(number, pattern, segments, options_.delimiter, out);
  const auto [earlier, first] = seen_.emplace(KeyOf(pattern, segments, true), number);
  const auto [unnamed, firstUnnamed] = unnamed_.emplace(KeyOf(pattern, segments, false), number);
  if (!first) {
    out.push_back({number, 1, PatternIssue::DuplicatePattern,
                   "duplicate of the pattern on line " + std::to_string(earlier->second) +
                       ": both fire on the same lines"});
  } else if (!firstUnnamed) {
    out.push_back({number, 1, PatternIssue::DuplicatePattern,
                   "duplicate of the pattern on line " + std::to_string(unnamed->second) +
                       " but for the capture names: both fire on the same lines and capture "
                       "the same text"});
  }
  std::stable_sort(out.begin(), out.end(), [](const PatternWarning& a, const PatternWarning& b) {
    return a.column < b.column;
  });
  return out;
}

bool IsPatternError(PatternIssue issue) {
  return issue == PatternIssue::NoSegment || issue == PatternIssue::TooLong;
}

std::string FormatPatternWarning(std::string_view file, const PatternWarning& warning) {
  std::string out(file);
  if (warning.line != 0) {
    out += ':' + std::to_string(warning.line) + ':' + std::to_string(warning.column);
  }
  out += ": ";
  out += IsPatternError(warning.issue) ? "error: " : "warning: ";
  out += warning.message;
  return out;
}
