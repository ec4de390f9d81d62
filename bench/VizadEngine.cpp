// The benchmarks' driver of our matcher, and the floor every engine is
// measured against. (No Google Benchmark here: the shipped build's timer,
// bench/win32, links this file too.)
#include <cstring>
#include <vector>

#include "bench/Engines.h"
#include "matcher/Forest.h"
#include "matcher/TreeVisit.h"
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

VizadEngine::VizadEngine(const std::vector<std::string>& patterns, bool plain)
    : matcher_(std::make_unique<Vizad>('#')) {
  if (plain) matcher_->SetIndexPolicy(vizad::IndexPolicy::PlainWalkOnly());
  for (const std::string& pattern : patterns) matcher_->RegisterEvent(pattern.c_str(), Deliver, 0);
}

std::vector<std::uint32_t> VizadEngine::CallbackOrder() const {
  std::vector<std::uint32_t> order;
  for (unsigned s = 1; s <= 256; ++s) {  // every lettered tree, then slot 0
    // Each candidate's IDs, in walk order: preorder, a node and then its
    // children from the head on.
    struct EndNodes {
      std::vector<std::vector<std::uint32_t>> nodes;
      bool Pre(const vizad::PatternNode* node, std::size_t) {
        std::vector<std::uint32_t> ids;
        for (const vizad::EventLink* link = node->Events; link != nullptr; link = link->Next) {
          ids.insert(ids.begin(), link->Event->ID);
        }
        if (!ids.empty()) nodes.push_back(ids);
        return true;
      }
      void Post(const vizad::PatternNode*, std::size_t) {}
    };
    EndNodes endNodes;
    vizad::VisitTrees(matcher_->RootSlots()[s % 256], endNodes);
    const std::vector<std::vector<std::uint32_t>>& nodes = endNodes.nodes;
    for (auto ids = nodes.rbegin(); ids != nodes.rend(); ++ids) {
      order.insert(order.end(), ids->begin(), ids->end());
    }
  }
  return order;
}

VizadEngine::~VizadEngine() = default;

void VizadEngine::Feed(const char* line, EventSink& sink) {
  gFeeding = &sink;
  matcher_->FeedLine(line);
}

void FloorEngine::Feed(const char* line, EventSink& sink) {
  const std::size_t length = std::strlen(line);
  const void* found = std::memchr(line, '\n', length);  // no line holds one
  // The result is used, so neither pass can be left out.
  sink.CaptureBytes += length + (found != nullptr ? 1 : 0);
}
