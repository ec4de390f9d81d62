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
// Texts are quoted and shown by the rule of tools/ShowText.h, so that blanks
// show and no byte of a line reaches the terminal raw; the caret counts the
// characters shown. Tested by
// tests/tools/vizad_explain_test.py.
#include <string>
#include <string_view>

#include "tools/JsonText.h"
#include "tools/PatternExplain.h"
#include "tools/ShowText.h"

namespace explain {
namespace {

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

void AppendOne(std::string& out, const LineRecord& line, const PatternExplanation& pattern,
               const Style& style) {
  out += "  pattern line ";
  AppendNumber(out, pattern.line);
  out += ' ';
  AppendShownQuoted(out, pattern.pattern);
  out += ": ";
  if (pattern.reason == Reason::Fires) {
    Paint(out, style.color, kGreen, "fires");
    out += " (callback " + std::to_string(pattern.callback) + ")";
    AppendCaptureList(out, pattern.captures, style);
    out += '\n';
    return;
  }
  Paint(out, style.color, kRed, "does not fire");
  out += "\n    ";
  AppendShownQuoted(out, line.text);
  out += '\n';
  out += std::string(4 + ShownColumns(line.text, pattern.column - 1, true), ' ');
  Paint(out, style.color, kYellow, "^ column " + std::to_string(pattern.column));
  out += "\n    " + pattern.message + '\n';
  if (!pattern.suggestion.empty()) out += "    " + pattern.suggestion + '\n';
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
