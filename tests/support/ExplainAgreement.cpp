// The explanation checked against the callbacks: see ExplainAgreement.h.
#include "tests/support/ExplainAgreement.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "matcher/Forest.h"
#include "matcher/Vizad.h"
#include "tools/Explain.h"
#include "tools/PatternExplain.h"

namespace {

using Call = std::pair<std::uint32_t, std::vector<std::pair<std::string, std::string>>>;

std::vector<Call>* gCalls = nullptr;  // where the plain feed's callbacks go
LineExplainer* gExplainer = nullptr;  // the explained feed's recorder

// Registered for every pattern, so the plain and explained feeds can share one matcher. gExplainer
// is looked at first and gCalls is used only when it is null, so one of the two must be set before
// a line is fed.
void Record(std::uint32_t id, std::uint32_t user, vizad::CaptureValue* values) {
  if (gExplainer != nullptr) {
    gExplainer->Callback(id, user, values);
    return;
  }
  // The chain of captures is copied into strings, in chain order, so that whole calls can be
  // compared with == after the feed.
  Call call{id, {}};
  for (const vizad::CaptureValue* pair = values; pair != nullptr; pair = pair->Next) {
    call.second.emplace_back(pair->Name, pair->Value);
  }
  gCalls->push_back(std::move(call));
}

// The record of the explained feed of `line`, and its callbacks as Calls.
explain::LineRecord ExplainedRecord(vizad::Vizad& matcher, const std::string& line,
                                    ExplainOptions options, std::vector<Call>& calls,
                                    std::vector<std::string>& written) {
  LineExplainer explainer(matcher, options);
  // Set only around the feed: the explainer is a local, and a pointer left behind would dangle and
  // draw later plain feeds away from gCalls.
  gExplainer = &explainer;
  explainer.Begin(1, line.c_str());
  matcher.FeedLine(line.c_str(), explainer);
  gExplainer = nullptr;
  written.emplace_back();
  explainer.Append(written.back());
  explain::LineRecord record = explainer.Record();
  for (const explain::CallRecord& call : record.calls) calls.emplace_back(call.id, call.captures);
  return record;
}

}  // namespace

// Returns an empty string when everything agrees, otherwise the first disagreement found.
std::string ExplanationDisagreement(char delimiter, const std::vector<std::string>& patterns,
                                    const std::string& line) {
  vizad::Vizad matcher(delimiter);
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    // The user value is the pattern's number from 1, so patterns[0] gets 1. The explanations carry
    // it back as `line`, which is how each is matched to its event id below.
    matcher.RegisterEvent(patterns[i].c_str(), Record, static_cast<std::uint32_t>(i + 1));
  }
  std::vector<Call> plain;
  gCalls = &plain;
  // The plain feed is the yardstick: the three explained feeds that follow must give the same
  // calls, in the same order and with the same captures.
  matcher.FeedLine(line.c_str());
  gCalls = nullptr;

  std::vector<std::string> written;
  std::vector<Call> explained;
  ExplainOptions options;
  const explain::LineRecord record = ExplainedRecord(matcher, line, options, explained, written);
  if (explained != plain) return "the explained feed ran other callbacks than the plain feed";
  for (const auto form : {ExplainOptions::Form::Walk, ExplainOptions::Form::Json}) {
    options.form = form;
    std::vector<Call> again;
    ExplainedRecord(matcher, line, options, again, written);
    if (again != plain) return "an explained feed ran other callbacks than the plain feed";
  }

  // For "ab", a NUL and "cd", this is "ab", so the columns accepted below are 1 to 3.
  const std::string_view fed(line.c_str());  // what the matcher sees: up to a NUL
  const std::vector<explain::PatternExplanation> shown =
      explain::ExplainPatterns(matcher, record, explain::Style{});
  std::size_t walkedPatterns = 0;
  for (const auto& [id, event] : matcher.EventRecords()) {
    // The distance from the first root slot is the slot's index, the number the walked trees are
    // recorded under. Each event adds 1 if its tree was walked, else 0.
    const auto slot = static_cast<unsigned>(event->Node->RootSlot - matcher.RootSlots().data());
    walkedPatterns +=
        std::any_of(record.trees.begin(), record.trees.end(),
                    [&](const explain::TreeRecord& tree) { return tree.slot == slot; });
  }
  if (shown.size() != walkedPatterns) return "not every pattern of a walked tree is explained";
  for (const explain::PatternExplanation& pattern : shown) {
    std::uint32_t id = 0;
    for (const auto& [eventId, event] : matcher.EventRecords()) {
      if (event->UserData == pattern.line) id = eventId;
    }
    const auto ran = std::find_if(plain.begin(), plain.end(),
                                  [&](const Call& call) { return call.first == id; });
    const bool fires = pattern.reason == explain::Reason::Fires;
    const std::string which = "pattern line " + std::to_string(pattern.line) + ": ";
    if (fires != (ran != plain.end()))
      return which + "said to fire when its callback did not run, or not";
    if (fires) {
      // Callbacks are numbered from 1 in running order: the third plain call is at offset 2 and
      // must be named 3.
      if (pattern.callback != ran - plain.begin() + 1) return which + "named another callback";
      if (pattern.captures != ran->second) return which + "named other captures";
      continue;
    }
    // One past the last character is allowed, for a match that fails at the line's end; an empty
    // line allows only column 1.
    if (pattern.column < 1 || pattern.column > fed.size() + 1)
      return which + "caret outside the line";
    if (pattern.message.empty()) return which + "no reason given";
    // A laterColumn of 0 means no later occurrence is claimed.
    if (pattern.laterColumn != 0 && pattern.laterColumn <= pattern.foundColumn) {
      return which + "the later occurrence is not later";
    }
  }
  return "";
}
