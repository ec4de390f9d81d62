// RE2 as a peer: one RE2::Set to detect, then the capturing expression of each
// pattern the set reports. Latin-1 mode, so that every byte is one character.
// Without case sensitivity RE2 then also folds the Latin-1 letters 0xC0-0xFE
// (0xE9 matches 0xC9), which our matcher does not; every benchmark pattern's
// literal text is ASCII and the bytes between texts match whatever they
// are, so this changes no result here.
#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/Engines.h"
#include "bench/PeerCompile.h"

struct Re2Engine::Compiled {
  RE2::Set set{Re2Latin1Options(false), RE2::UNANCHORED};
  std::vector<std::unique_ptr<RE2>> capture;
  std::vector<int> hits;
};

Re2Engine::Re2Engine(const std::vector<PeerPattern>& patterns)
    : patterns_(patterns), compiled_(std::make_unique<Compiled>()) {
  RE2::Set* set = &compiled_->set;
  std::vector<std::unique_ptr<RE2>>& capture = compiled_->capture;
  for (const PeerPattern& pattern : patterns_) {
    std::string error;
    if (set->Add(pattern.DetectExpression(), &error) < 0)
      FailRe2(error, pattern.DetectExpression());
    capture.push_back(std::make_unique<RE2>(pattern.CaptureExpression(), Re2Latin1Options(false)));
    if (!capture.back()->ok()) FailRe2(capture.back()->error(), pattern.CaptureExpression());
  }
  if (!set->Compile()) FailRe2("the set", "");
  compiled_->hits.reserve(patterns_.size());
}

Re2Engine::~Re2Engine() = default;

void Re2Engine::Detect(const char* line, EventSink& sink) {
  std::vector<int>& hits = compiled_->hits;
  if (!compiled_->set.Match(re2::StringPiece(line, std::strlen(line)), &hits)) return;
  std::sort(hits.begin(), hits.end());
  for (const int hit : hits) sink.Event(patterns_[static_cast<std::size_t>(hit)].ID);
}

void Re2Engine::Feed(const char* line, EventSink& sink) {
  const std::size_t length = std::strlen(line);
  const re2::StringPiece text(line, length);
  std::vector<int>& hits = compiled_->hits;
  if (!compiled_->set.Match(text, &hits)) return;
  std::sort(hits.begin(), hits.end());
  for (const int hit : hits) {
    const auto index = static_cast<std::size_t>(hit);
    const PeerPattern& pattern = patterns_[index];
    re2::StringPiece groups[2];
    const RE2::Anchor anchor = pattern.Anchored ? RE2::ANCHOR_BOTH : RE2::UNANCHORED;
    if (!compiled_->capture[index]->Match(text, 0, length, anchor, groups, 2)) continue;
    const auto begin = static_cast<std::size_t>(groups[0].data() - line);
    pattern.Deliver(line, length, begin, begin + groups[0].size(), groups[1].data(),
                    groups[1].size(), sink);
  }
}
