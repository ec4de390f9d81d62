// EventSink: where every engine of the benchmarks delivers the events a line
// fires and their captures. While timing it only counts; for the equivalence
// check it keeps every event with copies of its captured texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One event that fired on one line of the corpus.
struct FoundEvent {
  std::uint32_t Line;                 // index of the line in the corpus
  std::uint32_t ID;                   // the pattern's ID, 1 for the first pattern
  std::vector<std::string> Captures;  // captured texts in the pattern's order
};

struct EventSink {
  std::uint64_t Events = 0;                   // events delivered
  std::uint64_t CaptureBytes = 0;             // bytes of all captured texts
  std::vector<FoundEvent>* Record = nullptr;  // when set, every event is kept
  std::uint32_t Line = 0;                     // the line being fed, for Record

  void Event(std::uint32_t id) {
    ++Events;
    if (Record != nullptr) Record->push_back(FoundEvent{Line, id, {}});
  }
  void Capture(const char* text, std::size_t length) {
    CaptureBytes += length;
    if (Record != nullptr) Record->back().Captures.emplace_back(text, length);
  }
};
