// Hyperscan as a peer: one block-mode database of all patterns detects, and
// a capture pass with PCRE2-JIT runs on the patterns it reports.
#include <hs/hs.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/Engines.h"
#include "bench/PeerCompile.h"

HyperscanEngine::HyperscanEngine(const std::vector<PeerPattern>& patterns) : capture_(patterns) {
  std::vector<std::string> expressions;
  for (const PeerPattern& pattern : patterns) {
    // A pattern's position in the list is its key: a reported hit indexes both ids_ and capture_,
    // so all three must keep the same order.
    expressions.push_back(pattern.DetectExpression());
    ids_.push_back(pattern.ID);
  }
  // With HS_FLAG_SINGLEMATCH a pattern is reported at most once per scan, so hits_ holds no
  // duplicates and never outgrows its reserve.
  CompileHyperscan(expressions, HS_FLAG_CASELESS | HS_FLAG_DOTALL | HS_FLAG_SINGLEMATCH, &database_,
                   &scratch_);
  hits_.reserve(patterns.size());
}

HyperscanEngine::~HyperscanEngine() {
  hs_free_scratch(scratch_);
  hs_free_database(database_);
}

int HyperscanEngine::OnMatch(unsigned int id, unsigned long long, unsigned long long, unsigned int,
                             void* context) {
  static_cast<HyperscanEngine*>(context)->hits_.push_back(id);
  // Zero lets the scan go on to further patterns; any other value would end it.
  return 0;
}

std::size_t HyperscanEngine::Scan(const char* line) {
  const std::size_t length = std::strlen(line);
  hits_.clear();
  hs_scan(database_, line, static_cast<unsigned>(length), 0, scratch_, OnMatch, this);
  // Matches arrive as the scan meets them, not in list order: 4, 0, 2 becomes 0, 2, 4.
  std::sort(hits_.begin(), hits_.end());
  return length;
}

void HyperscanEngine::Feed(const char* line, EventSink& sink) {
  const std::size_t length = Scan(line);
  for (const unsigned hit : hits_) capture_.Capture(hit, line, length, sink);
}

void HyperscanEngine::Detect(const char* line, EventSink& sink) {
  Scan(line);
  // Hits are positions from 0, so they are turned into event IDs here.
  for (const unsigned hit : hits_) sink.Event(ids_[hit]);
}
