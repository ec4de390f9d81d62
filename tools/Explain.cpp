// The recorder of `vizad-match --explain` (a WalkObserver) and the helpers
// that the writers of its three forms share: which callbacks and trees are
// shown, a callback's number, a tree's name, colour. Tested by
// tests/tools/vizad_explain_test.py, tests/tools/PatternToolsTest.cpp and
// fuzz/ExplainFuzzer.cpp.
#include "tools/Explain.h"

#include <algorithm>

#include "matcher/Check.h"
#include "tools/ExplainJson.h"
#include "tools/JsonText.h"
#include "tools/PatternExplain.h"
#include "tools/ShowText.h"

namespace explain {

// Records what the matcher reports while it walks one line, and supplies the small helpers that
// the output forms share. Begin clears the record; BeginTree then opens a tree, Step adds a node
// to it, Verdict completes the step just added and EndTree stores the callback count, while
// Callback collects the captures in a separate list. Step and Verdict share lastStepShown_, so a
// verdict must directly follow its own step. Append reads the finished record and hands it to the
// writer of the chosen form.
int CallbackNumber(const LineRecord& line, std::uint32_t id) {
  for (std::size_t i = 0; i < line.calls.size(); ++i) {
    // Numbers count from 1 in the order the callbacks ran, which leaves 0 free for an id that is
    // not among them.
    if (line.calls[i].id == id) return static_cast<int>(i + 1);
  }
  return 0;
}

// The pointers refer into line.calls, so they hold only until the record is cleared or takes
// another call.
std::vector<const CallRecord*> ShownCalls(const LineRecord& line, const Style& style) {
  std::vector<const CallRecord*> shown;
  for (const CallRecord& call : line.calls) {
    if (style.onlyPattern == 0 || call.user == style.onlyPattern) shown.push_back(&call);
  }
  return shown;
}

// Under a pattern filter the stored total may include other patterns' callbacks, so the events of
// accepted candidates are counted again by user data. An accepted node with events for patterns 3
// and 5 adds 1 when the filter is 5.
int TreeCallbacks(const TreeRecord& tree, const Style& style) {
  if (style.onlyPattern == 0) return tree.callbacks;
  int callbacks = 0;
  for (const StepRecord& step : tree.steps) {
    if (!step.judged || step.reason != vizad::Refusal::None) continue;
    for (const EventRef& event : step.events) callbacks += event.user == style.onlyPattern;
  }
  return callbacks;
}

// A filtered tree without steps had no tried node on the chosen pattern's path, so it is dropped;
// without a filter even an empty tree is shown.
bool TreeShown(const TreeRecord& tree, const Style& style) {
  return style.onlyPattern == 0 || !tree.steps.empty();
}

void AppendCaptureList(std::string& out, const Pairs& captures, const Style& style) {
  bool first = true;
  for (const auto& [name, value] : captures) {
    const bool skip = name == "*";
    if (skip && style.hideSkips) continue;
    // The first pair gets a comma too, because the list continues text already in `out`; later
    // pairs are set apart by semicolons.
    out += first ? ", " : "; ";
    first = false;
    if (skip && style.color) out += kDim;
    AppendShownQuoted(out, name);
    out += " = ";
    AppendShownQuoted(out, value);
    if (skip && style.color) out += kReset;
  }
}

void AppendLineHeading(std::string& out, const LineRecord& line,
                       const std::vector<const CallRecord*>& calls, const Style& style) {
  out += "line ";
  AppendNumber(out, line.number);
  out += ' ';
  AppendShownQuoted(out, line.text);
  out += ": ";
  if (calls.empty()) {
    Paint(out, style.color, kRed, "no callback");
  } else {
    Paint(out, style.color, kGreen,
          std::to_string(calls.size()) + (calls.size() == 1 ? " callback" : " callbacks"));
  }
}

std::string TreeName(unsigned slot) {
  if (slot == 0) return "the tree of the patterns that begin with a capture (slot 0)";
  std::string name = "the tree of ";
  // Only printable ASCII above the space is shown as a character: slot 65 gives "A" in quotes,
  // slot 32 gives byte 32.
  if (slot > 32 && slot < 127) {
    name += '"';
    if (slot == '"' || slot == '\\') name += '\\';
    name += static_cast<char>(slot);
    name += '"';
  } else {
    name += "byte " + std::to_string(slot);
  }
  return name + " (slot " + std::to_string(slot) + ")";
}

void Paint(std::string& out, bool color, const char* code, std::string_view text) {
  if (color) out += code;
  out += text;
  if (color) out += kReset;
}

}  // namespace explain

LineExplainer::LineExplainer(const vizad::Vizad& matcher, ExplainOptions options)
    : matcher_(matcher), options_(options) {
  for (const auto& [id, record] : matcher.EventRecords()) {
    // Climbing from an event's node to the root files its pattern line under every node on the
    // path, so a node shared by several patterns collects all their lines.
    for (const vizad::PatternNode* node = record->Node; node != nullptr; node = node->Parent) {
      std::vector<std::uint32_t>& lines = served_[node];
      // This drops only repeats that follow each other; the sort and unique below remove the rest,
      // so 7, 4, 7 ends as 4, 7. Step's binary search depends on that order.
      if (lines.empty() || lines.back() != record->UserData) lines.push_back(record->UserData);
    }
  }
  for (auto& [node, lines] : served_) {
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  }
}

bool LineExplainer::HasPattern(std::uint32_t patternLine) const {
  return std::any_of(matcher_.EventRecords().begin(), matcher_.EventRecords().end(),
                     [&](const auto& entry) { return entry.second->UserData == patternLine; });
}

void LineExplainer::Begin(std::uint64_t number, std::string_view text) {
  line_.number = number;
  line_.text.assign(text);
  line_.trees.clear();
  line_.calls.clear();
  lastStepShown_ = false;
}

void LineExplainer::Callback(std::uint32_t id, std::uint32_t user,
                             const vizad::CaptureValue* values) {
  explain::CallRecord call{id, user, {}};
  for (const vizad::CaptureValue* pair = values; pair != nullptr; pair = pair->Next) {
    call.captures.emplace_back(pair->Name, pair->Value);
  }
  line_.calls.push_back(std::move(call));
}

void LineExplainer::BeginTree(unsigned slot, const vizad::PatternNode* head) {
  line_.trees.push_back(explain::TreeRecord{slot, head == nullptr, 0, {}});
}

void LineExplainer::Step(const vizad::WalkStep& step) {
  VIZAD_DCHECK(!line_.trees.empty());
  const vizad::PatternNode* node = step.Node;
  // References to unordered_map elements survive a rehash, so the pointer kept in record.patterns
  // stays good even when a later lookup adds a node.
  const std::vector<std::uint32_t>& served = served_[node];
  lastStepShown_ = options_.onlyPattern == 0 ||
                   std::binary_search(served.begin(), served.end(), options_.onlyPattern);
  if (!lastStepShown_) return;
  explain::StepRecord record;
  record.node = node;
  record.level = step.Level;
  record.capture = node->Type == vizad::NodeType::Capture;
  record.text = node->Text;
  record.from = step.From;
  record.outcome = step.Outcome;
  record.at = step.FoundAt;
  record.candidate = step.Candidate;
  record.endsPatterns = node->Events != nullptr || node->FirstChild == nullptr;
  record.patterns = &served;
  if (step.Candidate) {
    // The node's Events list is newest first; its callbacks run oldest first.
    for (const vizad::EventLink* link = node->Events; link != nullptr; link = link->Next) {
      record.events.insert(record.events.begin(),
                           explain::EventRef{link->Event->ID, link->Event->UserData});
    }
  }
  line_.trees.back().steps.push_back(std::move(record));
}

void LineExplainer::Verdict(const vizad::CandidateVerdict& verdict) {
  // A step that the filter dropped has no record, and storing its verdict would overwrite the last
  // step that was kept.
  if (!lastStepShown_) return;
  VIZAD_DCHECK(!line_.trees.empty() && !line_.trees.back().steps.empty());
  explain::StepRecord& record = line_.trees.back().steps.back();
  VIZAD_DCHECK(record.candidate && !record.judged);
  record.judged = true;
  record.reason = verdict.Reason;
  // The run stays empty when the verdict names none, which the JSON writer tests before it writes
  // "run".
  if (verdict.Run != nullptr) record.run = verdict.Run;
  record.position = verdict.Position;
  if (verdict.Reason == vizad::Refusal::LengthDiffers) {
    // The path's length is summed from the refused node up to the root: nodes of length 5, 1 and 4
    // give 10.
    for (const vizad::PatternNode* node = verdict.Node; node != nullptr; node = node->Parent) {
      record.pathLength += node->Length;
    }
  }
  for (const vizad::CaptureValue* pair = verdict.Captures; pair != nullptr; pair = pair->Next) {
    record.captures.emplace_back(pair->Name, pair->Value);
  }
}

void LineExplainer::EndTree(unsigned slot, int callbacksRun) {
  VIZAD_DCHECK(!line_.trees.empty() && line_.trees.back().slot == slot);
  (void)slot;
  line_.trees.back().callbacks = callbacksRun;
}

void LineExplainer::Append(std::string& out) const {
  const explain::Style style{options_.color, options_.onlyPattern, options_.hideSkips};
  // The Patterns and Json forms work out their explanations here from the finished record, so
  // Append belongs after the walk; Walk needs only the recorded steps.
  switch (options_.form) {
    case ExplainOptions::Form::Patterns:
      explain::AppendPatternsText(out, line_, explain::ExplainPatterns(matcher_, line_, style),
                                  style);
      break;
    case ExplainOptions::Form::Walk:
      explain::AppendWalkText(out, line_, style);
      break;
    case ExplainOptions::Form::Json:
      explain::AppendLineJson(out, line_, explain::ExplainPatterns(matcher_, line_, style), style);
      break;
  }
}
