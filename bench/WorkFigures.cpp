// Counting the work of a pattern set through the matcher's observer, its
// index counters and its trees, for vesk_bench's "work" lines.
#include "bench/WorkFigures.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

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

// Fragment matches of the index's literal scan, when the matcher counts
// them; negative when it does not.
template <typename Counters>
double FragmentMatches(const Counters& counters) {
  if constexpr (requires { counters.FragmentMatches; }) {
    return static_cast<double>(counters.FragmentMatches);
  } else {
    return -1;
  }
}

std::string SlotName(unsigned slot) {
  if (slot > 32 && slot < 127) return std::string(1, static_cast<char>(slot));
  return std::to_string(slot);
}

}  // namespace

std::string TreeMethod(const Vizad& matcher, unsigned slot) {
  const PatternNode* head = matcher.RootSlots()[slot];
  if (head == nullptr) return "-";
  return SizeOf(head).events >= matcher.GetIndexPolicy().MinEvents ? "index" : "walk";
}

WorkFigures DescribeWork(const std::string& workload, const std::vector<std::string>& patterns,
                         const Corpus& corpus) {
  WorkFigures figures;
  const std::size_t before = mallinfo2().uordblks;
  Vizad matcher('#');
  const vizad::IndexPolicy defaults = matcher.GetIndexPolicy();
  matcher.SetIndexPolicy(vizad::IndexPolicy{std::numeric_limits<std::size_t>::max(), 0});
  for (const std::string& pattern : patterns) matcher.RegisterEvent(pattern.c_str(), Ignore, 0);
  const std::size_t treeBytes = mallinfo2().uordblks - before;
  std::size_t nodes = 0;
  for (const PatternNode* root : matcher.RootSlots()) nodes += SizeOf(root).nodes;
  WalkCounter counter;
  const std::size_t sample = std::min<std::size_t>(corpus.size(), 20000);
  for (std::size_t i = 0; i < sample; ++i) matcher.FeedLine(corpus.Line(i), counter);

  // The methods of the default policy, slot 0 first, then every tree it
  // indexes and a count of the rest.
  matcher.SetIndexPolicy(defaults);
  std::size_t walked = 0;
  for (unsigned slot = 0; slot < 256; ++slot) {
    const std::string method = TreeMethod(matcher, slot);
    if (method == "-") continue;
    if (slot == 0 || method != "walk") {
      if (!figures.Methods.empty()) figures.Methods += ' ';
      figures.Methods += SlotName(slot);
      figures.Methods += '=';
      figures.Methods += method;
    } else {
      ++walked;
    }
  }
  if (walked > 0) {
    figures.Methods += " +";
    figures.Methods += std::to_string(walked);
    figures.Methods += " trees=walk";
  }

  // The default policy over the same lines: what its indexes consider.
  for (std::size_t i = 0; i < sample; ++i) matcher.FeedLine(corpus.Line(i));
  const vizad::IndexCounters defaultCounters = matcher.IndexStatistics();

  // A fresh matcher with the index on for every tree: the first line builds
  // the indexes of slot 0 and of its own tree, and the memory figure holds
  // the indexes of every tree the sample walked.
  Vizad indexed('#');
  indexed.SetIndexPolicy(vizad::IndexPolicy{0, 0});
  for (const std::string& pattern : patterns) indexed.RegisterEvent(pattern.c_str(), Ignore, 0);
  const auto start = std::chrono::steady_clock::now();
  indexed.FeedLine(corpus.Line(0));
  const double buildNs =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  for (std::size_t i = 1; i < sample; ++i) indexed.FeedLine(corpus.Line(i));
  const vizad::IndexCounters& counters = indexed.IndexStatistics();
  const auto perLine = [sample](double n) { return n / static_cast<double>(sample); };
  const double walks = static_cast<double>(counters.IndexedWalks);
  figures.Counters = {
      {"nodes_tried_per_line", perLine(static_cast<double>(counter.tried))},
      {"searches_per_line", perLine(static_cast<double>(counter.searches))},
      {"considered_per_line", perLine(static_cast<double>(counters.Considered))},
      {"candidates_per_line", perLine(static_cast<double>(counters.Candidates))},
      {"default_considered_per_line", perLine(static_cast<double>(defaultCounters.Considered))},
      {"default_candidates_per_line", perLine(static_cast<double>(defaultCounters.Candidates))},
      {"fragment_matches_per_scan",
       FragmentMatches(counters) < 0 || walks == 0 ? -1 : FragmentMatches(counters) / walks},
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
               figures.Counters["default_candidates_per_line"], figures.Methods.c_str());
  return figures;
}
