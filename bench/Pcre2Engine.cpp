// PCRE2 as a peer, every pattern compiled with the JIT and tried on its own:
// PCRE2 has no pattern sets.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/Engines.h"

// Keeps one compiled PCRE2 program and one match buffer for each pattern, at the pattern's own
// index, and runs them in turn over a line. Feed measures the line once and hands it to Capture,
// which reads the match offsets and has the pattern deliver its event, so events come out in
// pattern order. A match overwrites its buffer, so its offsets must be used before that pattern is
// tried again.
Pcre2Engine::Pcre2Engine(const std::vector<PeerPattern>& patterns) : patterns_(patterns) {
  for (const PeerPattern& pattern : patterns_) {
    const std::string expression = pattern.CaptureExpression();
    std::uint32_t options = PCRE2_CASELESS | PCRE2_DOTALL;
    // CaptureExpression writes no anchors, so these options tie the match to both ends of the
    // line.
    if (pattern.Anchored) options |= PCRE2_ANCHORED | PCRE2_ENDANCHORED;
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.c_str()),
                                     expression.size(), options, &error, &offset, nullptr);
    // Capture calls pcre2_jit_match, which needs JIT code, so a failed JIT compile ends the run
    // too.
    if (code == nullptr || pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) != 0) {
      std::fprintf(stderr, "vesk_bench: PCRE2 rejects \"%s\"\n", expression.c_str());
      std::exit(2);
    }
    code_.push_back(code);
    match_.push_back(pcre2_match_data_create_from_pattern(code, nullptr));
  }
}

Pcre2Engine::~Pcre2Engine() {
  for (pcre2_match_data* match : match_) pcre2_match_data_free(match);
  for (pcre2_code* code : code_) pcre2_code_free(code);
}

bool Pcre2Engine::Capture(std::size_t index, const char* line, std::size_t length,
                          EventSink& sink) {
  const int found = pcre2_jit_match(code_[index], reinterpret_cast<PCRE2_SPTR>(line), length, 0, 0,
                                    match_[index], nullptr);
  if (found <= 0) return false;
  const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(match_[index]);
  // The result is one above the highest group set: 1 for a lone literal, which has no group
  // offsets to read.
  const bool grouped = found >= 2;
  patterns_[index].Deliver(line, length, offsets[0], offsets[1], grouped ? line + offsets[2] : line,
                           grouped ? offsets[3] - offsets[2] : 0, sink);
  return true;
}

void Pcre2Engine::Feed(const char* line, EventSink& sink) {
  const std::size_t length = std::strlen(line);
  for (std::size_t i = 0; i < code_.size(); ++i) Capture(i, line, length, sink);
}
