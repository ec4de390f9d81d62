// The shared timing loop of the benchmarks and the registration helpers.
#pragma once

#include <memory>
#include <string>

#include "bench/Corpus.h"
#include "bench/EventSink.h"
#include "bench/WorkFigures.h"
#include "benchmark/benchmark.h"

// One iteration feeds one line, going round the corpus; so the time of an
// iteration is the time per line.
template <typename Engine>
void FeedLines(benchmark::State& state, Engine& engine, const Corpus& corpus) {
  EventSink sink;
  std::size_t line = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    engine.Feed(corpus.Line(line), sink);
    bytes += corpus.Length(line);
    if (++line == corpus.size()) line = 0;
  }
  benchmark::DoNotOptimize(sink.Events);
  benchmark::DoNotOptimize(sink.CaptureBytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// One untimed pass of `engine` over the whole corpus, so that every engine
// is timed warm: RE2 builds its DFA states and Hyperscan its scratch as the
// lines come, and our matcher its indexes on its first lines.
template <typename Engine>
void WarmUp(Engine& engine, const Corpus& corpus) {
  EventSink sink;
  for (std::size_t line = 0; line < corpus.size(); ++line) engine.Feed(corpus.Line(line), sink);
  benchmark::DoNotOptimize(sink.Events);
}

// Registers `name` to feed `corpus` to `engine` (warmed once, before its
// first timed run), or, when the engine failed the equivalence check, to
// report that instead of a time. `figures` (the work counters of the
// pattern set) go into the result as they are.
template <typename Engine>
benchmark::internal::Benchmark* RegisterFeed(const std::string& name, Engine& engine,
                                             const Corpus& corpus, bool same,
                                             const WorkFigures* figures = nullptr) {
  auto warmed = std::make_shared<bool>(false);
  return benchmark::RegisterBenchmark(
      name.c_str(), [&engine, &corpus, same, figures, warmed](benchmark::State& state) {
        if (!same) {
          state.SkipWithError("finds other events or captures than vizad; not timed");
          return;
        }
        if (!*warmed) {
          WarmUp(engine, corpus);
          *warmed = true;
        }
        FeedLines(state, engine, corpus);
        if (figures == nullptr) return;
        for (const auto& [counter, value] : figures->Counters) state.counters[counter] = value;
        state.SetLabel(figures->Methods);
      });
}

// Workload 3: the plug-in's OnIncomingChat with the stand-in host. `quiet`
// holds no recognised message, so no settings are written.
void RegisterIntakeBenchmarks(const Corpus& corpus, const Corpus& quiet);
