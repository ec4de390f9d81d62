// Counting the work of a pattern set through the matcher's observer, its
// index counters and its trees, for vesk_bench's "work" lines.
#include "bench/WorkFigures.h"

#include <malloc.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

#include "matcher/Fold.h"
#include "matcher/Forest.h"
#include "matcher/TreeVisit.h"
#include "matcher/Vizad.h"

namespace {

using vizad::CaptureValue;
using vizad::PatternNode;
using vizad::Vizad;

void Ignore(std::uint32_t, std::uint32_t, CaptureValue*) {}

// The nodes and the events of the tree list headed by `head`.
struct TreeSize {
  std::size_t nodes = 0;
  std::size_t events = 0;
};
TreeSize SizeOf(const PatternNode* head) {
  struct Counter {
    TreeSize size;
    bool Pre(const PatternNode* node, std::size_t) {
      ++size.nodes;
      for (const vizad::EventLink* link = node->Events; link != nullptr; link = link->Next) {
        ++size.events;
      }
      return true;  // and its children
    }
    void Post(const PatternNode*, std::size_t) {}
  };
  Counter counter;
  vizad::VisitTrees(head, counter);
  return counter.size;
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

// The matcher's index counters by name: the one list of them, so that a new
// counter is one more line here (a counter the matcher does not have yet is
// left out).
template <typename Counters>
std::map<std::string, double> CounterTable(const Counters& counters) {
  std::map<std::string, double> table = {
      {"indexed_walks", static_cast<double>(counters.IndexedWalks)},
      {"plain_walks", static_cast<double>(counters.PlainWalks)},
      {"considered", static_cast<double>(counters.Considered)},
      {"candidates", static_cast<double>(counters.Candidates)},
      {"builds", static_cast<double>(counters.Builds)},
  };
  if constexpr (requires { counters.FragmentMatches; }) {
    table["fragment_matches"] = static_cast<double>(counters.FragmentMatches);
  }
  return table;
}

std::string SlotName(unsigned slot) {
  if (slot > 32 && slot < 127) return std::string(1, static_cast<char>(slot));
  return std::to_string(slot);
}

// Adds to `sum` what each counter gained from `before` to `after`.
void AddSince(const std::map<std::string, double>& before,
              const std::map<std::string, double>& after, std::map<std::string, double>& sum) {
  for (const auto& [name, value] : after) sum[name] += value - before.at(name);
}

// What the default policy did over a sample of lines.
struct DefaultRun {
  std::map<std::string, double> Counters;  // CounterTable, summed over both matchers below
  std::string Methods;                     // slot 0's method, then how many other trees used each
  std::string Trees;                       // per tree walked: "SLOT=METHOD ...", slot 0 first
  std::size_t IndexBytes = 0;              // the memory of the indexes it built, both matchers
};

// Feeds the first `sample` lines of `corpus` under the default policy and
// reads, per tree, how the matcher walked it from its own counters: the
// patterns that open with a capture (slot 0) go to one matcher and the rest
// to another, so that each line's walk of each matcher covers one tree only
// and the counters' change belongs to it. A tree is "index" when its walks
// went through the index, "walk" when node by node, and "index N%" when
// only some did (the index may leave a line to the plain walk). Slot names
// are the first byte as a character, or its number.
DefaultRun RunDefaultPolicy(const std::vector<std::string>& patterns, const Corpus& corpus,
                            std::size_t sample) {
  Vizad capturesFirst('#');
  Vizad literalFirst('#');
  for (const std::string& pattern : patterns) {
    Vizad& matcher = pattern[0] == capturesFirst.CaptureDelimiter ? capturesFirst : literalFirst;
    matcher.RegisterEvent(pattern.c_str(), Ignore, 0);
  }
  struct Walks {
    double indexed = 0;  // walks through the index
    double plain = 0;    // walks node by node
  };
  std::array<Walks, 256> walks{};
  DefaultRun run;
  const auto feed = [&run, &walks](Vizad& matcher, unsigned slot, const char* line) {
    const std::map<std::string, double> before = CounterTable(matcher.IndexStatistics());
    matcher.FeedLine(line);
    const std::map<std::string, double> after = CounterTable(matcher.IndexStatistics());
    walks[slot].indexed += after.at("indexed_walks") - before.at("indexed_walks");
    walks[slot].plain += after.at("plain_walks") - before.at("plain_walks");
    AddSince(before, after, run.Counters);
  };
  for (std::size_t i = 0; i < sample; ++i) {
    const char* line = corpus.Line(i);
    if (line[0] == '\0') continue;
    feed(capturesFirst, 0, line);
    feed(literalFirst, vizad::SlotOfFirstByte(static_cast<unsigned char>(line[0])), line);
  }
  run.IndexBytes = capturesFirst.IndexBytes() + literalFirst.IndexBytes();
  // Slot 0 by itself, then the other trees by method.
  std::map<std::string, std::size_t> others;
  for (unsigned slot = 0; slot < 256; ++slot) {
    const double total = walks[slot].indexed + walks[slot].plain;
    if (total == 0) continue;
    std::string method = "walk";
    if (walks[slot].indexed * 100 >= total * 99) {
      method = "index";
    } else if (walks[slot].indexed > 0) {
      method = "index " + std::to_string(static_cast<int>(walks[slot].indexed * 100 / total)) + "%";
    }
    if (!run.Trees.empty()) run.Trees += ' ';
    run.Trees += SlotName(slot) + "=" + method;
    if (slot == 0) {
      run.Methods = "slot 0 " + method;
    } else {
      ++others[method];
    }
  }
  for (const auto& [method, trees] : others) {
    run.Methods += (run.Methods.empty() ? "" : ", ") + std::to_string(trees) + " trees " + method;
  }
  return run;
}

}  // namespace

WorkFigures DescribeWork(const std::string& workload, const std::vector<std::string>& patterns,
                         const Corpus& corpus) {
  WorkFigures figures;
  const std::size_t before = mallinfo2().uordblks;
  Vizad matcher('#');
  matcher.SetIndexPolicy(vizad::IndexPolicy::PlainWalkOnly());
  for (const std::string& pattern : patterns) matcher.RegisterEvent(pattern.c_str(), Ignore, 0);
  const std::size_t treeBytes = mallinfo2().uordblks - before;
  std::size_t nodes = 0;
  for (const PatternNode* root : matcher.RootSlots()) nodes += SizeOf(root).nodes;
  WalkCounter counter;
  const std::size_t sample = std::min<std::size_t>(corpus.size(), 20000);
  for (std::size_t i = 0; i < sample; ++i) matcher.FeedLine(corpus.Line(i), counter);

  // The default policy over the same lines: per tree the method it used,
  // and what its indexes considered.
  const DefaultRun byDefault = RunDefaultPolicy(patterns, corpus, sample);
  figures.Methods = byDefault.Methods;
  figures.Trees = byDefault.Trees;
  const std::map<std::string, double>& defaultCounters = byDefault.Counters;

  // A fresh matcher with the index on for every tree: the first line builds
  // the indexes of slot 0 and of its own tree, and the memory figure holds
  // the indexes of every tree the sample walked.
  Vizad indexed('#');
  indexed.SetIndexPolicy(vizad::IndexPolicy::IndexAlways());
  for (const std::string& pattern : patterns) indexed.RegisterEvent(pattern.c_str(), Ignore, 0);
  const auto start = std::chrono::steady_clock::now();
  indexed.FeedLine(corpus.Line(0));
  const double buildNs =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  for (std::size_t i = 1; i < sample; ++i) indexed.FeedLine(corpus.Line(i));
  const std::map<std::string, double> counters = CounterTable(indexed.IndexStatistics());
  const auto perLine = [sample](double n) { return n / static_cast<double>(sample); };
  const double walks = counters.at("indexed_walks");
  figures.Counters = {
      {"nodes_tried_per_line", perLine(static_cast<double>(counter.tried))},
      {"searches_per_line", perLine(static_cast<double>(counter.searches))},
      {"considered_per_line", perLine(counters.at("considered"))},
      {"candidates_per_line", perLine(counters.at("candidates"))},
      {"default_considered_per_line", perLine(defaultCounters.at("considered"))},
      {"default_candidates_per_line", perLine(defaultCounters.at("candidates"))},
      {"fragment_matches_per_scan", counters.count("fragment_matches") == 0 || walks == 0
                                        ? -1
                                        : counters.at("fragment_matches") / walks},
      {"default_index_to_tree_memory",
       static_cast<double>(byDefault.IndexBytes) / static_cast<double>(treeBytes)},
      {"index_to_tree_memory",
       static_cast<double>(indexed.IndexBytes()) / static_cast<double>(treeBytes)},
      {"index_build_ns_per_pattern", buildNs / static_cast<double>(patterns.size())},
  };
  std::fprintf(stderr,
               "work %-15s %zu nodes, %.0f KB of trees; plain walk: %.1f nodes tried and %.1f "
               "searches a line; index on every tree: %.2f end nodes considered and %.2f "
               "candidates a line, %.0f KB (%.2f of the trees), first build %.0f us (%.0f ns a "
               "pattern); default policy: %.2f considered, %.2f candidates a line; methods: %s\n",
               workload.c_str(), nodes, static_cast<double>(treeBytes) / 1024.0,
               figures.Counters["nodes_tried_per_line"], figures.Counters["searches_per_line"],
               figures.Counters["considered_per_line"], figures.Counters["candidates_per_line"],
               static_cast<double>(indexed.IndexBytes()) / 1024.0,
               figures.Counters["index_to_tree_memory"], buildNs / 1000.0,
               figures.Counters["index_build_ns_per_pattern"],
               figures.Counters["default_considered_per_line"],
               figures.Counters["default_candidates_per_line"], figures.Trees.c_str());
  return figures;
}
