// vesk_bench: builds the corpora, checks that every engine finds exactly what
// our matcher finds, then times workload 1 (the plug-in's three patterns),
// workload 2 (10 to 10,000 patterns, a rejection test), workload 3 (the chat
// intake), workload 4 (100 to 3,000 triggers on a generated chat log),
// workload 5 (300 to 3,000 triggers in families that share anchored heads
// and tails, on a log of their templates) and workload 6 (the shape sweep:
// 20 sets of 10 to 10,000 patterns drawn from a grammar of shapes, each on
// lines of its own) and workload 7 (the grammar's mixes of the shapes that
// players' trigger files hold: capture-first channel commands, tiny
// literals, busy logs; 300 to 10,000 patterns, draw 0 and three held-out
// draws). Workloads 2, 4, 5, 6 and 7 are checked in callback order,
// against the plain walk too, and attach the work a line costs to the
// default policy's feed (bench/WorkFigures.h) for report.py.
//
// Own flags, besides Google Benchmark's:
//   --corpus_lines=N   lines in the corpora (default 200000; the sweep's
//                      sets get a tenth of it each)
//   --scale_max=N      largest pattern count of workload 2 (default 10000)
//   --sweep_sets=N     sets of the shape sweep (default 20)
//   --sweep_seed=N     draw N of the shape sweep (ShapeGrammar's
//                      SweepSetSeeds): 0, the default, is the sweep the
//                      figures were measured and tuned on; any other N draws
//                      every set's patterns and lines from other seeds, the
//                      same sizes, to see whether the figures hold on sets
//                      nobody tuned on
//   --mix_draws=N      draws of each mix of workload 7 (default 4: the
//                      reported draw 0 and the held-out draws 1 to 3)
//   --mix_max=N        largest pattern count of workload 7 (default 10000)
//   --mix_draw=D       draw D alone of each mix (instead of draws 0 to
//                      --mix_draws - 1): make bench runs the draws in
//                      processes of their own, since all of them at once
//                      hold more memory than many machines have
//   --patterns_file=F  with --log_file=L: a set of one's own instead of the
//                      workloads above: the non-empty lines of F as the
//                      patterns (in order, as vizad-match takes them), fed
//                      the non-empty lines of L, checked and timed like a
//                      set of the sweep as file/ENGINE/N
//
// With --benchmark_filter='^$' it runs the checks alone (the bench preset's
// ctest).
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/Benchmarks.h"
#include "bench/Engines.h"
#include "bench/Equivalence.h"
#include "bench/FamilyWorkload.h"
#include "bench/RegexForm.h"
#include "bench/ScalePatterns.h"
#include "bench/TextFileLines.h"
#include "bench/TriggerWorkload.h"
#include "bench/WorkFigures.h"
#include "bench/WorkloadSeeds.h"
#include "matcher/Vizad.h"
#include "matcher/literal/FindNoCase.h"
#include "tests/support/ShapeGrammar.h"

namespace {

using vizad::CaptureValue;
using vizad::FindNoCaseIn;
using vizad::FindNoCaseScalarIn;
using vizad::Vizad;

constexpr std::uint64_t kScaleSeed = 20261222;

void Ignore(std::uint32_t, std::uint32_t, CaptureValue*) {}

// The engines of one pattern set, kept for the whole run.
struct EngineSet {
  std::unique_ptr<VizadEngine> vizad;
  std::unique_ptr<VizadEngine> plain;  // the same patterns, walked node by node
  std::unique_ptr<Re2Engine> re2;
  std::unique_ptr<Pcre2Engine> pcre2;
  std::unique_ptr<StdRegexEngine> stdRegex;
  std::unique_ptr<HyperscanEngine> hyperscan;
  std::unique_ptr<DetectionOf<Re2Engine>> re2Detect;  // the peers' detection alone
  std::unique_ptr<DetectionOf<HyperscanEngine>> hyperscanDetect;
  std::vector<FoundEvent> ours;
  WorkFigures figures;  // the work counters, attached to the default policy's feed
};

// The engines of a pattern set of any shape: the regex engines get the
// patterns as RegexForms (their whole-line check written out).
struct FormSet {
  std::unique_ptr<VizadEngine> vizad;
  std::unique_ptr<VizadEngine> plain;  // the same patterns, walked node by node
  std::unique_ptr<Re2FormEngine> re2;
  std::unique_ptr<HyperscanFormEngine> hyperscan;
  std::unique_ptr<DetectionOf<Re2FormEngine>> re2Detect;  // the peers' detection alone
  std::unique_ptr<DetectionOf<HyperscanFormEngine>> hyperscanDetect;
  Corpus lines;  // the lines it is fed, for the sets with lines of their own
  WorkFigures figures;
};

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
  set.figures = DescribeWork(workload + "/" + n, patterns, corpus);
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
  set.re2Detect = std::make_unique<DetectionOf<Re2Engine>>(*set.re2);
  set.hyperscanDetect = std::make_unique<DetectionOf<HyperscanEngine>>(*set.hyperscan);
  RegisterFeed(prefix + "vizad/" + n, *set.vizad, corpus, true, &set.figures);
  RegisterFeed(prefix + "vizad_plain/" + n, *set.plain, corpus, plainOk);
  RegisterFeed(prefix + "re2/" + n, *set.re2, corpus, re2Ok);
  RegisterFeed(prefix + "hyperscan/" + n, *set.hyperscan, corpus, hsOk);
  // The detection alone of an engine whose whole job agrees with ours.
  RegisterFeed(prefix + "re2_detect/" + n, *set.re2Detect, corpus, re2Ok);
  RegisterFeed(prefix + "hyperscan_detect/" + n, *set.hyperscanDetect, corpus, hsOk);
  return plainOk && re2Ok && hsOk;
}

// The lines of `corpus` as strings, for the comparison of the regex engines.
std::vector<std::string> LinesOf(const Corpus& corpus) {
  std::vector<std::string> lines;
  lines.reserve(corpus.size());
  for (std::size_t i = 0; i < corpus.size(); ++i)
    lines.emplace_back(corpus.Line(i), corpus.Length(i));
  return lines;
}

// The share of the lines on which an event fired.
double FiringShare(const std::vector<FoundEvent>& events, std::size_t lines) {
  std::set<std::uint32_t> firing;
  for (const FoundEvent& event : events) firing.insert(event.Line);
  return static_cast<double>(firing.size()) / static_cast<double>(lines);
}

// Seconds since a steady-clock time point.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Builds the engines of `set` for `patterns` (`byID`: their RegexForms by ID
// - 1); the regex engines get the forms in the order in which our matcher
// runs their callbacks. Prints how long each step took.
void BuildFormEngines(const std::string& name, const std::vector<std::string>& patterns,
                      const std::vector<RegexForm>& byID, FormSet& set) {
  auto start = std::chrono::steady_clock::now();
  set.figures = DescribeWork(name, patterns, set.lines);
  set.vizad = std::make_unique<VizadEngine>(patterns);
  set.plain = std::make_unique<VizadEngine>(patterns, true);
  std::vector<RegexForm> ordered;
  for (const std::uint32_t id : set.vizad->CallbackOrder()) ordered.push_back(byID[id - 1]);
  const double described = SecondsSince(start);
  start = std::chrono::steady_clock::now();
  set.re2 = std::make_unique<Re2FormEngine>(ordered);
  const double re2Built = SecondsSince(start);
  start = std::chrono::steady_clock::now();
  set.hyperscan = std::make_unique<HyperscanFormEngine>(ordered);
  std::fprintf(stderr, "%s: work figures %.1f s, RE2 build %.1f s, Hyperscan build %.1f s\n",
               name.c_str(), described, re2Built, SecondsSince(start));
}

// Which engines of a FormSet agree with the default policy.
struct FormChecks {
  bool plain;      // the plain walk: exactly
  bool re2;        // where comparable (RegexForm::Explained)
  bool hyperscan;  // the same
};

// Checks the engines of `set` against the default policy on every line and
// adds the firing share, the events a line and the incomparable lines to
// its figures.
FormChecks CheckFormSet(const std::string& workload, const std::string& n,
                        const std::vector<RegexForm>& byID, FormSet& set) {
  const Corpus& corpus = set.lines;
  const std::vector<FoundEvent> ours = CollectEvents(*set.vizad, corpus);
  const std::vector<std::string> lines = LinesOf(corpus);
  const std::string prefix = workload + "/";
  FormChecks checks{};
  checks.plain = SameEvents(prefix + "vizad_plain/" + n, ours, CollectEvents(*set.plain, corpus),
                            corpus, false);
  std::size_t re2Loose = 0;
  std::size_t hsLoose = 0;
  checks.re2 = SameEventsWhereComparable(prefix + "re2/" + n, ours, CollectEvents(*set.re2, corpus),
                                         lines, byID, re2Loose);
  checks.hyperscan = SameEventsWhereComparable(
      prefix + "hyperscan/" + n, ours, CollectEvents(*set.hyperscan, corpus), lines, byID, hsLoose);
  std::map<std::string, double>& counters = set.figures.Counters;
  counters["firing_share"] = FiringShare(ours, corpus.size());
  counters["events_per_line"] =
      static_cast<double>(ours.size()) / static_cast<double>(corpus.size());
  counters["incomparable_lines"] = static_cast<double>(std::max(re2Loose, hsLoose));
  std::fprintf(stderr, "%s%s: %zu lines, %.1f%% of them fire, %zu events\n", prefix.c_str(),
               n.c_str(), corpus.size(), 100.0 * counters["firing_share"], ours.size());
  return checks;
}

// SetUpPatternSet for patterns of any shape, fed `set.lines`: the plain
// walk must give the same callbacks, IDs, captures and order as the default
// policy on every line, and the regex engines the same where comparable
// (RegexForm). Registers the four timed feeds, each for at least
// `minTime` seconds when that is positive. True when every check passes.
bool SetUpFormSet(const std::string& workload, const std::vector<std::string>& patterns,
                  FormSet& set, double minTime) {
  const std::string n = std::to_string(patterns.size());
  std::vector<RegexForm> byID;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    byID.push_back(RegexForm::Of(static_cast<std::uint32_t>(i + 1), patterns[i]));
  }
  BuildFormEngines(workload + "/" + n, patterns, byID, set);
  const FormChecks checks = CheckFormSet(workload, n, byID, set);
  const std::string prefix = workload + "/";
  set.re2Detect = std::make_unique<DetectionOf<Re2FormEngine>>(*set.re2);
  set.hyperscanDetect = std::make_unique<DetectionOf<HyperscanFormEngine>>(*set.hyperscan);
  benchmark::internal::Benchmark* feeds[] = {
      RegisterFeed(prefix + "vizad/" + n, *set.vizad, set.lines, true, &set.figures),
      RegisterFeed(prefix + "vizad_plain/" + n, *set.plain, set.lines, checks.plain),
      RegisterFeed(prefix + "re2/" + n, *set.re2, set.lines, checks.re2),
      RegisterFeed(prefix + "hyperscan/" + n, *set.hyperscan, set.lines, checks.hyperscan),
      RegisterFeed(prefix + "re2_detect/" + n, *set.re2Detect, set.lines, checks.re2),
      RegisterFeed(prefix + "hyperscan_detect/" + n, *set.hyperscanDetect, set.lines,
                   checks.hyperscan)};
  if (minTime > 0) {
    for (benchmark::internal::Benchmark* feed : feeds) feed->MinTime(minTime);
  }
  return checks.plain && checks.re2 && checks.hyperscan;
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

// The options of a run, from the command line.
// Options::mixDraw when every draw up to --mix_draws runs.
constexpr std::size_t kAllDraws = ~std::size_t{0};

struct Options {
  std::size_t lines = 200000;          // lines of the corpora
  std::size_t scaleMax = 10000;        // largest pattern count of workload 2
  std::size_t sweepSets = kSweepSets;  // pattern sets of the shape sweep
  std::size_t sweepSeed = 0;           // the shape sweep's draw; 0: the tuned sets
  std::size_t mixDraws = 4;            // draws of each mix of workload 7
  std::size_t mixMax = 10000;          // largest pattern count of workload 7
  std::size_t mixDraw = kAllDraws;     // the one draw of workload 7, or kAllDraws
  std::string patternsFile;            // a set of one's own (with logFile), or empty
  std::string logFile;                 // the lines it is fed
  std::string workloads;               // --workloads' list; empty: every workload
};

// Whether --workloads names `workload` (or was not given).
bool Wanted(const Options& options, const std::string& workload) {
  if (options.workloads.empty()) return true;
  const std::string list = "," + options.workloads + ",";
  return list.find("," + workload + ",") != std::string::npos;
}

// The text after `name` (which ends in '=') when `arg` begins with it.
bool TextFlag(const char* arg, const char* name, std::string& value) {
  const std::size_t length = std::strlen(name);
  if (std::strncmp(arg, name, length) != 0) return false;
  value = arg + length;
  return true;
}

// Reads our own flags into `options`; false (after a message) on one it
// does not know.
bool ParseFlags(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    if (!NumberFlag(argv[i], "--corpus_lines=", options.lines) &&
        !NumberFlag(argv[i], "--scale_max=", options.scaleMax) &&
        !NumberFlag(argv[i], "--sweep_sets=", options.sweepSets) &&
        !NumberFlag(argv[i], "--sweep_seed=", options.sweepSeed) &&
        !NumberFlag(argv[i], "--mix_draws=", options.mixDraws) &&
        !NumberFlag(argv[i], "--mix_max=", options.mixMax) &&
        !NumberFlag(argv[i], "--mix_draw=", options.mixDraw) &&
        !TextFlag(argv[i], "--patterns_file=", options.patternsFile) &&
        !TextFlag(argv[i], "--log_file=", options.logFile) &&
        !TextFlag(argv[i], "--workloads=", options.workloads)) {
      std::fprintf(stderr, "vesk_bench: unknown flag %s\n", argv[i]);
      return false;
    }
  }
  if (options.patternsFile.empty() != options.logFile.empty()) {
    std::fprintf(stderr, "vesk_bench: --patterns_file and --log_file go together\n");
    return false;
  }
  static const char* const kWorkloadNames[] = {"plugin", "scale", "triggers", "families",
                                               "sweep",  "mixes", "intake"};
  std::size_t begin = 0;
  while (!options.workloads.empty() && begin <= options.workloads.size()) {
    const std::size_t end = std::min(options.workloads.find(',', begin), options.workloads.size());
    const std::string name = options.workloads.substr(begin, end - begin);
    if (std::find(std::begin(kWorkloadNames), std::end(kWorkloadNames), name) ==
        std::end(kWorkloadNames)) {
      std::fprintf(stderr, "vesk_bench: unknown workload '%s' in --workloads\n", name.c_str());
      return false;
    }
    begin = end + 1;
  }
  return true;
}

// Everything the registered benchmarks read, made once and kept until the
// run ends (the benchmarks hold references into it).
struct Workloads {
  Corpus corpus;                                        // licence text cut into chat lines
  EngineSet plugin;                                     // workload 1
  std::vector<std::vector<std::string>> scalePatterns;  // workload 2, per count
  std::vector<EngineSet> scale;
  Corpus chat;                                            // workload 4's log
  std::vector<std::vector<std::string>> triggerPatterns;  // workload 4, per count
  std::vector<EngineSet> triggers;
  std::vector<std::vector<std::string>> familyPatterns;  // workload 5, per count
  std::vector<FormSet> families;
  std::vector<std::vector<std::string>> sweepPatterns;  // workload 6, per set
  std::vector<FormSet> sweep;
  std::vector<std::vector<std::string>> mixPatterns;  // workload 7, per set
  std::vector<FormSet> mixes;
  Corpus quiet;                          // the corpus without the lines that write settings
  std::vector<std::string> ownPatterns;  // --patterns_file
  FormSet own;                           // its engines, fed --log_file
};

// Workload 1, the plug-in's three patterns. The peers get the patterns in
// the order in which our matcher runs their callbacks on a line that
// satisfies several: the first character's tree ("Time of Death") before
// slot 0, and in slot 0 the later child subtree first.
bool SetUpPlugin(Workloads& run) {
  const Corpus& corpus = run.corpus;
  EngineSet& one = run.plugin;
  const std::vector<std::string> plugin(kPluginPatterns, kPluginPatterns + 3);
  const std::vector<PeerPattern> pluginPeers = {PeerPattern::Parse(2, plugin[1]),
                                                PeerPattern::Parse(1, plugin[0]),
                                                PeerPattern::Parse(3, plugin[2])};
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
  // The plain walk, every tree walked node by node and none skipped: the
  // reference the default's entry prefilter is measured against.
  one.plain = std::make_unique<VizadEngine>(plugin, true);
  const bool plainSame =
      SameEvents("plugin/vizad_plain", one.ours, CollectEvents(*one.plain, corpus), corpus, false);
  static FloorEngine floor;
  RegisterFeed("plugin/vizad", *one.vizad, corpus, true);
  RegisterFeed("plugin/vizad_plain", *one.plain, corpus, plainSame);
  RegisterFeed("plugin/re2", *one.re2, corpus, re2Same);
  RegisterFeed("plugin/pcre2_jit", *one.pcre2, corpus, pcre2Same);
  RegisterFeed("plugin/std_regex", *one.stdRegex, corpus, stdSame);
  RegisterFeed("plugin/hyperscan", *one.hyperscan, corpus, hsSame);
  one.re2Detect = std::make_unique<DetectionOf<Re2Engine>>(*one.re2);
  one.hyperscanDetect = std::make_unique<DetectionOf<HyperscanEngine>>(*one.hyperscan);
  RegisterFeed("plugin/re2_detect", *one.re2Detect, corpus, re2Same);
  RegisterFeed("plugin/hyperscan_detect", *one.hyperscanDetect, corpus, hsSame);
  RegisterFeed("plugin/floor", floor, corpus, true);
  RegisterSearch(corpus);
  return re2Same && pcre2Same && stdSame && hsSame && plainSame;
}

// Workload 2, the stress set: the added patterns almost never fire, so it
// measures how fast lines are rejected.
bool SetUpScale(const Options& options, Workloads& run) {
  std::vector<std::size_t> counts;
  for (std::size_t count = 10; count <= options.scaleMax; count *= 10) counts.push_back(count);
  run.scalePatterns.reserve(counts.size());
  run.scale.resize(counts.size());
  bool same = true;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    run.scalePatterns.push_back(ScalePatterns(counts[k], kScaleSeed));
    same =
        SetUpPatternSet("scale", counts[k], run.scalePatterns[k], run.corpus, run.scale[k]) && same;
    RegisterRegistration(counts[k], run.scalePatterns[k]);
    RegisterIndexBuild("scale", run.scalePatterns[k], run.corpus);
  }
  return same;
}

// Workload 4: triggers on a realistic chat log.
bool SetUpTriggers(const Options& options, Workloads& run) {
  run.chat = TriggerCorpus(options.lines, kTriggerCorpusSeed);
  std::fprintf(stderr, "trigger log: %zu lines, %.1f bytes a line on average\n", run.chat.size(),
               static_cast<double>(run.chat.Bytes()) / static_cast<double>(run.chat.size()));
  const std::size_t counts[] = {100, 300, 1000, 3000};
  run.triggerPatterns.reserve(std::size(counts));
  run.triggers.resize(std::size(counts));
  bool same = true;
  for (std::size_t k = 0; k < std::size(counts); ++k) {
    const std::vector<Trigger> made = Triggers(counts[k], kTriggerSeed);
    std::vector<std::string>& patterns = run.triggerPatterns.emplace_back();
    for (const Trigger& trigger : made) patterns.push_back(trigger.Pattern);
    same = SetUpPatternSet("triggers", made.size(), patterns, run.chat, run.triggers[k]) && same;
    same = EveryShapeFires(made, run.triggers[k].ours, run.chat.size()) && same;
    RegisterIndexBuild("triggers", patterns, run.chat);
    if (counts[k] == 1000) RegisterGrowing(patterns, run.chat);
  }
  return same;
}

// Workload 5: families of triggers that differ in one number or name and
// share an anchored head or tail, on a log of the same templates.
bool SetUpFamilies(const Options& options, Workloads& run) {
  const std::size_t counts[] = {300, 1000, 3000};
  run.familyPatterns.reserve(std::size(counts));
  run.families.resize(std::size(counts));
  bool same = true;
  for (std::size_t k = 0; k < std::size(counts); ++k) {
    std::vector<std::string>& patterns = run.familyPatterns.emplace_back();
    for (const FamilyTrigger& trigger : FamilyTriggers(counts[k], kFamilySeed)) {
      patterns.push_back(trigger.Pattern);
    }
    run.families[k].lines = FamilyLog(options.lines, kFamilyLogSeed);
    same = SetUpFormSet("families", patterns, run.families[k], 0) && same;
  }
  return same;
}

// Workload 6, the shape sweep: sets of 10 to 10,000 patterns drawn from the
// shape grammar (DrawSweepSet, the draw --sweep_seed names), each with lines
// of its own (a tenth of the corpus size), each fed for at least a tenth of
// a second.
bool SetUpSweep(const Options& options, Workloads& run) {
  run.sweepPatterns.reserve(options.sweepSets);
  run.sweep.resize(options.sweepSets);
  bool same = true;
  for (std::size_t k = 0; k < options.sweepSets; ++k) {
    const SweepSet drawn = DrawSweepSet(
        k, options.sweepSets, std::max<std::size_t>(options.lines / 10, 1000), options.sweepSeed);
    std::vector<std::string>& patterns = run.sweepPatterns.emplace_back();
    for (const ShapePattern& pattern : drawn.Patterns) patterns.push_back(pattern.Text);
    for (const std::string& line : drawn.Lines) run.sweep[k].lines.Add(line);
    same = SetUpFormSet("sweep", patterns, run.sweep[k], 0.1) && same;
  }
  return same;
}

// Workload 7, the grammar's mixes: for each mix and draw, sets of 300 to
// 10,000 patterns with lines of their own (a tenth of the corpus size), each
// fed for at least a tenth of a second. Draw 0 is reported as the workload
// named after the mix, draw d > 0 as MIX_heldoutD.
bool SetUpMixes(const Options& options, Workloads& run) {
  const ShapeMix mixes[] = {ShapeMix::CaptureFirst, ShapeMix::Channel, ShapeMix::Tiny,
                            ShapeMix::Busy};
  const std::size_t sizes[] = {300, 1000, 3000, 10000};
  const std::size_t draws = options.mixDraw == kAllDraws ? options.mixDraws : 1;
  const std::size_t sets = std::size(mixes) * draws * std::size(sizes);
  run.mixPatterns.reserve(sets);
  run.mixes.resize(sets);
  const std::size_t lines = std::max<std::size_t>(options.lines / 10, 1000);
  bool same = true;
  std::size_t k = 0;
  for (const ShapeMix mix : mixes) {
    const std::size_t first = options.mixDraw == kAllDraws ? 0 : options.mixDraw;
    const std::size_t end = options.mixDraw == kAllDraws ? options.mixDraws : first + 1;
    for (std::size_t draw = first; draw < end; ++draw) {
      std::string workload = ShapeMixName(mix);
      if (draw > 0) workload += "_heldout" + std::to_string(draw);
      for (const std::size_t size : sizes) {
        if (size > options.mixMax) continue;
        const SweepSet drawn = DrawMixSet(mix, size, lines, draw);
        std::vector<std::string>& patterns = run.mixPatterns.emplace_back();
        for (const ShapePattern& pattern : drawn.Patterns) patterns.push_back(pattern.Text);
        for (const std::string& line : drawn.Lines) run.mixes[k].lines.Add(line);
        same = SetUpFormSet(workload, patterns, run.mixes[k], 0.1) && same;
        ++k;
      }
    }
  }
  return same;
}

// A set of one's own (--patterns_file, --log_file) in place of the
// workloads. False when a file cannot be read, holds nothing, or an engine
// differs from ours.
bool SetUpOwnSet(const Options& options, Workloads& run) {
  std::vector<TextFileLine> patterns;
  std::vector<TextFileLine> lines;
  if (!ReadNonEmptyLines(options.patternsFile.c_str(), patterns) ||
      !ReadNonEmptyLines(options.logFile.c_str(), lines)) {
    return false;
  }
  if (patterns.empty() || lines.empty()) {
    std::fprintf(stderr, "vesk_bench: %s holds no pattern or %s no line\n",
                 options.patternsFile.c_str(), options.logFile.c_str());
    return false;
  }
  for (const TextFileLine& pattern : patterns) run.ownPatterns.push_back(pattern.Text);
  for (const TextFileLine& line : lines) run.own.lines.Add(line.Text);
  return SetUpFormSet("file", run.ownPatterns, run.own, 0);
}

// Workload 3, with and without lines that write settings.
void SetUpIntake(Workloads& run) {
  std::set<std::uint32_t> recorded;
  for (const FoundEvent& event : run.plugin.ours) recorded.insert(event.Line);
  run.quiet = run.corpus.Filter([&recorded](std::size_t i) {
    return recorded.find(static_cast<std::uint32_t>(i)) == recorded.end();
  });
  RegisterIntakeBenchmarks(run.corpus, run.quiet);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Options options;
  if (!ParseFlags(argc, argv, options)) return 2;

  const auto run = std::make_unique<Workloads>();
  if (!options.patternsFile.empty()) {
    const bool same = SetUpOwnSet(options, *run);
    if (same) benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!same) std::fprintf(stderr, "vesk_bench: FAILED: see the messages above\n");
    return same ? 0 : 1;
  }
  if (Wanted(options, "plugin") || Wanted(options, "scale") || Wanted(options, "intake")) {
    run->corpus = Corpus::Make(options.lines, kCorpusSeed);
    std::fprintf(
        stderr, "corpus: %zu lines, %.1f bytes a line on average\n", run->corpus.size(),
        static_cast<double>(run->corpus.Bytes()) / static_cast<double>(run->corpus.size()));
  }
  bool allSame = true;
  // The intake's quiet corpus is the plug-in's lines that record nothing.
  if (Wanted(options, "plugin") || Wanted(options, "intake"))
    allSame = SetUpPlugin(*run) && allSame;
  if (Wanted(options, "scale")) allSame = SetUpScale(options, *run) && allSame;
  if (Wanted(options, "triggers")) allSame = SetUpTriggers(options, *run) && allSame;
  if (Wanted(options, "families")) allSame = SetUpFamilies(options, *run) && allSame;
  if (Wanted(options, "sweep")) allSame = SetUpSweep(options, *run) && allSame;
  if (Wanted(options, "mixes")) allSame = SetUpMixes(options, *run) && allSame;
  if (Wanted(options, "intake")) SetUpIntake(*run);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!allSame) {
    std::fprintf(stderr,
                 "vesk_bench: FAILED: an engine differs from vizad (see the checks above)\n");
    return 1;
  }
  return 0;
}
