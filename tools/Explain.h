// The explanation of one fed line for `vizad-match --explain`: a WalkObserver
// that records what the real walk and the real evaluation report (every node
// tried, every candidate's verdict) and the callbacks that ran, then writes
// it out per pattern (the default), node by node (walk) or as one JSON
// object. It writes into strings and does no input or output, so that a web
// page can call it as the tool does. Tested by tests/tools/vizad_explain_test.py.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "matcher/Forest.h"
#include "matcher/Vizad.h"
#include "tools/ExplainRecord.h"

struct ExplainOptions {
  enum class Form {
    Patterns,  // per pattern, with a caret where it parts from the line
    Walk,      // node by node, each node labelled with its pattern lines
    Json,      // one JSON object a line, with both
  };
  Form form = Form::Patterns;
  bool color = false;             // text forms only: ANSI colours
  std::uint32_t onlyPattern = 0;  // --pattern K: only what concerns pattern line K; 0: all
  bool hideSkips = false;         // --hide-skips: "*" captures left out
};

// Records one line's walk. Call order: Begin, then FeedLine(line, *this)
// with Callback called from the line's callbacks, then Append; again for the
// next line. The matcher is borrowed for the explainer's life and its forest
// must not change meanwhile (the explainer keeps pointers to its nodes).
class LineExplainer final : public vizad::WalkObserver {
 public:
  LineExplainer(const vizad::Vizad& matcher, ExplainOptions options);

  // True when some event was registered with user data `patternLine`.
  bool HasPattern(std::uint32_t patternLine) const;

  // Starts the record of line `number`, whose fed text is `text`.
  void Begin(std::uint64_t number, std::string_view text);
  // A callback of the line ran with these arguments (in the order they ran).
  void Callback(std::uint32_t id, std::uint32_t user, const vizad::CaptureValue* values);
  // Writes the record: text lines, or one JSON object and "\n".
  void Append(std::string& out) const;
  // The record of the line, as Append reads it (valid until the next Begin).
  const explain::LineRecord& Record() const { return line_; }

  void BeginTree(unsigned slot, const vizad::PatternNode* head) override;
  void Step(const vizad::WalkStep& step) override;
  void Verdict(const vizad::CandidateVerdict& verdict) override;
  void EndTree(unsigned slot, int callbacksRun) override;

 private:
  const vizad::Vizad& matcher_;
  ExplainOptions options_;
  // For every node, the pattern lines whose path goes through it, ascending.
  std::unordered_map<const vizad::PatternNode*, std::vector<std::uint32_t>> served_;
  explain::LineRecord line_;    // the line being recorded
  bool lastStepShown_ = false;  // the Step before a Verdict was recorded
};
