// shipped-bench: the matcher timed in process as the shipped build runs it.
// Built by the windows preset (mingw-w64 i686, the DLL's compiler and flags)
// and run under Wine, where CPU-bound code runs natively; built by the bench
// preset as well, so that the same program gives the native x86-64 figures
// beside them. It times workload 1 (the plug-in's three patterns on the
// licence-text corpus), workload 4 (triggers on the chat log) at 300 and
// 3,000 triggers and the shape mixes of workload 7 (tests/support's
// ShapeGrammar) at 300 and 3,000 patterns, the tuned draw and one held-out
// draw, for the default policy, the plain walk and the index forced on
// every tree, and the floor (strlen and memchr over the same lines). Each timing is one untimed
// pass over the lines, then the best of several timed passes, read with QueryPerformanceCounter on
// Windows and the steady clock elsewhere; the figures go to standard output as a table.
//
//   shipped-bench [LINES [PASSES]]      (defaults 200000 and 5)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/Corpus.h"
#include "bench/Engines.h"
#include "bench/ScalePatterns.h"
#include "bench/TriggerWorkload.h"
#include "bench/WorkloadSeeds.h"
#include "matcher/Vizad.h"
#include "matcher/literal/FindNoCase.h"
#include "tests/support/ShapeGrammar.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <chrono>
#endif

namespace {

// Seconds on a monotonic clock.
double Now() {
#if defined(_WIN32)
  LARGE_INTEGER ticks;
  LARGE_INTEGER perSecond;
  QueryPerformanceCounter(&ticks);
  QueryPerformanceFrequency(&perSecond);
  return static_cast<double>(ticks.QuadPart) / static_cast<double>(perSecond.QuadPart);
#else
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
#endif
}

// The best time of `passes` passes of `engine` over `corpus`, in nanoseconds
// a line, after one untimed pass.
template <typename Engine>
double BestNsPerLine(Engine& engine, const Corpus& corpus, int passes) {
  EventSink sink;
  for (std::size_t line = 0; line < corpus.size(); ++line) engine.Feed(corpus.Line(line), sink);
  double best = 1e300;
  for (int pass = 0; pass < passes; ++pass) {
    const double start = Now();
    for (std::size_t line = 0; line < corpus.size(); ++line) engine.Feed(corpus.Line(line), sink);
    best = std::min(best, Now() - start);
  }
  // The events are read, so the passes cannot be left out.
  if (sink.Events == ~std::uint64_t{0}) std::printf("?");
  return best * 1e9 / static_cast<double>(corpus.size());
}

void Row(const char* workload, const char* engine, double ns) {
  std::printf("%-28s %-20s %9.1f\n", workload, engine, ns);
}

// The default policy, the plain walk and the index forced on every tree, of
// `patterns` on `corpus`: whether the default's choices, made by a cost
// model, still beat both forced methods on this build.
void TimeSet(const char* workload, const std::vector<std::string>& patterns, const Corpus& corpus,
             int passes) {
  VizadEngine byDefault(patterns);
  VizadEngine plain(patterns, true);
  VizadEngine indexed(patterns);
  indexed.Matcher().SetIndexPolicy(vizad::IndexPolicy::IndexAlways());
  // Interleaved, so that a change in the machine's load falls on all three.
  double ours = 1e300;
  double walked = 1e300;
  double forced = 1e300;
  for (int round = 0; round < 2; ++round) {
    ours = std::min(ours, BestNsPerLine(byDefault, corpus, passes));
    walked = std::min(walked, BestNsPerLine(plain, corpus, passes));
    forced = std::min(forced, BestNsPerLine(indexed, corpus, passes));
  }
  Row(workload, "vizad", ours);
  Row(workload, "vizad, plain walk", walked);
  Row(workload, "vizad, index forced", forced);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t lines = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200000;
  const int passes = argc > 2 ? std::atoi(argv[2]) : 5;
  if (lines == 0 || passes <= 0) {
    std::fprintf(stderr, "usage: shipped-bench [LINES [PASSES]]\n");
    return 2;
  }
  std::printf("pointer size %zu bits, vector search width %d bytes, %zu lines, best of %d\n",
              8 * sizeof(void*), vizad::VectorSearchWidth(), lines, passes);
  std::printf("%-28s %-20s %9s\n", "workload", "engine", "ns/line");

  const Corpus corpus = Corpus::Make(lines, kCorpusSeed);
  FloorEngine floor;
  Row("plugin", "floor", BestNsPerLine(floor, corpus, passes));
  TimeSet("plugin", std::vector<std::string>(kPluginPatterns, kPluginPatterns + 3), corpus, passes);

  const Corpus chat = TriggerCorpus(lines, kTriggerCorpusSeed);
  for (const std::size_t count : {300, 3000}) {
    std::vector<std::string> patterns;
    for (const Trigger& trigger : Triggers(count, kTriggerSeed))
      patterns.push_back(trigger.Pattern);
    const std::string workload = "triggers/" + std::to_string(count);
    TimeSet(workload.c_str(), patterns, chat, passes);
  }

  // The mixes, each with lines of its own, a tenth of LINES as vesk_bench's
  // workload 7 takes a tenth of its corpus; draw 0 is the tuned one, draw 1
  // held out.
  const ShapeMix mixes[] = {ShapeMix::CaptureFirst, ShapeMix::Channel, ShapeMix::Tiny,
                            ShapeMix::Busy};
  for (const ShapeMix mix : mixes) {
    for (const std::uint64_t draw : {0, 1}) {
      for (const std::size_t size : {300, 3000}) {
        const SweepSet drawn = DrawMixSet(mix, size, std::max<std::size_t>(lines / 10, 1000), draw);
        std::vector<std::string> patterns;
        for (const ShapePattern& pattern : drawn.Patterns) patterns.push_back(pattern.Text);
        Corpus mixLines;
        for (const std::string& line : drawn.Lines) mixLines.Add(line);
        char workload[64];
        if (draw == 0) {
          std::snprintf(workload, sizeof workload, "%s/%zu", ShapeMixName(mix), size);
        } else {
          std::snprintf(workload, sizeof workload, "%s_heldout%u/%zu", ShapeMixName(mix),
                        static_cast<unsigned>(draw), size);
        }
        TimeSet(workload, patterns, mixLines, passes);
      }
    }
  }
  return 0;
}
