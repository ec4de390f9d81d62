// The JSON form of an explanation. PATTERN is
//   {"pattern_line":K,"pattern":"...","fires":true,"callback":C,"captures":[..]}
// or {"pattern_line":K,"pattern":"...","fires":false,"reason":"not_at_line_end",
//     "column":22,"message":"...", and what the reason has of "text",
//     "found_column", "after_column", "later_column", and for the apostrophe
//     trap a "suggestion" of a pattern that fires};
// STEP is {"level":L,"type":"literal"|"capture","text":"...","from_column":F,
//   "outcome":"found",...,"at_column":A (found, in_place_equal),
//   "pattern_lines":[K,...],"candidate":B, and for a candidate "events" and
//   "verdict":{"accepted":true,"captures":[..]} or {"accepted":false,
//   "reason":"...","run":"...","message":"..."}; a node where patterns end
//   that was found short of the line end has "note":"not_at_line_end"}. Tested
// by tests/tools/vizad_explain_test.py.
#include "tools/ExplainJson.h"

#include "tools/JsonText.h"

namespace explain {
namespace {

using vizad::Refusal;
using vizad::StepOutcome;

// Turns the record of one line and its pattern explanations into a single JSON object that ends
// with a newline. AppendLineJson writes the callbacks, the patterns and then the trees, leaving
// the nested objects to AppendPattern and AppendStep. Member places the commas inside objects by
// looking at the last character written, while arrays place theirs by a flag or an index. A style
// with onlyPattern set narrows the callbacks, trees and events that appear.
const char* OutcomeName(StepOutcome outcome) {
  switch (outcome) {
    case StepOutcome::Found:
      return "found";
    case StepOutcome::NotFound:
      return "not_found";
    case StepOutcome::TooLong:
      return "too_long";
    case StepOutcome::InPlaceEqual:
      return "in_place_equal";
    case StepOutcome::InPlaceDiffers:
      return "in_place_differs";
    case StepOutcome::CapturePassed:
      return "capture_passed";
  }
  // Reached only by a value outside the cases above; without a default label, compilers can warn
  // when a new enumerator has no case.
  return "unknown";
}

const char* RefusalName(Refusal reason) {
  switch (reason) {
    case Refusal::None:
      return "none";
    case Refusal::LengthDiffers:
      return "length_differs";
    case Refusal::FirstRunNotAtStart:
      return "first_run_not_at_start";
    case Refusal::RunNotFound:
      return "run_not_found";
    case Refusal::FinalRunNotAtEnd:
      return "final_run_not_at_end";
    case Refusal::FinalRunOverlaps:
      return "final_run_overlaps";
  }
  return "unknown";
}

// The last character decides the comma: none after "{", one after anything else. The object must
// therefore be open in `out` before the first call, since back() on an empty string is undefined,
// and each value must be appended before the next member. The name is written unescaped, so it has
// to be plain text.
void Member(std::string& out, const char* name) {
  if (out.back() != '{') out += ',';
  out += '"';
  out += name;
  out += "\":";
}

void NumberMember(std::string& out, const char* name, std::uint64_t value) {
  Member(out, name);
  AppendNumber(out, value);
}

void StringMember(std::string& out, const char* name, std::string_view value) {
  Member(out, name);
  AppendJsonString(out, value);
}

void AppendPattern(std::string& out, const PatternExplanation& pattern) {
  out += '{';
  NumberMember(out, "pattern_line", pattern.line);
  StringMember(out, "pattern", pattern.pattern);
  Member(out, "fires");
  if (pattern.reason == Reason::Fires) {
    out += "true";
    NumberMember(out, "callback", static_cast<std::uint64_t>(pattern.callback));
    Member(out, "captures");
    AppendCapturesJson(out, pattern.captures);
  } else {
    out += "false";
    StringMember(out, "reason", ReasonName(pattern.reason));
    NumberMember(out, "column", pattern.column);
    StringMember(out, "message", pattern.message);
    if (!pattern.suggestion.empty()) StringMember(out, "suggestion", pattern.suggestion);
    if (!pattern.text.empty()) StringMember(out, "text", pattern.text);
    // A column of 0 stands for none, and its member is left out instead of being written as 0.
    if (pattern.foundColumn != 0) NumberMember(out, "found_column", pattern.foundColumn);
    // Here the reason decides, not the value, so these three reasons carry "after_column" even if
    // it is 0.
    if (pattern.reason == Reason::NotFound || pattern.reason == Reason::NotAtLineEnd ||
        pattern.reason == Reason::RunNotFound) {
      NumberMember(out, "after_column", pattern.afterColumn);
    }
    if (pattern.laterColumn != 0) NumberMember(out, "later_column", pattern.laterColumn);
  }
  out += '}';
}

void AppendStep(std::string& out, const LineRecord& line, const StepRecord& step,
                const Style& style) {
  out += '{';
  NumberMember(out, "level", step.level);
  StringMember(out, "type", step.capture ? "capture" : "literal");
  StringMember(out, "text", step.text);
  // Recorded positions count from 0 and output columns from 1, so a step from 0 that was found at
  // 21 gives from_column 1 and at_column 22.
  NumberMember(out, "from_column", step.from + 1);
  StringMember(out, "outcome", OutcomeName(step.outcome));
  if (step.outcome == StepOutcome::Found || step.outcome == StepOutcome::InPlaceEqual) {
    NumberMember(out, "at_column", step.at + 1);
  }
  Member(out, "pattern_lines");
  out += '[';
  // This list is not narrowed by onlyPattern: a node shared by patterns 3 and 5 shows both even
  // when only 5 was asked for.
  for (std::size_t i = 0; i < step.patterns->size(); ++i) {
    if (i > 0) out += ',';
    AppendNumber(out, (*step.patterns)[i]);
  }
  out += ']';
  Member(out, "candidate");
  out += step.candidate ? "true" : "false";
  // Tells the reader why a node that ends patterns was found and still has no verdict.
  if (!step.candidate && step.outcome == StepOutcome::Found && step.endsPatterns) {
    StringMember(out, "note", "not_at_line_end");
  }
  if (step.candidate) {
    Member(out, "events");
    out += '[';
    bool first = true;
    for (const EventRef& event : step.events) {
      // Step keeps all events of a candidate it records, so those of other patterns are dropped
      // here. A flag places the commas because the event at index 0 may be the one skipped.
      if (style.onlyPattern != 0 && event.user != style.onlyPattern) continue;
      if (!first) out += ',';
      first = false;
      out += '{';
      NumberMember(out, "id", event.id);
      NumberMember(out, "user", event.user);
      out += '}';
    }
    out += ']';
    Member(out, "verdict");
    out += '{';
    Member(out, "accepted");
    // The reason counts only once a verdict has arrived; a candidate still waiting for one is
    // written as not accepted, with "no_verdict" and no message.
    if (step.judged && step.reason == Refusal::None) {
      out += "true";
      Member(out, "captures");
      AppendCapturesJson(out, step.captures);
    } else {
      out += "false";
      StringMember(out, "reason", step.judged ? RefusalName(step.reason) : "no_verdict");
      if (!step.run.empty()) StringMember(out, "run", step.run);
      if (step.judged) StringMember(out, "message", RefusalMessage(line, step));
    }
    out += '}';
  }
  out += '}';
}

}  // namespace

void AppendLineJson(std::string& out, const LineRecord& line,
                    const std::vector<PatternExplanation>& patterns, const Style& style) {
  out += '{';
  NumberMember(out, "line", line.number);
  StringMember(out, "text", line.text);
  Member(out, "callbacks");
  out += '[';
  bool first = true;
  for (const CallRecord* call : ShownCalls(line, style)) {
    if (!first) out += ',';
    first = false;
    out += '{';
    NumberMember(out, "id", call->id);
    NumberMember(out, "user", call->user);
    Member(out, "captures");
    AppendCapturesJson(out, call->captures);
    out += '}';
  }
  out += "],\"patterns\":[";
  // The explanations are written as passed in, with no filter here, so the index is enough to
  // place the commas.
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    if (i > 0) out += ',';
    AppendPattern(out, patterns[i]);
  }
  out += "],\"trees\":[";
  first = true;
  for (const TreeRecord& tree : line.trees) {
    if (!TreeShown(tree, style)) continue;
    if (!first) out += ',';
    first = false;
    out += '{';
    NumberMember(out, "slot", tree.slot);
    Member(out, "empty");
    out += tree.empty ? "true" : "false";
    // Under a filter this counts accepted events only; a refused candidate still lists its events
    // in its step but adds nothing to the number.
    NumberMember(out, "callbacks", static_cast<std::uint64_t>(TreeCallbacks(tree, style)));
    Member(out, "steps");
    out += '[';
    for (std::size_t i = 0; i < tree.steps.size(); ++i) {
      if (i > 0) out += ',';
      AppendStep(out, line, tree.steps[i], style);
    }
    out += "]}";
  }
  out += "]}\n";
}

}  // namespace explain
