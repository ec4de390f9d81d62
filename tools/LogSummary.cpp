// vizad-match --log's summary: counts kept while the log is fed, sorted once
// at the end. Tested by tests/tools/vizad_match_test.py (the --log cases).
#include "tools/LogSummary.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

// "1 line read" or "N lines read".
std::string Count(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// callbacksBefore_ is summed too, so the merged counts keep their balance for LineFed. Two settled
// summaries at 5/5 and 3/3 give 8/8; were it left at 5, the next fed line would count as one with
// a callback though none ran.
void LogSummary::Add(const LogSummary& other) {
  linesRead_ += other.linesRead_;
  linesWithCallback_ += other.linesWithCallback_;
  callbacks_ += other.callbacks_;
  callbacksBefore_ += other.callbacksBefore_;
  for (const auto& [line, count] : other.perPattern_) perPattern_[line] += count;
}

std::string LogSummary::Text(const std::string& patternsFile) const {
  std::string text = "vizad-match: " + Count(linesRead_, "line read", "lines read") + ", ";
  if (callbacks_ == 0) return text + "none with a callback\n";
  text += std::to_string(linesWithCallback_) + " with a callback, " +
          Count(callbacks_, "callback", "callbacks") + "\n";

  // The map runs by ascending pattern line, so the copy starts in file order, and the stable sort
  // keeps that order among equal counts.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> patterns(perPattern_.begin(),
                                                                perPattern_.end());
  // Most callbacks first; among equals, the pattern higher in the file.
  std::stable_sort(patterns.begin(), patterns.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  text += "vizad-match: callbacks per pattern, most frequent first:\n";
  // A 64-bit count has at most 20 digits; with two blanks and the ending NUL it takes 23 bytes.
  char count[32];
  std::uint64_t rest = 0;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    if (i >= kPatternsShown) {
      rest += patterns[i].second;
      continue;
    }
    std::snprintf(count, sizeof count, "%8llu  ",
                  static_cast<unsigned long long>(patterns[i].second));
    text += count + patternsFile + ":" + std::to_string(patterns[i].first) + "\n";
  }
  // Each entry was made by a count of at least 1, so a nonzero rest means more than kPatternsShown
  // patterns and the subtraction below cannot wrap: 13 patterns leave 3 others.
  if (rest != 0) {
    std::snprintf(count, sizeof count, "%8llu  ", static_cast<unsigned long long>(rest));
    const std::size_t others = patterns.size() - kPatternsShown;
    text += count +
            (others == 1 ? std::string("the other pattern")
                         : "the other " + std::to_string(others) + " patterns together") +
            "\n";
  }
  return text;
}
