// `vizad-match --explain=walk`: the walk of one line node by node, each node
// labelled with the pattern lines it serves. For "Time of Death is #2#." and
// the line 'Time of Death is 10.30.':
//
//   line 1 "Time of Death is 10.30.": no callback (columns count from 1)
//     the tree of "T" (slot 84)
//       literal "Time of Death is " from column 1: found at column 1 [pattern line 1]
//         capture "2" from column 18: takes no text in the walk [pattern line 1]
//           literal "." from column 18: found at column 20, not at the line end,
//           so no pattern ends here [pattern line 1]
//     the tree of the patterns that begin with a capture (slot 0): empty
//
// A node where patterns may end is followed by the whole-line check's
// verdict for each of them, with the number of the callback it ran as, so
// that the walk's order and the callbacks' order can be told apart. Tested by
// tests/tools/vizad_explain_test.py (--explain=walk).
#include <string>

#include "tools/ExplainRecord.h"
#include "tools/JsonText.h"
#include "tools/PatternExplain.h"
#include "tools/ShowText.h"

namespace explain {
namespace {

using vizad::Refusal;
using vizad::StepOutcome;

constexpr std::size_t kLabelsShown = 8;  // pattern lines listed on one node

void AppendLabels(std::string& out, const std::vector<std::uint32_t>& patterns) {
  out += patterns.size() == 1 ? " [pattern line " : " [pattern lines ";
  for (std::size_t i = 0; i < patterns.size() && i < kLabelsShown; ++i) {
    if (i > 0) out += ", ";
    AppendNumber(out, patterns[i]);
  }
  if (patterns.size() > kLabelsShown) {
    out += " and " + std::to_string(patterns.size() - kLabelsShown) + " more";
  }
  out += ']';
}

void AppendOutcome(std::string& out, const LineRecord& line, const StepRecord& step, bool color) {
  const std::string at = std::to_string(step.at + 1);
  switch (step.outcome) {
    case StepOutcome::Found:
      Paint(out, color, kGreen, "found at column " + at);
      if (!step.candidate && step.endsPatterns) {
        out += ", not at the line end, so no pattern ends here";
      }
      break;
    case StepOutcome::NotFound:
      Paint(out, color, kRed, "not found");
      out += ", the nodes below are skipped";
      break;
    case StepOutcome::TooLong:
      Paint(out, color, kRed, "too long");
      out += " for the " + std::to_string(line.text.size() - step.from) +
             " bytes left, the nodes below are skipped";
      break;
    case StepOutcome::InPlaceEqual:
      Paint(out, color, kGreen, "equal to the rest of the line");
      break;
    case StepOutcome::InPlaceDiffers:
      Paint(out, color, kRed, "differs from the rest of the line");
      out += ", the nodes below are skipped";
      break;
    case StepOutcome::CapturePassed:
      Paint(out, color, kGreen, "takes no text in the walk");
      break;
  }
  if (step.candidate) {
    out += ": ";
    Paint(out, color, kYellow, "checked against the whole line");
  }
}

// The verdict lines under a node that was checked against the whole line.
void AppendVerdicts(std::string& out, const LineRecord& line, const StepRecord& step,
                    const std::string& indent, const Style& style) {
  std::string captures;
  AppendCaptureList(captures, step.captures, style);
  const bool accepted = step.judged && step.reason == Refusal::None;
  const std::string why = !step.judged ? "no verdict reported"
                          : accepted   ? std::string()
                                       : RefusalMessage(line, step);
  if (step.events.empty()) {
    out += indent + "no pattern ends here; the check " +
           (accepted ? "passes" + captures : "fails: " + why) + '\n';
    return;
  }
  for (const EventRef& event : step.events) {
    if (style.onlyPattern != 0 && event.user != style.onlyPattern) continue;
    out += indent + "pattern line " + std::to_string(event.user) + ": ";
    if (accepted) {
      if (style.color) out += kBold;
      Paint(out, style.color, kGreen, "accepted");
      out += " (callback " + std::to_string(CallbackNumber(line, event.id)) + ")" + captures;
    } else {
      Paint(out, style.color, kRed, "refused");
      out += ": " + why;
    }
    out += '\n';
  }
}

void AppendStep(std::string& out, const LineRecord& line, const StepRecord& step,
                const Style& style) {
  const std::string indent(4 + 2 * step.level, ' ');
  out += indent;
  out += step.capture ? "capture " : "literal ";
  AppendShownQuoted(out, step.text);
  out += " from column " + std::to_string(step.from + 1) + ": ";
  AppendOutcome(out, line, step, style.color);
  AppendLabels(out, *step.patterns);
  out += '\n';
  if (step.candidate) AppendVerdicts(out, line, step, indent + "  ", style);
}

}  // namespace

void AppendWalkText(std::string& out, const LineRecord& line, const Style& style) {
  const std::vector<const CallRecord*> calls = ShownCalls(line, style);
  AppendLineHeading(out, line, calls, style);
  out += " (columns count from 1)\n";
  if (line.trees.empty()) out += "  an empty line walks no tree\n";
  for (const TreeRecord& tree : line.trees) {
    if (!TreeShown(tree, style)) continue;
    out += "  " + TreeName(tree.slot);
    if (tree.empty) out += ": empty";
    out += '\n';
    for (const StepRecord& step : tree.steps) AppendStep(out, line, step, style);
  }
}

}  // namespace explain
