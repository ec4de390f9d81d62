// vesk_bench: builds the corpora, checks that every engine finds exactly what
// our matcher finds, then times workload 1 (the plug-in's three patterns),
// workload 2 (10 to 10,000 patterns, a rejection test), workload 3 (the chat
// intake) and workload 4 (100 to 3,000 triggers on a generated chat log).
// Workloads 2 and 4 are checked in callback order, against the plain walk
// too, and print the work a line costs (nodes tried by the plain walk, end
// nodes the index considers, index memory against the trees', build time).
//
// Own flags, besides Google Benchmark's:
//   --corpus_lines=N   lines in the corpus (default 200000)
//   --scale_max=N      largest pattern count of workload 2 (default 10000)
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/Benchmarks.h"
#include "bench/Engines.h"
#include "bench/Equivalence.h"
#include "bench/ScalePatterns.h"
#include "bench/TriggerWorkload.h"
#include "matcher/search/FindNoCase.h"
#include "matcher/TreeVisit.h"
#include "matcher/Forest.h"
#include "matcher/Vizad.h"

namespace {

using vizad::CaptureValue;
using vizad::FindNoCaseIn;
using vizad::FindNoCaseScalarIn;
using vizad::PatternNode;
using vizad::Vizad;

constexpr std::uint64_t kCorpusSeed = 0x5645534B;  // "VESK"
constexpr std::uint64_t kScaleSeed = 20261222;
constexpr std::uint64_t kTriggerCorpusSeed = 0x434841;  // "CHA"
constexpr std::uint64_t kTriggerSeed = 0x545247;        // "TRG"

void Ignore(std::uint32_t, std::uint32_t, CaptureValue*) {}

// The engines of one pattern set, kept for the whole run.
struct EngineSet {
  std::unique_ptr<VizadEngine> vizad;
  std::unique_ptr<VizadEngine> plain;  // the same patterns, walked node by node
  std::unique_ptr<Re2Engine> re2;
  std::unique_ptr<Pcre2Engine> pcre2;
  std::unique_ptr<StdRegexEngine> stdRegex;
  std::unique_ptr<HyperscanEngine> hyperscan;
  std::vector<FoundEvent> ours;
};

// The nodes of the tree list headed by `head`.
std::size_t Count(const PatternNode* head) {
  struct Counter {
    std::size_t nodes = 0;  // visited so far
    bool Pre(const PatternNode*, std::size_t) {
      ++nodes;
      return true;  // and its children
    }
    void Post(const PatternNode*, std::size_t) {}
  };
  Counter counter;
  vizad::VisitTrees(head, counter);
  return counter.nodes;
}

// Counts, through the matcher's own walk, the nodes a line's walk tries and
// the searches it makes.
class WalkCounter final : public vizad::WalkObserver {
 public:
  void Step(const vizad::WalkStep& step) override {
    ++tried;
    if (step.Outcome == vizad::StepOutcome::Found || step.Outcome == vizad::StepOutcome::NotFound)
      ++searches;
  }
  std::size_t tried = 0;     // nodes tried
  std::size_t searches = 0;  // searches made (a literal compared in place is none)
};

// The work a line costs with one pattern set: nodes tried and searches made
// by the plain walk, end nodes considered and candidates found by the
// index (the matcher's own counters), the memory of the trees and of the
// index, and the time to build the index.
void DescribeWork(const std::string& workload, const std::vector<std::string>& patterns,
                  const Corpus& corpus) {
  const std::size_t before = mallinfo2().uordblks;
  Vizad matcher('#');
  matcher.SetIndexPolicy(vizad::IndexPolicy::PlainWalkOnly());
  for (const std::string& pattern : patterns) matcher.RegisterEvent(pattern.c_str(), Ignore, 0);
  const std::size_t treeBytes = mallinfo2().uordblks - before;
  std::size_t nodes = 0;
  for (const PatternNode* root : matcher.RootSlots()) nodes += Count(root);
  WalkCounter counter;
  const std::size_t sample = std::min<std::size_t>(corpus.size(), 20000);
  for (std::size_t i = 0; i < sample; ++i) matcher.FeedLine(corpus.Line(i), counter);

  // The same patterns with the index on for every tree: the first line
  // builds the indexes of slot 0 and of its own tree, and the memory figure
  // holds the indexes of every tree the sample walked.
  matcher.SetIndexPolicy(vizad::IndexPolicy::IndexAlways());
  const auto start = std::chrono::steady_clock::now();
  matcher.FeedLine(corpus.Line(0));
  const double buildNs =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  for (std::size_t i = 1; i < sample; ++i) matcher.FeedLine(corpus.Line(i));
  const vizad::IndexCounters& counters = matcher.IndexStatistics();
  const auto perLine = [sample](double n) { return n / static_cast<double>(sample); };
  std::fprintf(stderr,
               "work %-15s %zu nodes, %.0f KB of trees; plain walk: %.1f nodes tried and %.1f "
               "searches a line; index: %.2f end nodes considered and %.2f candidates a line, "
               "%.0f KB (%.2f of the trees), first build %.0f us (%.0f ns a pattern)\n",
               workload.c_str(), nodes, static_cast<double>(treeBytes) / 1024.0,
               perLine(static_cast<double>(counter.tried)),
               perLine(static_cast<double>(counter.searches)),
               perLine(static_cast<double>(counters.Considered)),
               perLine(static_cast<double>(counters.Candidates)),
               static_cast<double>(matcher.IndexBytes()) / 1024.0,
               static_cast<double>(matcher.IndexBytes()) / static_cast<double>(treeBytes),
               buildNs / 1000.0, buildNs / static_cast<double>(patterns.size()));
}

// Workload 2's registration: time per pattern and bytes held per pattern.
void RegisterRegistration(std::size_t count, const std::vector<std::string>& patterns) {
  const std::string name = "scale/vizad_register/" + std::to_string(count);
  benchmark::RegisterBenchmark(name.c_str(), [&patterns, count](benchmark::State& state) {
    // The bytes once, outside the timed loop: mallinfo2 walks the whole heap,
    // which the other workloads' engines make large.
    double bytesPerPattern = 0;
    {
      const std::size_t before = mallinfo2().uordblks;
      auto matcher = std::make_unique<Vizad>('#');
      for (const std::string& pattern : patterns)
        matcher->RegisterEvent(pattern.c_str(), Ignore, 0);
      bytesPerPattern =
          static_cast<double>(mallinfo2().uordblks - before) / static_cast<double>(count);
    }
    for (auto _ : state) {
      auto matcher = std::make_unique<Vizad>('#');
      const auto start = std::chrono::steady_clock::now();
      for (const std::string& pattern : patterns)
        matcher->RegisterEvent(pattern.c_str(), Ignore, 0);
      const auto stop = std::chrono::steady_clock::now();
      state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    state.counters["bytes_per_pattern"] = bytesPerPattern;
    state.counters["ns_per_pattern"] =
        benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  })->UseManualTime();
}

// The cost of building the event index of a fresh forest: the first line fed
// with the index on builds the indexes of its own tree and of slot 0.
void RegisterIndexBuild(const std::string& workload, const std::vector<std::string>& patterns,
                        const Corpus& corpus) {
  const std::string name = workload + "/vizad_index_build/" + std::to_string(patterns.size());
  benchmark::RegisterBenchmark(name.c_str(), [&patterns, &corpus](benchmark::State& state) {
    for (auto _ : state) {
      auto matcher = std::make_unique<Vizad>('#');
      for (const std::string& pattern : patterns)
        matcher->RegisterEvent(pattern.c_str(), Ignore, 0);
      matcher->SetIndexPolicy(vizad::IndexPolicy::IndexAlways());
      const auto start = std::chrono::steady_clock::now();
      matcher->FeedLine(corpus.Line(0));
      const auto stop = std::chrono::steady_clock::now();
      state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    state.counters["ns_per_pattern"] = benchmark::Counter(
        static_cast<double>(patterns.size()) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  })->UseManualTime();
}

// A forest that changes on every line: one new pattern registered before
// each line is fed, so the index is always stale. The matcher walks node by
// node until the forest stays unchanged (IndexPolicy::QuietLines) rather
// than rebuilding the index on every line; the time is that of the plain
// walk plus one registration.
void RegisterGrowing(const std::vector<std::string>& patterns, const Corpus& corpus) {
  const std::string name = "triggers/vizad_growing/" + std::to_string(patterns.size());
  benchmark::RegisterBenchmark(name.c_str(), [&patterns, &corpus](benchmark::State& state) {
    Vizad matcher('#');
    for (const std::string& pattern : patterns) matcher.RegisterEvent(pattern.c_str(), Ignore, 0);
    std::size_t line = 0;
    std::uint64_t added = 0;
    for (auto _ : state) {
      const std::string pattern = "#*#added pattern " + std::to_string(added++) + "#*#";
      matcher.RegisterEvent(pattern.c_str(), Ignore, 0);
      matcher.FeedLine(corpus.Line(line));
      if (++line == corpus.size()) line = 0;
    }
    state.counters["index_builds"] = static_cast<double>(matcher.IndexStatistics().Builds);
    state.counters["lines_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  });
}

// The vector search against the byte-at-a-time one, on every corpus line.
void RegisterSearch(const Corpus& corpus) {
  static const char kNeedle[] = "This makes ";
  auto search = [&corpus](benchmark::State& state, bool vector) {
    std::size_t line = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
      const char* text = corpus.Line(line);
      const std::size_t length = std::strlen(text);
      benchmark::DoNotOptimize(vector
                                   ? FindNoCaseIn(text, length, kNeedle, sizeof kNeedle - 1)
                                   : FindNoCaseScalarIn(text, length, kNeedle, sizeof kNeedle - 1));
      bytes += length;
      if (++line == corpus.size()) line = 0;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["lines_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  };
  benchmark::RegisterBenchmark("search/vector", search, true);
  benchmark::RegisterBenchmark("search/scalar", search, false);
}

// The number after `name` (which ends in '=') when `arg` begins with it.
bool NumberFlag(const char* arg, const char* name, std::size_t& value) {
  const std::size_t length = std::strlen(name);
  if (std::strncmp(arg, name, length) != 0) return false;
  value = static_cast<std::size_t>(std::strtoull(arg + length, nullptr, 10));
  return true;
}

// Builds the engines of one pattern set, checks them against ours (the
// callbacks' order included: the peers get the patterns in the order in
// which our matcher runs their callbacks, and deliver them in that order),
// prints the work figures and registers the timed feeds. True when every
// engine agrees.
bool SetUpPatternSet(const std::string& workload, std::size_t count,
                     const std::vector<std::string>& patterns, const Corpus& corpus,
                     EngineSet& set) {
  const std::string n = std::to_string(count);
  DescribeWork(workload + "/" + n, patterns, corpus);
  set.vizad = std::make_unique<VizadEngine>(patterns);
  set.plain = std::make_unique<VizadEngine>(patterns, true);
  std::vector<PeerPattern> peers;
  for (const std::uint32_t id : set.vizad->CallbackOrder()) {
    peers.push_back(PeerPattern::Parse(id, patterns[id - 1]));
  }
  set.re2 = std::make_unique<Re2Engine>(peers);
  set.hyperscan = std::make_unique<HyperscanEngine>(peers);
  set.ours = CollectEvents(*set.vizad, corpus);
  const std::string prefix = workload + "/";
  const bool plainOk = SameEvents(prefix + "vizad_plain/" + n, set.ours,
                                  CollectEvents(*set.plain, corpus), corpus, false);
  const bool re2Ok =
      SameEvents(prefix + "re2/" + n, set.ours, CollectEvents(*set.re2, corpus), corpus, false);
  const bool hsOk = SameEvents(prefix + "hyperscan/" + n, set.ours,
                               CollectEvents(*set.hyperscan, corpus), corpus, false);
  RegisterFeed(prefix + "vizad/" + n, *set.vizad, corpus, true);
  RegisterFeed(prefix + "vizad_plain/" + n, *set.plain, corpus, plainOk);
  RegisterFeed(prefix + "re2/" + n, *set.re2, corpus, re2Ok);
  RegisterFeed(prefix + "hyperscan/" + n, *set.hyperscan, corpus, hsOk);
  return plainOk && re2Ok && hsOk;
}

// True when a trigger of every template fired somewhere in the log; prints
// the share of lines that fired.
bool EveryShapeFires(const std::vector<Trigger>& triggers, const std::vector<FoundEvent>& events,
                     std::size_t lines) {
  std::vector<std::size_t> fired(TriggerTemplateCount(), 0);
  std::set<std::uint32_t> firing;
  for (const FoundEvent& event : events) {
    ++fired[triggers[event.ID - 1].Template];
    firing.insert(event.Line);
  }
  bool every = true;
  for (std::size_t t = 0; t < fired.size(); ++t) {
    if (fired[t] > 0) continue;
    std::fprintf(stderr, "vesk_bench: no trigger of the shape \"%s\" fired\n",
                 TriggerTemplateName(t));
    every = false;
  }
  std::fprintf(stderr, "triggers/%zu: %.1f%% of the lines fire, %zu events\n", triggers.size(),
               100.0 * static_cast<double>(firing.size()) / static_cast<double>(lines),
               events.size());
  return every;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::size_t lines = 200000;
  std::size_t scaleMax = 10000;
  for (int i = 1; i < argc; ++i) {
    if (!NumberFlag(argv[i], "--corpus_lines=", lines) &&
        !NumberFlag(argv[i], "--scale_max=", scaleMax)) {
      std::fprintf(stderr, "vesk_bench: unknown flag %s\n", argv[i]);
      return 2;
    }
  }

  const Corpus corpus = Corpus::Make(lines, kCorpusSeed);
  std::fprintf(stderr, "corpus: %zu lines, %.1f bytes a line on average\n", corpus.size(),
               static_cast<double>(corpus.Bytes()) / static_cast<double>(corpus.size()));
  bool allSame = true;

  // Workload 1. The peers get the patterns in the order in which our matcher
  // runs their callbacks on a line that satisfies several: the first
  // character's tree ("Time of Death") before slot 0, and in slot 0 the
  // later child subtree first.
  const std::vector<std::string> plugin(kPluginPatterns, kPluginPatterns + 3);
  const std::vector<PeerPattern> pluginPeers = {PeerPattern::Parse(2, plugin[1]),
                                                PeerPattern::Parse(1, plugin[0]),
                                                PeerPattern::Parse(3, plugin[2])};
  EngineSet one;
  one.vizad = std::make_unique<VizadEngine>(plugin);
  one.re2 = std::make_unique<Re2Engine>(pluginPeers);
  one.pcre2 = std::make_unique<Pcre2Engine>(pluginPeers);
  one.stdRegex = std::make_unique<StdRegexEngine>(pluginPeers);
  one.hyperscan = std::make_unique<HyperscanEngine>(pluginPeers);
  one.ours = CollectEvents(*one.vizad, corpus);
  const bool re2Same =
      SameEvents("plugin/re2", one.ours, CollectEvents(*one.re2, corpus), corpus, false);
  const bool pcre2Same =
      SameEvents("plugin/pcre2_jit", one.ours, CollectEvents(*one.pcre2, corpus), corpus, false);
  const bool stdSame =
      SameEvents("plugin/std_regex", one.ours, CollectEvents(*one.stdRegex, corpus), corpus, false);
  const bool hsSame = SameEvents("plugin/hyperscan", one.ours,
                                 CollectEvents(*one.hyperscan, corpus), corpus, false);
  allSame = re2Same && pcre2Same && stdSame && hsSame;
  // The plain walk, every tree walked node by node and none skipped: the
  // reference the default's entry prefilter is measured against.
  VizadEngine pluginPlain(plugin, true);
  const bool plainSame = SameEvents("plugin/vizad_plain", one.ours,
                                    CollectEvents(pluginPlain, corpus), corpus, false);
  allSame = plainSame && allSame;
  FloorEngine floor;
  RegisterFeed("plugin/vizad", *one.vizad, corpus, true);
  RegisterFeed("plugin/vizad_plain", pluginPlain, corpus, plainSame);
  RegisterFeed("plugin/re2", *one.re2, corpus, re2Same);
  RegisterFeed("plugin/pcre2_jit", *one.pcre2, corpus, pcre2Same);
  RegisterFeed("plugin/std_regex", *one.stdRegex, corpus, stdSame);
  RegisterFeed("plugin/hyperscan", *one.hyperscan, corpus, hsSame);
  RegisterFeed("plugin/floor", floor, corpus, true);
  RegisterSearch(corpus);

  // Workload 2, the stress set: the added patterns almost never fire, so it
  // measures how fast lines are rejected.
  std::vector<std::size_t> counts;
  for (std::size_t count = 10; count <= scaleMax; count *= 10) counts.push_back(count);
  std::vector<std::vector<std::string>> scalePatterns;
  scalePatterns.reserve(counts.size());
  std::vector<EngineSet> scale(counts.size());
  for (std::size_t k = 0; k < counts.size(); ++k) {
    scalePatterns.push_back(ScalePatterns(counts[k], kScaleSeed));
    allSame = SetUpPatternSet("scale", counts[k], scalePatterns[k], corpus, scale[k]) && allSame;
    RegisterRegistration(counts[k], scalePatterns[k]);
    RegisterIndexBuild("scale", scalePatterns[k], corpus);
  }

  // Workload 4: triggers on a realistic chat log.
  const Corpus chat = TriggerCorpus(lines, kTriggerCorpusSeed);
  std::fprintf(stderr, "trigger log: %zu lines, %.1f bytes a line on average\n", chat.size(),
               static_cast<double>(chat.Bytes()) / static_cast<double>(chat.size()));
  const std::size_t triggerCounts[] = {100, 300, 1000, 3000};
  std::vector<std::vector<std::string>> triggerPatterns;
  triggerPatterns.reserve(std::size(triggerCounts));
  std::vector<EngineSet> triggers(std::size(triggerCounts));
  for (std::size_t k = 0; k < std::size(triggerCounts); ++k) {
    const std::vector<Trigger> made = Triggers(triggerCounts[k], kTriggerSeed);
    triggerPatterns.emplace_back();
    for (const Trigger& trigger : made) triggerPatterns[k].push_back(trigger.Pattern);
    allSame =
        SetUpPatternSet("triggers", made.size(), triggerPatterns[k], chat, triggers[k]) && allSame;
    allSame = EveryShapeFires(made, triggers[k].ours, chat.size()) && allSame;
    RegisterIndexBuild("triggers", triggerPatterns[k], chat);
    if (triggerCounts[k] == 1000) RegisterGrowing(triggerPatterns[k], chat);
  }

  // Workload 3, with and without lines that write settings.
  std::set<std::uint32_t> recorded;
  for (const FoundEvent& event : one.ours) recorded.insert(event.Line);
  const Corpus quiet = corpus.Filter([&recorded](std::size_t i) {
    return recorded.find(static_cast<std::uint32_t>(i)) == recorded.end();
  });
  RegisterIntakeBenchmarks(corpus, quiet);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!allSame) {
    std::fprintf(stderr,
                 "vesk_bench: FAILED: an engine differs from vizad (see the checks above)\n");
    return 1;
  }
  return 0;
}
