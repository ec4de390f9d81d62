// Hyperscan as a peer: one block-mode database of all patterns detects, and
// a capture pass with PCRE2-JIT runs on the patterns it reports.
#include <hs/hs.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/Engines.h"

HyperscanEngine::HyperscanEngine(const std::vector<PeerPattern>& patterns) : capture_(patterns) {
  std::vector<std::string> expressions;
  for (const PeerPattern& pattern : patterns) expressions.push_back(pattern.DetectExpression());
  std::vector<const char*> texts;
  std::vector<unsigned> flags;
  std::vector<unsigned> ids;
  for (std::size_t i = 0; i < expressions.size(); ++i) {
    texts.push_back(expressions[i].c_str());
    flags.push_back(HS_FLAG_CASELESS | HS_FLAG_DOTALL | HS_FLAG_SINGLEMATCH);
    ids.push_back(static_cast<unsigned>(i));
  }
  hs_compile_error_t* error = nullptr;
  if (hs_compile_multi(texts.data(), flags.data(), ids.data(), static_cast<unsigned>(texts.size()),
                       HS_MODE_BLOCK, nullptr, &database_, &error) != HS_SUCCESS) {
    std::fprintf(stderr, "vesk_bench: Hyperscan rejects pattern %d: %s\n", error->expression,
                 error->message);
    std::exit(2);
  }
  if (hs_alloc_scratch(database_, &scratch_) != HS_SUCCESS) {
    std::fprintf(stderr, "vesk_bench: no Hyperscan scratch space\n");
    std::exit(2);
  }
  hits_.reserve(patterns.size());
}

HyperscanEngine::~HyperscanEngine() {
  hs_free_scratch(scratch_);
  hs_free_database(database_);
}

int HyperscanEngine::OnMatch(unsigned int id, unsigned long long, unsigned long long, unsigned int,
                             void* context) {
  static_cast<HyperscanEngine*>(context)->hits_.push_back(id);
  return 0;
}

void HyperscanEngine::Feed(const char* line, EventSink& sink) {
  const std::size_t length = std::strlen(line);
  hits_.clear();
  hs_scan(database_, line, static_cast<unsigned>(length), 0, scratch_, OnMatch, this);
  if (hits_.empty()) return;
  std::sort(hits_.begin(), hits_.end());
  for (const unsigned hit : hits_) capture_.Capture(hit, line, length, sink);
}
