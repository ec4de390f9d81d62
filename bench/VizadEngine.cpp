// The benchmarks' driver of our matcher, and the floor every engine is
// measured against.
#include <cstring>

#include "bench/Engines.h"
#include "benchmark/benchmark.h"
#include "matcher/Vizad.h"

namespace {

using vizad::CaptureValue;
using vizad::Vizad;

// The sink of the line being fed; the callback has no context word of its
// own for it.
EventSink* gFeeding = nullptr;

void Deliver(std::uint32_t id, std::uint32_t, CaptureValue* values) {
  gFeeding->Event(id);
  for (const CaptureValue* pair = values; pair != nullptr; pair = pair->Next) {
    gFeeding->Capture(pair->Value, std::strlen(pair->Value));
  }
}

}  // namespace

VizadEngine::VizadEngine(const std::vector<std::string>& patterns)
    : matcher_(std::make_unique<Vizad>('#')) {
  for (const std::string& pattern : patterns) matcher_->RegisterEvent(pattern.c_str(), Deliver, 0);
}

VizadEngine::~VizadEngine() = default;

void VizadEngine::Feed(const char* line, EventSink& sink) {
  gFeeding = &sink;
  matcher_->FeedLine(line);
}

void FloorEngine::Feed(const char* line, EventSink& sink) {
  const std::size_t length = std::strlen(line);
  const void* found = std::memchr(line, '\n', length);  // no line holds one
  benchmark::DoNotOptimize(found);
  sink.CaptureBytes += length;
}
