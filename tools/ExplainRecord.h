// What `vizad-match --explain` records of one fed line: every tree walked,
// every node tried with its outcome and the pattern lines it serves, every
// candidate's verdict, and the callbacks in the order they ran. Filled by
// LineExplainer (tools/Explain.h) from the matcher's WalkObserver reports;
// read by the writers of the walk (ExplainWalk.cpp), of the per-pattern
// explanation (PatternExplain.cpp) and of the JSON (ExplainJson.cpp). Tested
// by tests/tools/vizad_explain_test.py and tests/tools/PatternToolsTest.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "matcher/Forest.h"
#include "matcher/Vizad.h"

namespace explain {

using Pairs = std::vector<std::pair<std::string, std::string>>;  // captured name/value pairs

// An event of a candidate node, as its callback would get it.
struct EventRef {
  std::uint32_t id;    // the event's ID
  std::uint32_t user;  // its user data: the pattern's line number
};

// One node tried, copied out of the WalkStep (and its node).
struct StepRecord {
  const vizad::PatternNode* node = nullptr;  // borrowed: valid until the forest changes
  std::size_t level = 0;                     // depth in the tree, 0 for a root
  bool capture = false;                      // capture node, else literal
  std::string text;                          // literal text or capture name
  std::size_t from = 0;                      // 0-based offset the node was tried from
  vizad::StepOutcome outcome = vizad::StepOutcome::NotFound;  // how the try went
  std::size_t at = 0;                            // Found / InPlaceEqual: where the text begins
  bool candidate = false;                        // handed to the whole-line check
  bool endsPatterns = false;                     // has events or no children
  std::vector<EventRef> events;                  // candidate: its events, oldest first
  const std::vector<std::uint32_t>* patterns;    // the pattern lines it serves (borrowed)
  bool judged = false;                           // a verdict was reported
  vizad::Refusal reason = vizad::Refusal::None;  // the verdict
  std::string run;                               // refused on a literal text: that text
  std::size_t position = 0;    // RunNotFound / FinalRunOverlaps: where the capture began
  std::size_t pathLength = 0;  // LengthDiffers: the path's texts' total length
  Pairs captures;              // accepted: the pairs
};

// One tree walked.
struct TreeRecord {
  unsigned slot;                  // its Roots slot
  bool empty;                     // the slot held no tree
  int callbacks = 0;              // callbacks its walk ran
  std::vector<StepRecord> steps;  // nodes tried (those shown), in walk order
};

// One callback that ran for the line.
struct CallRecord {
  std::uint32_t id;    // the event's ID
  std::uint32_t user;  // the pattern's line number
  Pairs captures;      // what it was given
};

// The whole record of one line.
struct LineRecord {
  std::uint64_t number = 0;       // the line's number in its file
  std::string text;               // the fed text
  std::vector<TreeRecord> trees;  // the trees walked, in walk order
  std::vector<CallRecord> calls;  // the callbacks, in the order they ran
};

// How the explanation is written.
struct Style {
  bool color = false;             // ANSI colours (text forms only)
  std::uint32_t onlyPattern = 0;  // --pattern K: only what concerns line K; 0: everything
  bool hideSkips = false;         // "*" captures (skipped text) left out
};

// The 1-based number of the callback of event `id` in `line` (0: none ran).
int CallbackNumber(const LineRecord& line, std::uint32_t id);
// The callbacks shown under the style: all, or those of the one pattern.
std::vector<const CallRecord*> ShownCalls(const LineRecord& line, const Style& style);
// The callbacks the tree's walk ran, of the one pattern with --pattern.
int TreeCallbacks(const TreeRecord& tree, const Style& style);
// True when the tree is shown: always without --pattern, else when one of
// its nodes on that pattern's path was tried.
bool TreeShown(const TreeRecord& tree, const Style& style);

// The walk node by node as text (--explain=walk).
void AppendWalkText(std::string& out, const LineRecord& line, const Style& style);

// The first words of a line's explanation, both forms alike: 'line N
// "TEXT": K callbacks' (or "no callback"), no line break.
void AppendLineHeading(std::string& out, const LineRecord& line,
                       const std::vector<const CallRecord*>& calls, const Style& style);
// Appends ", NAME = VALUE; NAME = VALUE" for the captures, shown by the text
// rule; "*" captures (skips) dimmed with colour, or left out with hideSkips.
void AppendCaptureList(std::string& out, const Pairs& captures, const Style& style);
// A tree's name for people: "the tree of 'T' (slot 84)".
std::string TreeName(unsigned slot);
// "\x1b[..m" + text + reset when colour is on, else the text.
void Paint(std::string& out, bool color, const char* code, std::string_view text);

inline constexpr const char* kGreen = "\033[32m";
inline constexpr const char* kRed = "\033[31m";
inline constexpr const char* kYellow = "\033[33m";
inline constexpr const char* kBold = "\033[1m";
inline constexpr const char* kDim = "\033[2m";
inline constexpr const char* kReset = "\033[0m";

}  // namespace explain
