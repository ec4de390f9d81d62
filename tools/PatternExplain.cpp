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
//     a pattern that fires on this line: "#name# tells you, '#msg#" (without
//     the final "'", "msg" takes "it's here'")
//
// The text quoted is the pattern's own literal between its captures, as the
// pattern spells it, whatever other patterns share its nodes: with
// "#who# shouts, '#msg#'" also loaded, the walk tries " s" and then "ays, '",
// but the explanation of "#who# says, '#msg#'" speaks of " says, '" and puts
// the caret where the walk began to look for it. When one node of a literal
// fails from where the walk stood, the whole literal is not found from there
// either, so the wording is true of the pattern alone.
//
// The positions are those the walk reported; the only searching done here is
// for the literal's first occurrence and for that later occurrence, which the
// walk by design never looks at, and the suggested pattern is fed to a
// matcher of its own to make sure it fires. Tested
// by tests/tools/vizad_explain_test.py, tests/tools/PatternToolsTest.cpp and
// fuzz/ExplainFuzzer.cpp.
#include "tools/PatternExplain.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "matcher/Fold.h"
#include "matcher/Segments.h"
#include "matcher/Vizad.h"
#include "matcher/literal/FindNoCase.h"
#include "tools/JsonText.h"
#include "tools/ShowText.h"

namespace explain {
namespace {

using vizad::NodeType;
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

// A literal of the pattern, as the pattern spells it, and where the walk
// began to look for it.
struct OwnLiteral {
  std::string text;      // the pattern's text between two captures (or an end)
  std::size_t from = 0;  // 0-based offset from which the walk looked for it
  bool last = false;     // it ends the pattern
};

// The pattern's literal runs, by the number of captures before each: runs[0]
// is the text before the first capture ("" when it begins with one).
std::vector<std::string> LiteralRuns(const char* pattern, char delimiter) {
  std::vector<std::string> runs(1);
  vizad::CutSegments(pattern, delimiter, [&](const char* start, const char* end, NodeType type) {
    if (type == NodeType::Capture) {
      runs.emplace_back();
    } else {
      runs.back().append(start, static_cast<std::size_t>(end - start));
    }
  });
  return runs;
}

// The literal of the pattern that holds path[k], a literal node tried by the
// walk: its literal nodes from the last capture before it to the next one.
// Falls back to the node's own text should the nodes not spell the run.
OwnLiteral LiteralOf(const vizad::Vizad& matcher, const vizad::EventRecord& record,
                     const std::vector<const PatternNode*>& path, std::size_t k,
                     const StepMap& steps) {
  std::size_t first = k;
  while (first > 0 && path[first - 1]->Type == NodeType::Literal) --first;
  std::size_t end = k;
  std::size_t length = 0;
  for (; end < path.size() && path[end]->Type == NodeType::Literal; ++end)
    length += path[end]->Length;
  for (std::size_t i = first; i < k; ++i) length += path[i]->Length;
  const auto captures = static_cast<std::size_t>(
      std::count_if(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(first),
                    [](const PatternNode* node) { return node->Type == NodeType::Capture; }));
  const std::vector<std::string> runs = LiteralRuns(record.Pattern, matcher.CaptureDelimiter);
  OwnLiteral own;
  const auto at = steps.find(path[first]);
  if (captures < runs.size() && runs[captures].size() == length && at != steps.end()) {
    own.text = runs[captures];
    own.from = at->second->from;
    own.last = end == path.size();
  } else {
    own.text = path[k]->Text;
    own.from = steps.at(path[k])->from;
    own.last = k + 1 == path.size();
  }
  return own;
}

// A node of the literal failed in the walk: the literal is not in the line
// from where the walk began to look for it. Why, in plain words.
void ExplainFailedLiteral(const LineRecord& line, const OwnLiteral& own, PatternExplanation& out) {
  const std::string_view text = line.text;
  const std::size_t left = text.size() - own.from;
  out.text = own.text;
  out.column = own.from + 1;
  out.afterColumn = own.from;
  if (own.text.size() > left) {
    out.reason = Reason::TooLong;
    out.message = ShownQuoted(own.text) + " is " + N(own.text.size()) +
                  " characters long, but only " + N(left) + " are left " + After(own.from);
  } else if (own.text.size() == left) {
    out.reason = Reason::DiffersAtEnd;
    out.column = own.from + SharedLength(text.substr(own.from), own.text) + 1;
    out.message = ShownQuoted(own.text) + " must be the rest of the line from column " +
                  N(own.from + 1) + ", but they part at column " + N(out.column);
  } else {
    out.reason = Reason::NotFound;
    out.message = ShownQuoted(own.text) + " is not found " +
                  (own.from == 0 ? std::string("in the line") : After(own.from));
  }
}

// The callback of the scratch matcher below: what it captured last.
thread_local bool gSuggestionFired = false;
thread_local std::string gSuggestionValue;

void SuggestionFired(std::uint32_t, std::uint32_t, vizad::CaptureValue* values) {
  gSuggestionFired = true;
  gSuggestionValue.clear();
  for (const vizad::CaptureValue* pair = values; pair != nullptr; pair = pair->Next) {
    gSuggestionValue = pair->Value;  // the last capture's
  }
}

// The apostrophe trap: the final literal of `pattern` ends the line, but
// an earlier occurrence was tried. Suggests the pattern without that final
// literal, so that the last capture takes the rest of the line, once a
// matcher of its own shows that it fires on the line; "" when it does not.
std::string SuggestWithoutFinalLiteral(const vizad::Vizad& matcher, const char* pattern,
                                       const std::string& literal, const LineRecord& line) {
  const std::string whole(pattern);
  std::string name;
  std::size_t cut = std::string::npos;
  vizad::CutSegments(
      pattern, matcher.CaptureDelimiter, [&](const char* start, const char* end, NodeType type) {
        if (type == NodeType::Capture) {
          name.assign(start, static_cast<std::size_t>(end - start));
          cut = static_cast<std::size_t>(end - pattern) + 1;  // its closing delimiter
        }
      });
  if (cut == std::string::npos || cut > whole.size()) return {};
  const std::string suggestion = whole.substr(0, cut);
  vizad::Vizad scratch(matcher.CaptureDelimiter);
  if (scratch.RegisterEvent(suggestion.c_str(), SuggestionFired, 1) == 0) return {};
  gSuggestionFired = false;
  scratch.FeedLine(line.text.c_str());
  if (!gSuggestionFired) return {};
  return "a pattern that fires on this line: " + ShownQuoted(suggestion) + " (without the final " +
         ShownQuoted(literal) + ", " + ShownQuoted(name) + " takes " +
         ShownQuoted(gSuggestionValue) + ")";
}

// The end node's literal was found, but not at the line end.
void ExplainNotAtEnd(const vizad::Vizad& matcher, const vizad::EventRecord& record,
                     const LineRecord& line, const StepRecord& step, const OwnLiteral& own,
                     PatternExplanation& out) {
  const std::string_view text = line.text;
  const std::string_view literal = own.text;
  // Where the literal itself first occurs from where it was looked for; the
  // walk's own place when the nodes were found apart.
  const char* found = literal.empty()
                          ? nullptr
                          : vizad::FindNoCaseIn(text.data() + own.from, text.size() - own.from,
                                                literal.data(), literal.size());
  const std::size_t at = found != nullptr ? static_cast<std::size_t>(found - text.data())
                                          : step.at + step.text.size() - literal.size();
  out.reason = Reason::NotAtLineEnd;
  out.text = own.text;
  out.column = out.foundColumn = at + 1;
  out.afterColumn = own.from;
  out.message = ShownQuoted(literal) + " is found at column " + N(at + 1) +
                ", but the pattern needs it at the end of the line; only the first occurrence " +
                After(own.from) + " is tried";
  const std::size_t size = literal.size();
  if (text.size() >= size && text.size() - size > at &&
      SharedLength(text.substr(text.size() - size), literal) == size) {
    out.laterColumn = text.size() - size + 1;
    out.message +=
        " (the one at column " + N(out.laterColumn) + " ends the line but is never tried)";
    out.suggestion = SuggestWithoutFinalLiteral(matcher, record.Pattern, own.text, line);
  } else {
    out.message += " (and the line does not end with it)";
  }
}

// `text` (a literal run of the forest's nodes, spelled as the pattern that
// made them spelled it) as one of `own` runs spells it, letter case aside
// the same text; `text` itself when none is.
std::string OwnSpelling(std::string_view text, const std::vector<std::string>& own) {
  for (const std::string& run : own) {
    if (run.size() == text.size() && SharedLength(run, text) == text.size()) return run;
  }
  return std::string(text);
}

// The end node's whole-line check refused the line. With `own` (the
// pattern's literal runs), the texts quoted are the pattern's own spelling.
void ExplainRefusal(const LineRecord& line, const std::vector<const PatternNode*>& path,
                    const StepRecord& step, const std::vector<std::string>& own,
                    PatternExplanation& out) {
  const std::string_view text = line.text;
  const std::string spelled = OwnSpelling(step.run, own);
  const std::string_view run = spelled;
  out.text = spelled;
  switch (step.reason) {
    case Refusal::LengthDiffers: {
      std::string whole;
      for (const PatternNode* node : path) whole += node->Text;
      whole = OwnSpelling(whole, own);
      out.reason = Reason::LengthDiffers;
      out.text = whole;
      out.column = SharedLength(text, whole) + 1;
      out.message = "the pattern has no capture, so the line must be exactly " +
                    ShownQuoted(whole) + "; they part at column " + N(out.column);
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
  for (std::size_t k = 0; k < path.size(); ++k) {
    const PatternNode* node = path[k];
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
      ExplainFailedLiteral(line, LiteralOf(matcher, record, path, k, steps), out);
      return out;
    }
  }
  const StepRecord& end = *steps.at(record.Node);
  if (!end.candidate) {
    ExplainNotAtEnd(matcher, record, line, end,
                    LiteralOf(matcher, record, path, path.size() - 1, steps), out);
  } else if (end.judged && end.reason == Refusal::None) {
    out.reason = Reason::Fires;
    out.callback = CallbackNumber(line, record.ID);
    out.captures = end.captures;
    out.message = "fires";
  } else {
    ExplainRefusal(line, path, end, LiteralRuns(record.Pattern, matcher.CaptureDelimiter), out);
  }
  return out;
}

}  // namespace

std::string RefusalMessage(const LineRecord& line, const StepRecord& step) {
  PatternExplanation out;
  ExplainRefusal(line, PathTo(step.node), step, {}, out);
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
