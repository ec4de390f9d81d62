// The per-pattern explanation: for each pattern, the first node of its path
// that failed in the recorded walk, or the verdict of its end node, turned
// into a caret and a reason. For "#name# tells you, '#msg#'" and the line
// "Kelrin tells you, 'it's here'" the walk finds " tells you, '" at column 7,
// then searches "'" after column 19 and finds it at column 22, inside
// "it's": not the line end, so the end node is no candidate:
//
//   pattern line 1 "#name# tells you, '#msg#'": does not fire
//     "Kelrin tells you, 'it's here'"
//                         ^ column 22
//     "'" is found at column 22, but the pattern needs it at the end of the
//     line; only the first occurrence after column 19 is tried (the one at
//     column 29 ends the line but is never tried)
//
// The positions are those the walk reported; the only searching done here is
// for that later occurrence, which the walk by design never looks at. Tested
// by tests/tools/vizad_explain_test.py, tests/tools/PatternToolsTest.cpp and
// fuzz/ExplainFuzzer.cpp.
#include "tools/PatternExplain.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "matcher/Fold.h"
#include "tools/JsonText.h"
#include "tools/ShowText.h"

namespace explain {
namespace {

using vizad::PatternNode;
using vizad::Refusal;
using vizad::StepOutcome;
using StepMap = std::unordered_map<const PatternNode*, const StepRecord*>;

std::string N(std::size_t value) { return std::to_string(value); }

// Where a search from 0-based offset `from` begins, in words.
std::string After(std::size_t from) {
  return from == 0 ? std::string("from the start of the line") : "after column " + N(from);
}

// How many bytes from the start `a` and `b` share, ASCII letters folded.
std::size_t SharedLength(std::string_view a, std::string_view b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && vizad::Fold(a[n]) == vizad::Fold(b[n])) ++n;
  return n;
}

// The slot's character for people: "T", "byte 233", or "a capture".
std::string FirstOfSlot(unsigned slot) {
  if (slot == 0) return "a capture";
  if (slot > 32 && slot < 127) return ShownQuoted(std::string(1, static_cast<char>(slot)));
  return "byte " + N(slot);
}

std::vector<const PatternNode*> PathTo(const PatternNode* end) {
  std::vector<const PatternNode*> path;
  for (const PatternNode* node = end; node != nullptr; node = node->Parent) path.push_back(node);
  std::reverse(path.begin(), path.end());
  return path;
}

// A node that failed in the walk: why, in plain words.
void ExplainFailedStep(const LineRecord& line, const StepRecord& step, PatternExplanation& out) {
  const std::string_view text = line.text;
  out.text = step.text;
  out.column = step.from + 1;
  out.afterColumn = step.from;
  switch (step.outcome) {
    case StepOutcome::NotFound:
      out.reason = Reason::NotFound;
      out.message = ShownQuoted(step.text) + " is not found " +
                    (step.from == 0 ? std::string("in the line") : After(step.from));
      break;
    case StepOutcome::TooLong:
      out.reason = Reason::TooLong;
      out.message = ShownQuoted(step.text) + " is " + N(step.text.size()) +
                    " characters long, but only " + N(text.size() - step.from) + " are left " +
                    After(step.from);
      break;
    default: {  // InPlaceDiffers
      out.reason = Reason::DiffersAtEnd;
      out.column = step.from + SharedLength(text.substr(step.from), step.text) + 1;
      out.message = ShownQuoted(step.text) + " must be the rest of the line from column " +
                    N(step.from + 1) + ", but they part at column " + N(out.column);
    }
  }
}

// The end node's literal was found, but not at the line end.
void ExplainNotAtEnd(const LineRecord& line, const StepRecord& step, PatternExplanation& out) {
  const std::string_view text = line.text;
  out.reason = Reason::NotAtLineEnd;
  out.text = step.text;
  out.column = out.foundColumn = step.at + 1;
  out.afterColumn = step.from;
  out.message = ShownQuoted(step.text) + " is found at column " + N(step.at + 1) +
                ", but the pattern needs it at the end of the line; only the first occurrence " +
                After(step.from) + " is tried";
  const std::size_t size = step.text.size();
  if (text.size() >= size && text.size() - size > step.at &&
      SharedLength(text.substr(text.size() - size), step.text) == size) {
    out.laterColumn = text.size() - size + 1;
    out.message +=
        " (the one at column " + N(out.laterColumn) + " ends the line but is never tried)";
  } else {
    out.message += " (and the line does not end with it)";
  }
}

// The end node's whole-line check refused the line.
void ExplainRefusal(const LineRecord& line, const std::vector<const PatternNode*>& path,
                    const StepRecord& step, PatternExplanation& out) {
  const std::string_view text = line.text;
  const std::string_view run = step.run;
  out.text = step.run;
  switch (step.reason) {
    case Refusal::LengthDiffers: {
      std::string whole;
      for (const PatternNode* node : path) whole += node->Text;
      out.reason = Reason::LengthDiffers;
      out.text = whole;
      out.column = SharedLength(text, whole) + 1;
      out.message = "the pattern has no capture, so the line must be exactly " + ShownQuoted(whole) +
                    "; they part at column " + N(out.column);
      break;
    }
    case Refusal::FirstRunNotAtStart:
      out.reason = Reason::FirstRunNotAtStart;
      out.column = SharedLength(text, run) + 1;
      out.message = "the line must begin with " + ShownQuoted(run) +
                    ", the text before the first capture; they part at column " + N(out.column);
      break;
    case Refusal::RunNotFound:
      out.reason = Reason::RunNotFound;
      out.column = step.position + 1;
      out.afterColumn = step.position;
      out.message = ShownQuoted(run) + " is not found " + After(step.position) +
                    " (the capture before it begins at column " + N(step.position + 1) + ")";
      break;
    case Refusal::FinalRunNotAtEnd: {
      out.reason = Reason::FinalRunNotAtEnd;
      const std::size_t begin = text.size() >= run.size() ? text.size() - run.size() : 0;
      out.column = begin + SharedLength(text.substr(begin), run) + 1;
      out.message = "the line must end with " + ShownQuoted(run) +
                    ", the text after the last capture; they part at column " + N(out.column);
      break;
    }
    default: {  // FinalRunOverlaps
      out.reason = Reason::FinalRunOverlaps;
      out.column = text.size() - run.size() + 1;
      out.message = "the line ends with " + ShownQuoted(run) + ", but that text begins at column " +
                    N(out.column) + ", before column " + N(step.position + 1) +
                    ", where the last capture begins";
    }
  }
}

void ExplainNotWalked(const LineRecord& line, unsigned slot, PatternExplanation& out) {
  out.reason = Reason::TreeNotWalked;
  out.column = 1;
  if (line.trees.empty()) {
    out.message = "an empty line walks no tree";
    return;
  }
  out.message = "the pattern begins with " + FirstOfSlot(slot) + " and the line with " +
                FirstOfSlot(line.trees.front().slot) +
                ": a line is tried only against the patterns that begin with its first "
                "character or with a capture";
}

PatternExplanation ExplainOne(const vizad::Vizad& matcher, const LineRecord& line,
                              const vizad::EventRecord& record, const StepMap& steps) {
  PatternExplanation out;
  out.line = record.UserData;
  out.pattern = record.Pattern;
  const std::vector<const PatternNode*> path = PathTo(record.Node);
  for (const PatternNode* node : path) {
    const auto found = steps.find(node);
    if (found == steps.end()) {  // the root: its tree was not walked
      ExplainNotWalked(line, static_cast<unsigned>(node->RootSlot - matcher.RootSlots().data()),
                       out);
      return out;
    }
    const StepRecord& step = *found->second;
    const bool failed = step.outcome == StepOutcome::NotFound ||
                        step.outcome == StepOutcome::TooLong ||
                        step.outcome == StepOutcome::InPlaceDiffers;
    if (failed) {
      ExplainFailedStep(line, step, out);
      return out;
    }
  }
  const StepRecord& end = *steps.at(record.Node);
  if (!end.candidate) {
    ExplainNotAtEnd(line, end, out);
  } else if (end.judged && end.reason == Refusal::None) {
    out.reason = Reason::Fires;
    out.callback = CallbackNumber(line, record.ID);
    out.captures = end.captures;
    out.message = "fires";
  } else {
    ExplainRefusal(line, path, end, out);
  }
  return out;
}

}  // namespace

std::string RefusalMessage(const LineRecord& line, const StepRecord& step) {
  PatternExplanation out;
  ExplainRefusal(line, PathTo(step.node), step, out);
  return out.message;
}

std::vector<PatternExplanation> ExplainPatterns(const vizad::Vizad& matcher, const LineRecord& line,
                                                const Style& style) {
  StepMap steps;
  std::vector<bool> walked(256, false);
  for (const TreeRecord& tree : line.trees) {
    walked[tree.slot] = true;
    for (const StepRecord& step : tree.steps) steps.emplace(step.node, &step);
  }
  std::vector<PatternExplanation> out;
  for (const auto& [id, record] : matcher.EventRecords()) {
    if (style.onlyPattern != 0 ? record->UserData != style.onlyPattern
                               : !walked[record->Node->RootSlot - matcher.RootSlots().data()]) {
      continue;
    }
    out.push_back(ExplainOne(matcher, line, *record, steps));
  }
  std::stable_sort(
      out.begin(), out.end(),
      [](const PatternExplanation& a, const PatternExplanation& b) { return a.line < b.line; });
  return out;
}

const char* ReasonName(Reason reason) {
  switch (reason) {
    case Reason::Fires:
      return "fires";
    case Reason::TreeNotWalked:
      return "tree_not_walked";
    case Reason::NotFound:
      return "not_found";
    case Reason::TooLong:
      return "too_long";
    case Reason::DiffersAtEnd:
      return "differs_at_end";
    case Reason::NotAtLineEnd:
      return "not_at_line_end";
    case Reason::LengthDiffers:
      return "length_differs";
    case Reason::FirstRunNotAtStart:
      return "first_run_not_at_start";
    case Reason::RunNotFound:
      return "run_not_found";
    case Reason::FinalRunNotAtEnd:
      return "final_run_not_at_end";
    case Reason::FinalRunOverlaps:
      return "final_run_overlaps";
  }
  return "unknown";
}

}  // namespace explain
