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

// How often one tree was walked each way.
struct TreeWalks {
  double indexed = 0;  // walks through the index
  double plain = 0;    // walks node by node
};

// The method of each tree from its walks: "index" when 99% or more went
// through the index, "walk" when none did, "index N%" between; into
// `run.Trees` per tree and `run.Methods` as slot 0's then counts of the rest.
void NameMethods(const std::array<TreeWalks, 256>& walks, DefaultRun& run) {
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
}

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
  std::array<TreeWalks, 256> walks{};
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
  NameMethods(walks, run);
  return run;
}

// What the plain walk did over a sample of lines, and the trees' size.
struct PlainRun {
  std::size_t TreeBytes = 0;  // heap held by the registered trees
  std::size_t Nodes = 0;      // nodes of every tree
  std::size_t Tried = 0;      // nodes the sample's walks tried
  std::size_t Searches = 0;   // searches they made
};

PlainRun RunPlainWalk(const std::vector<std::string>& patterns, const Corpus& corpus,
                      std::size_t sample) {
  PlainRun run;
  const std::size_t before = mallinfo2().uordblks;
  Vizad matcher('#');
  matcher.SetIndexPolicy(vizad::IndexPolicy::PlainWalkOnly());
  for (const std::string& pattern : patterns) matcher.RegisterEvent(pattern.c_str(), Ignore, 0);
  run.TreeBytes = mallinfo2().uordblks - before;
  for (const PatternNode* root : matcher.RootSlots()) run.Nodes += SizeOf(root).nodes;
  WalkCounter counter;
  for (std::size_t i = 0; i < sample; ++i) matcher.FeedLine(corpus.Line(i), counter);
  run.Tried = counter.tried;
  run.Searches = counter.searches;
  return run;
}

// What the index did over a sample of lines when forced on every tree.
struct IndexedRun {
  std::map<std::string, double> Counters;  // CounterTable at the end
  double BuildNs = 0;                      // the first line, which builds the indexes
  std::size_t IndexBytes = 0;              // the indexes of every tree the sample walked
};

IndexedRun RunIndexAlways(const std::vector<std::string>& patterns, const Corpus& corpus,
                          std::size_t sample) {
  IndexedRun run;
  Vizad indexed('#');
  indexed.SetIndexPolicy(vizad::IndexPolicy::IndexAlways());
  for (const std::string& pattern : patterns) indexed.RegisterEvent(pattern.c_str(), Ignore, 0);
  const auto start = std::chrono::steady_clock::now();
  indexed.FeedLine(corpus.Line(0));  // builds the indexes of slot 0 and of its own tree
  run.BuildNs =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  for (std::size_t i = 1; i < sample; ++i) indexed.FeedLine(corpus.Line(i));
  run.Counters = CounterTable(indexed.IndexStatistics());
  run.IndexBytes = indexed.IndexBytes();
  return run;
}

// Fragment matches a literal scan (one an indexed walk) of `counters`, or -1
// when the matcher does not count them or scanned nothing.
double FragmentMatchesPerScan(const std::map<std::string, double>& counters) {
  const double scans = counters.at("indexed_walks");
  if (counters.count("fragment_matches") == 0 || scans == 0) return -1;
  return counters.at("fragment_matches") / scans;
}

}  // namespace

WorkFigures DescribeWork(const std::string& workload, const std::vector<std::string>& patterns,
                         const Corpus& corpus) {
  const std::size_t sample = std::min<std::size_t>(corpus.size(), 20000);
  const PlainRun plain = RunPlainWalk(patterns, corpus, sample);
  const DefaultRun byDefault = RunDefaultPolicy(patterns, corpus, sample);
  const IndexedRun indexed = RunIndexAlways(patterns, corpus, sample);
  const auto perLine = [sample](double n) { return n / static_cast<double>(sample); };
  const auto ofTrees = [&plain](double bytes) {
    return bytes / static_cast<double>(plain.TreeBytes);
  };
  WorkFigures figures;
  figures.Methods = byDefault.Methods;
  figures.Trees = byDefault.Trees;
  figures.Counters = {
      {"nodes_tried_per_line", perLine(static_cast<double>(plain.Tried))},
      {"searches_per_line", perLine(static_cast<double>(plain.Searches))},
      {"default_considered_per_line", perLine(byDefault.Counters.at("considered"))},
      {"default_candidates_per_line", perLine(byDefault.Counters.at("candidates"))},
      {"default_fragment_matches_per_scan", FragmentMatchesPerScan(byDefault.Counters)},
      {"default_index_to_tree_memory", ofTrees(static_cast<double>(byDefault.IndexBytes))},
      {"considered_per_line", perLine(indexed.Counters.at("considered"))},
      {"candidates_per_line", perLine(indexed.Counters.at("candidates"))},
      {"fragment_matches_per_scan", FragmentMatchesPerScan(indexed.Counters)},
      {"index_to_tree_memory", ofTrees(static_cast<double>(indexed.IndexBytes))},
      {"index_build_ns_per_pattern", indexed.BuildNs / static_cast<double>(patterns.size())},
  };
  std::map<std::string, double>& c = figures.Counters;
  std::fprintf(stderr,
               "work %-15s %zu nodes, %.0f KB of trees; plain walk: %.1f nodes tried and %.1f "
               "searches a line; index on every tree: %.2f end nodes considered and %.2f "
               "candidates a line, %.0f KB (%.2f of the trees), first build %.0f us (%.0f ns a "
               "pattern); default policy: %.2f considered, %.2f candidates a line; methods: %s\n",
               workload.c_str(), plain.Nodes, static_cast<double>(plain.TreeBytes) / 1024.0,
               c["nodes_tried_per_line"], c["searches_per_line"], c["considered_per_line"],
               c["candidates_per_line"], static_cast<double>(indexed.IndexBytes) / 1024.0,
               c["index_to_tree_memory"], indexed.BuildNs / 1000.0, c["index_build_ns_per_pattern"],
               c["default_considered_per_line"], c["default_candidates_per_line"],
               figures.Trees.c_str());
  return figures;
}
