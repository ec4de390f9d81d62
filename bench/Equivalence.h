// The check that runs before anything is timed: every engine must find the
// same events with the same captures on every line of the corpus as ours.
#pragma once

#include <string>
#include <vector>

#include "bench/Corpus.h"
#include "bench/EventSink.h"

// Feeds every line of `corpus` to `engine` and keeps every event.
template <typename Engine>
std::vector<FoundEvent> CollectEvents(Engine& engine, const Corpus& corpus) {
  std::vector<FoundEvent> events;
  EventSink sink;
  sink.Record = &events;
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    sink.Line = static_cast<std::uint32_t>(i);
    engine.Feed(corpus.Line(i), sink);
  }
  return events;
}

// Compares `theirs` with `ours`; with `anyOrder` the events of one line may
// come in any order. Prints a summary line, and for a difference the lines
// where the two differ (the first few in full). True when they agree.
bool SameEvents(const std::string& engine, const std::vector<FoundEvent>& ours,
                std::vector<FoundEvent> theirs, const Corpus& corpus, bool anyOrder);
