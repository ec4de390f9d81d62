// The default `vizad-match --explain` text: the line, its callbacks in the
// order they ran, then each pattern concerned, with a caret under the place
// where it parts from the line:
//
//   line 1 "Time of Death is 10.30.": no callback
//     pattern line 1 "Time of Death is #2#.": does not fire
//       "Time of Death is 10.30."
//                           ^ column 20
//       "." is found at column 20, but the pattern needs it at the end of the
//       line; ... (the one at column 23 ends the line but is never tried)
//
// Texts are written as JSON strings, so that blanks show and no byte of a
// line reaches the terminal raw; the caret counts the escapes. Tested by
// tests/tools/vizad_explain_test.py.
#include <string>
#include <string_view>

#include "tools/JsonText.h"
#include "tools/PatternExplain.h"

namespace explain {
namespace {

// The display width of the quoted line's first `bytes` bytes, quote included.
std::size_t QuotedWidth(std::string_view line, std::size_t bytes) {
  std::size_t width = 1;
  std::string escaped;
  for (std::size_t i = 0; i < bytes && i < line.size(); ++i) {
    escaped.clear();
    AppendJsonString(escaped, line.substr(i, 1));
    width += escaped.size() - 2;
  }
  return width;
}

void AppendHeader(std::string& out, const LineRecord& line, const Style& style) {
  const std::vector<const CallRecord*> calls = ShownCalls(line, style);
  AppendLineHeading(out, line, calls, style);
  out += '\n';
  if (calls.size() > 1) {
    out += "  callbacks, in the order they ran:";
    for (const CallRecord* call : calls) {
      out += call == calls.front() ? " pattern line " : ", pattern line ";
      AppendNumber(out, call->user);
    }
    out += '\n';
  }
}

void AppendCaptures(std::string& out, const Pairs& captures) {
  for (const auto& [name, value] : captures) {
    out += &name == &captures.front().first ? ", " : "; ";
    AppendJsonString(out, name);
    out += " = ";
    AppendJsonString(out, value);
  }
}

void AppendOne(std::string& out, const LineRecord& line, const PatternExplanation& pattern,
               const Style& style) {
  out += "  pattern line ";
  AppendNumber(out, pattern.line);
  out += ' ';
  AppendJsonString(out, pattern.pattern);
  out += ": ";
  if (pattern.reason == Reason::Fires) {
    Paint(out, style.color, kGreen, "fires");
    out += " (callback " + std::to_string(pattern.callback) + ")";
    AppendCaptures(out, pattern.captures);
    out += '\n';
    return;
  }
  Paint(out, style.color, kRed, "does not fire");
  out += "\n    ";
  AppendJsonString(out, line.text);
  out += '\n';
  out += std::string(4 + QuotedWidth(line.text, pattern.column - 1), ' ');
  Paint(out, style.color, kYellow, "^ column " + std::to_string(pattern.column));
  out += "\n    " + pattern.message + '\n';
}

}  // namespace

void AppendPatternsText(std::string& out, const LineRecord& line,
                        const std::vector<PatternExplanation>& patterns, const Style& style) {
  AppendHeader(out, line, style);
  if (line.trees.empty() && style.onlyPattern == 0) {
    out += "  an empty line walks no tree\n";
    return;
  }
  if (patterns.empty()) {
    out += "  no pattern begins with this line's first character or with a capture\n";
  }
  for (const PatternExplanation& pattern : patterns) AppendOne(out, line, pattern, style);
}

}  // namespace explain
