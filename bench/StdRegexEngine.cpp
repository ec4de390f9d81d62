// std::regex as a peer: the ECMAScript grammar with icase, every pattern tried
// in turn; the anchored patterns with regex_match, the others searched.
#include <cstring>
#include <regex>

#include "bench/Engines.h"

// Holds the compiled expressions, one for each pattern at the same index, and a single match
// result that the searches share. Feed tries the patterns in order and turns each match into
// offsets for Deliver. The result points into the line, so it is read before the next pattern
// overwrites it.
struct StdRegexEngine::Compiled {
  std::vector<std::regex> expressions;
  std::cmatch match;
};

StdRegexEngine::StdRegexEngine(const std::vector<PeerPattern>& patterns)
    : patterns_(patterns), compiled_(std::make_unique<Compiled>()) {
  for (const PeerPattern& pattern : patterns_) {
    compiled_->expressions.emplace_back(pattern.CaptureExpression(), std::regex::ECMAScript |
                                                                         std::regex::icase |
                                                                         std::regex::optimize);
  }
}

// Defined here because destroying `compiled_` needs the full Compiled type.
StdRegexEngine::~StdRegexEngine() = default;

void StdRegexEngine::Feed(const char* line, EventSink& sink) {
  const std::size_t length = std::strlen(line);
  std::cmatch& match = compiled_->match;
  for (std::size_t i = 0; i < patterns_.size(); ++i) {
    const PeerPattern& pattern = patterns_[i];
    // The expression carries no anchors, so regex_match is what makes an anchored pattern cover
    // the whole line.
    const bool found =
        pattern.Anchored ? std::regex_match(line, line + length, match, compiled_->expressions[i])
                         : std::regex_search(line, line + length, match, compiled_->expressions[i]);
    if (!found) continue;
    const auto begin = static_cast<std::size_t>(match[0].first - line);
    const auto end = static_cast<std::size_t>(match[0].second - line);
    // A lone literal has no group 1, so it passes an empty range that Deliver ignores.
    const bool grouped = match.size() >= 2 && match[1].matched;
    pattern.Deliver(line, length, begin, end, grouped ? match[1].first : line,
                    grouped ? static_cast<std::size_t>(match[1].length()) : 0, sink);
  }
}
