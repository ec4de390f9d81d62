// Writes the record of one line's walk, as text for people or JSON for tools.
//
// Text, for "Time of Death is #2#." and the line 'Time of Death is 10.30.':
//
//   line 1 "Time of Death is 10.30.": no callback
//     slot 84 'T'
//       literal "Time of Death is " from 0: found at 0
//         capture "2" from 17: passed through
//           literal "." from 17: found at 19, not at the line end, so no candidate
//     slot 0: empty
//
// The "." is taken at its first occurrence, in '10.', and never retried. A
// candidate is followed by the verdict of its whole-line check, one line for
// each of its events:
//
//           literal "." from 17: found at 22, ends the line: candidate
//             event 1 (pattern line 1): accepted, "2" = "10:30"
//
// Texts are written as JSON strings (quoted, control bytes escaped), so that
// blanks show and no byte of a line reaches the terminal raw.
#include "tools/Explain.h"

#include <cassert>
#include <string>

#include "tools/JsonText.h"

namespace {

using vizad::Refusal;
using vizad::StepOutcome;

constexpr const char* kGreen = "\033[32m";
constexpr const char* kRed = "\033[31m";
constexpr const char* kYellow = "\033[33m";
constexpr const char* kBold = "\033[1m";
constexpr const char* kReset = "\033[0m";

void AppendNumber(std::string& out, std::uint64_t value) { out += std::to_string(value); }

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

// A slot as text: its number and, for a printable byte, the character.
void AppendSlot(std::string& out, unsigned slot) {
  out += "slot ";
  AppendNumber(out, slot);
  if (slot > 32 && slot < 127) {
    out += " '";
    out += static_cast<char>(slot);
    out += '\'';
  }
}

}  // namespace

void LineExplainer::Begin(std::uint64_t number, std::string_view text) {
  number_ = number;
  text_.assign(text);
  trees_.clear();
  lastStepShown_ = false;
}

void LineExplainer::BeginTree(unsigned slot, const vizad::PatternNode* head) {
  trees_.push_back(TreeRecord{slot, head == nullptr, 0, {}});
}

void LineExplainer::Step(const vizad::WalkStep& step) {
  assert(!trees_.empty());
  lastStepShown_ = options_.onlyNodes == nullptr || options_.onlyNodes->contains(step.Node);
  if (!lastStepShown_) return;
  const vizad::PatternNode* node = step.Node;
  StepRecord record;
  record.level = step.Level;
  record.capture = node->Type == vizad::NodeType::Capture;
  record.text = node->Text;
  record.from = step.From;
  record.outcome = step.Outcome;
  record.at = step.FoundAt;
  record.candidate = step.Candidate;
  record.endsPatterns = node->Events != nullptr || node->FirstChild == nullptr;
  if (step.Candidate) {
    // The node's Events list is newest first; its callbacks run oldest first.
    std::vector<EventRef> events;
    for (const vizad::EventLink* link = node->Events; link != nullptr; link = link->Next) {
      events.push_back(EventRef{link->Event->ID, link->Event->UserData});
    }
    record.events.assign(events.rbegin(), events.rend());
  }
  trees_.back().steps.push_back(std::move(record));
}

void LineExplainer::Verdict(const vizad::CandidateVerdict& verdict) {
  if (!lastStepShown_) return;
  assert(!trees_.empty() && !trees_.back().steps.empty());
  StepRecord& record = trees_.back().steps.back();
  assert(record.candidate && !record.judged);
  record.judged = true;
  record.reason = verdict.Reason;
  if (verdict.Run != nullptr) record.run = verdict.Run;
  record.position = verdict.Position;
  if (verdict.Reason == Refusal::LengthDiffers) {
    for (const vizad::PatternNode* node = verdict.Node; node != nullptr; node = node->Parent) {
      record.pathLength += node->Length;
    }
  }
  for (const vizad::CaptureValue* pair = verdict.Captures; pair != nullptr; pair = pair->Next) {
    record.captures.emplace_back(pair->Name, pair->Value);
  }
}

void LineExplainer::EndTree(unsigned slot, int callbacksRun) {
  assert(!trees_.empty() && trees_.back().slot == slot);
  (void)slot;
  trees_.back().callbacks = callbacksRun;
}

void LineExplainer::Append(std::string& out, std::string_view callbacksJson) const {
  if (options_.json) {
    AppendJson(out, callbacksJson);
  } else {
    AppendText(out);
  }
}

void LineExplainer::AppendText(std::string& out) const {
  const bool color = options_.color;
  auto paint = [&](const char* code, std::string_view text) {
    if (color) out += code;
    out += text;
    if (color) out += kReset;
  };
  int callbacks = 0;
  for (const TreeRecord& tree : trees_) callbacks += tree.callbacks;

  out += "line ";
  AppendNumber(out, number_);
  out += ' ';
  AppendJsonString(out, text_);
  out += ": ";
  if (callbacks == 0) {
    paint(kRed, "no callback");
  } else {
    paint(kGreen, std::to_string(callbacks) + (callbacks == 1 ? " callback" : " callbacks"));
  }
  out += '\n';
  if (trees_.empty()) out += "  an empty line walks no tree\n";

  for (const TreeRecord& tree : trees_) {
    out += "  ";
    AppendSlot(out, tree.slot);
    if (tree.empty) out += ": empty";
    if (tree.callbacks > 0) {
      out += ": ";
      AppendNumber(out, static_cast<std::uint64_t>(tree.callbacks));
      out += tree.callbacks == 1 ? " callback" : " callbacks";
    }
    out += '\n';
    for (const StepRecord& step : tree.steps) {
      const std::string indent(4 + 2 * step.level, ' ');
      out += indent;
      out += step.capture ? "capture " : "literal ";
      AppendJsonString(out, step.text);
      out += " from ";
      AppendNumber(out, step.from);
      out += ": ";
      switch (step.outcome) {
        case StepOutcome::Found:
          paint(kGreen, "found at " + std::to_string(step.at));
          if (step.candidate) {
            out += ", ends the line";
          } else if (step.endsPatterns) {
            out += ", not at the line end, so no candidate";
          }
          break;
        case StepOutcome::NotFound:
          paint(kRed, "not found");
          out += ", its subtree is skipped";
          break;
        case StepOutcome::TooLong:
          paint(kRed, "too long");
          out += " for the " + std::to_string(text_.size() - step.from) +
                 " bytes left, its subtree is skipped";
          break;
        case StepOutcome::InPlaceEqual:
          paint(kGreen, "equal");
          out += " to the rest of the line, compared in place";
          break;
        case StepOutcome::InPlaceDiffers:
          paint(kRed, "differs");
          out += " from the rest of the line, compared in place; its subtree is skipped";
          break;
        case StepOutcome::CapturePassed:
          paint(kGreen, "passed through");
          break;
      }
      if (step.candidate) {
        out += ": ";
        paint(kYellow, "candidate");
      }
      out += '\n';
      if (!step.candidate) continue;

      std::string verdict;
      switch (step.reason) {
        case Refusal::None:
          break;
        case Refusal::LengthDiffers:
          verdict = "the line is " + std::to_string(text_.size()) +
                    " bytes long, the path's texts " + std::to_string(step.pathLength) +
                    ": there is text before, between or after them";
          break;
        case Refusal::FirstRunNotAtStart:
          verdict = "the line does not begin with ";
          AppendJsonString(verdict, step.run);
          break;
        case Refusal::RunNotFound:
          AppendJsonString(verdict, step.run);
          verdict += " is not found from " + std::to_string(step.position) +
                     ", where the capture before it begins";
          break;
        case Refusal::FinalRunNotAtEnd:
          verdict = "the line does not end with ";
          AppendJsonString(verdict, step.run);
          break;
        case Refusal::FinalRunOverlaps:
          verdict = "the line ends with ";
          AppendJsonString(verdict, step.run);
          verdict += ", but that text begins before " + std::to_string(step.position) +
                     ", where the last capture begins (the capture would be shorter than empty)";
          break;
      }
      std::string captures;
      for (const auto& [name, value] : step.captures) {
        captures += captures.empty() ? ", " : "; ";
        AppendJsonString(captures, name);
        captures += " = ";
        AppendJsonString(captures, value);
      }
      const std::string more(2, ' ');
      if (!step.judged) {
        out += indent + more + "no verdict reported\n";
        continue;
      }
      if (step.events.empty()) {
        out += indent + more + "no event ends here; the check ";
        if (step.reason == Refusal::None) {
          out += "passes" + captures + '\n';
        } else {
          out += "fails: " + verdict + '\n';
        }
        continue;
      }
      for (const EventRef& event : step.events) {
        out += indent + more + "event " + std::to_string(event.id) + " (pattern line " +
               std::to_string(event.user) + "): ";
        if (step.reason == Refusal::None) {
          if (color) out += kBold;
          paint(kGreen, "accepted");
          out += captures;
        } else {
          paint(kRed, "refused");
          out += ": " + verdict;
        }
        out += '\n';
      }
    }
  }
}

void LineExplainer::AppendJson(std::string& out, std::string_view callbacksJson) const {
  out += "{\"line\":";
  AppendNumber(out, number_);
  out += ",\"text\":";
  AppendJsonString(out, text_);
  out += ",\"callbacks\":[";
  out += callbacksJson;
  out += "],\"trees\":[";
  for (const TreeRecord& tree : trees_) {
    if (&tree != &trees_.front()) out += ',';
    out += "{\"slot\":";
    AppendNumber(out, tree.slot);
    out += tree.empty ? ",\"empty\":true" : ",\"empty\":false";
    out += ",\"callbacks\":";
    AppendNumber(out, static_cast<std::uint64_t>(tree.callbacks));
    out += ",\"steps\":[";
    for (const StepRecord& step : tree.steps) {
      if (&step != &tree.steps.front()) out += ',';
      out += "{\"level\":";
      AppendNumber(out, step.level);
      out += step.capture ? ",\"type\":\"capture\"" : ",\"type\":\"literal\"";
      out += ",\"text\":";
      AppendJsonString(out, step.text);
      out += ",\"from\":";
      AppendNumber(out, step.from);
      out += ",\"outcome\":\"";
      out += OutcomeName(step.outcome);
      out += '"';
      if (step.outcome == StepOutcome::Found || step.outcome == StepOutcome::InPlaceEqual) {
        out += ",\"at\":";
        AppendNumber(out, step.at);
      }
      out += step.candidate ? ",\"candidate\":true" : ",\"candidate\":false";
      if (step.candidate) {
        out += ",\"events\":[";
        for (const EventRef& event : step.events) {
          if (&event != &step.events.front()) out += ',';
          out += "{\"id\":" + std::to_string(event.id) + ",\"user\":" + std::to_string(event.user) +
                 '}';
        }
        out += "],\"verdict\":{\"accepted\":";
        out += step.judged && step.reason == Refusal::None ? "true" : "false";
        if (step.judged && step.reason == Refusal::None) {
          out += ",\"captures\":[";
          for (const auto& [name, value] : step.captures) {
            if (&name != &step.captures.front().first) out += ',';
            out += '[';
            AppendJsonString(out, name);
            out += ',';
            AppendJsonString(out, value);
            out += ']';
          }
          out += ']';
        } else {
          out += ",\"reason\":\"";
          out += step.judged ? RefusalName(step.reason) : "not_reported";
          out += '"';
          if (!step.run.empty()) {
            out += ",\"run\":";
            AppendJsonString(out, step.run);
          }
          if (step.reason == Refusal::RunNotFound || step.reason == Refusal::FinalRunOverlaps) {
            out += ",\"position\":";
            AppendNumber(out, step.position);
          }
          if (step.reason == Refusal::LengthDiffers) {
            out += ",\"path_length\":";
            AppendNumber(out, step.pathLength);
          }
        }
        out += '}';
      }
      out += '}';
    }
    out += "]}";
  }
  out += "]}\n";
}
