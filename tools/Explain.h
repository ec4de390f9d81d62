// The explanation of one fed line for `vizad-match --explain`: a WalkObserver
// that records what the real walk and the real evaluation report (every node
// tried, every candidate's verdict), then writes it out as indented text or as
// one JSON object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "matcher/Forest.h"
#include "matcher/Vizad.h"

struct ExplainOptions {
  bool json = false;   // one JSON object a line instead of text
  bool color = false;  // text only: ANSI colours for outcomes
  // Only these nodes are shown (borrowed; null: every node). The nodes must
  // stay in the matcher for as long as the explainer is used.
  const std::unordered_set<const vizad::PatternNode*>* onlyNodes = nullptr;
};

// Records one line's walk. Call order: Begin, then FeedLine(line, *this),
// then Append; again for the next line. Keeps no pointer into the matcher or
// the line past the call that hands it over, except the node set of
// ExplainOptions.
class LineExplainer final : public vizad::WalkObserver {
 public:
  explicit LineExplainer(ExplainOptions options) : options_(options) {}

  // Starts the record of line `number`, whose fed text is `text`.
  void Begin(std::uint64_t number, std::string_view text);
  // Writes the record: text lines, or one JSON object and "\n". In JSON,
  // `callbacksJson` (the callbacks that ran, as JSON objects joined by
  // commas) becomes the "callbacks" member; text mode ignores it.
  void Append(std::string& out, std::string_view callbacksJson) const;

  void BeginTree(unsigned slot, const vizad::PatternNode* head) override;
  void Step(const vizad::WalkStep& step) override;
  void Verdict(const vizad::CandidateVerdict& verdict) override;
  void EndTree(unsigned slot, int callbacksRun) override;

 private:
  // An event of a candidate node, as its callback would get it.
  struct EventRef {
    std::uint32_t id;    // the event's ID
    std::uint32_t user;  // its user data: the pattern's line number
  };
  // One node tried, copied out of the WalkStep (and its node).
  struct StepRecord {
    std::size_t level = 0;                                      // depth in the tree, 0 for a root
    bool capture = false;                                       // capture node, else literal
    std::string text;                                           // literal text or capture name
    std::size_t from = 0;                                       // offset the node was tried from
    vizad::StepOutcome outcome = vizad::StepOutcome::NotFound;  // how the try went
    std::size_t at = 0;            // Found / InPlaceEqual: where the text begins
    bool candidate = false;        // handed to the whole-line check
    bool endsPatterns = false;     // has events or no children: a candidate at the line end
    std::vector<EventRef> events;  // candidate: its events, in callback order
    bool judged = false;           // a verdict was reported
    vizad::Refusal reason = vizad::Refusal::None;  // the verdict
    std::string run;                               // refused on a literal text: that text
    std::size_t position = 0;                      // RunNotFound / FinalRunOverlaps: the position
    std::size_t pathLength = 0;                    // LengthDiffers: the path's texts' total length
    std::vector<std::pair<std::string, std::string>> captures;  // accepted: the pairs
  };
  // One tree walked.
  struct TreeRecord {
    unsigned slot;                  // its Roots slot
    bool empty;                     // the slot held no tree
    int callbacks = 0;              // callbacks its walk ran
    std::vector<StepRecord> steps;  // nodes tried (those shown), in walk order
  };

  void AppendText(std::string& out) const;
  void AppendJson(std::string& out, std::string_view callbacksJson) const;

  ExplainOptions options_;
  std::uint64_t number_ = 0;       // the line's number in its file
  std::string text_;               // the fed text
  std::vector<TreeRecord> trees_;  // the trees walked, in walk order
  bool lastStepShown_ = false;     // the Step before a Verdict was recorded
};
