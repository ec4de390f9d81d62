// vizad-match --log's summary of a replayed chat log, written to standard
// error at its end: lines read, lines with a callback, and the callbacks per
// pattern, the ten most frequent first. Tested by
// tests/tools/vizad_match_test.py (--log).
#pragma once

#include <cstdint>
#include <map>
#include <string>

class LogSummary {
 public:
  // A line was read from the log (fed or not).
  void LineRead() { ++linesRead_; }
  // A callback ran for the pattern on line `patternLine` of the patterns file.
  void Callback(std::uint32_t patternLine) {
    ++perPattern_[patternLine];
    ++callbacks_;
  }
  // The line read last has been fed: it counts as a line with a callback when
  // one ran since the line before.
  void LineFed() {
    if (callbacks_ != callbacksBefore_) ++linesWithCallback_;
    callbacksBefore_ = callbacks_;
  }

  // Adds the counts of `other` (another file's, or another thread's).
  void Add(const LogSummary& other);

  // The summary, each line ending in "\n" and beginning with "vizad-match: "
  // or blanks, the patterns named as PATTERNS_FILE:LINE:
  //   vizad-match: 400 lines read, 37 with a callback, 41 callbacks
  //   vizad-match: callbacks per pattern, most frequent first:
  //        20  triggers.txt:3
  // Beyond the ten most frequent, one line counts the callbacks of the rest:
  //        5  the other 3 patterns together
  std::string Text(const std::string& patternsFile) const;

  static constexpr std::size_t kPatternsShown = 10;  // most frequent patterns listed

 private:
  std::uint64_t linesRead_ = 0;                        // lines read from the log
  std::uint64_t linesWithCallback_ = 0;                // fed lines for which a callback ran
  std::uint64_t callbacks_ = 0;                        // callbacks run
  std::uint64_t callbacksBefore_ = 0;                  // callbacks_ when the line being fed began
  std::map<std::uint32_t, std::uint64_t> perPattern_;  // pattern line -> its callbacks
};
