// TreeIndex: building the index of one tree (preorder numbers, each end
// node's key chosen by cost), the cost model's trial of the tree's first
// walks, and the per-line pass: the literal scan, the replayed walk and the
// evaluation of the candidates in preorder. Tested by
// tests/matcher/IndexedFeedTest.cpp, against the plain walk by
// tests/matcher/DifferentialFeedTest.cpp, and by fuzz/MatcherFuzzer.cpp.
#include "matcher/index/TreeIndex.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "matcher/Check.h"
#include "matcher/Evaluate.h"
#include "matcher/Fold.h"
#include "matcher/LiteralStep.h"
#include "matcher/TreeVisit.h"
#include "matcher/index/ByteSignature.h"
#include "matcher/literal/HolderCounts.h"
#include "matcher/plan/CostModel.h"

namespace vizad {
namespace {

// The probes a byte of the short keys' pass when it has keys that may lie
// anywhere: its byte loop tests each byte twice (a one-byte key, a pair).
// A key set of few first pairs takes the vector pre-pass instead, which
// costs less; the rule that prices unkeyed end nodes against this pass was
// measured with both (docs/benchmarks.md, the short-key scan's section).
constexpr double kShortPassProbes = 2.0;

// One run of an end node's path: literal text joined between captures, and
// where the whole-line check needs it.
struct PathRun {
  std::string Text;  // the joined text
  KeyAnchor Anchor;  // Start before the first capture, End after the last, Whole without captures
};

// The runs of the path from the root down to `end`.
std::vector<PathRun> RunsOf(const PatternNode* end) {
  std::vector<const PatternNode*> path;
  for (const PatternNode* node = end; node != nullptr; node = node->Parent) path.push_back(node);
  std::reverse(path.begin(), path.end());
  std::vector<PathRun> runs(1, PathRun{"", KeyAnchor::Start});
  for (const PatternNode* node : path) {
    if (node->Type == NodeType::Literal) {
      runs.back().Text.append(node->Text, node->Length);
    } else {
      runs.push_back(PathRun{"", KeyAnchor::Anywhere});
    }
  }
  if (runs.size() == 1) {
    runs[0].Anchor = KeyAnchor::Whole;
  } else {
    runs.back().Anchor = KeyAnchor::End;
  }
  return runs;
}

// The name under which a run's holders are counted: a hash of its folded
// text and its anchor, so that runs equal up to letter case are one key.
std::uint64_t HolderName(const PathRun& run) {
  std::uint64_t name = 0xCBF29CE484222325u ^ static_cast<std::uint64_t>(run.Anchor);
  for (const char c : run.Text) name = (name ^ Fold(c)) * 0x100000001B3u;
  return name;
}

// The expected work of keying on a run that `holders` end nodes hold (see
// the header): the holders, less for an anchored run, less for a long one;
// `telling` is how many of its bytes tell lines apart.
double KeyCost(const PathRun& run, std::uint32_t holders, std::size_t telling) {
  const double anchor = run.Anchor == KeyAnchor::Anywhere ? 1.0 : 0.125;
  const double rarity = 16.0 / static_cast<double>(std::min<std::size_t>(telling, 16));
  return static_cast<double>(holders) * anchor * rarity;
}

// The cheapest run to key an end node on, the longer of equal ones, among
// those `telling` (run -> bytes that tell lines apart, 0: not a candidate)
// admits; null when it admits none.
template <typename Telling>
const PathRun* CheapestRun(const std::vector<PathRun>& runs, const HolderCounts& holders,
                           Telling&& telling) {
  const PathRun* best = nullptr;
  double bestCost = 0;
  for (const PathRun& run : runs) {
    const std::size_t bytes = telling(run);
    if (bytes == 0) continue;
    const double cost = KeyCost(run, holders.Count(HolderName(run)), bytes);
    if (best == nullptr || cost < bestCost ||
        (cost == bestCost && run.Text.size() > best->Text.size())) {
      best = &run;
      bestCost = cost;
    }
  }
  return best;
}

// The run to key an end node on: the cheapest of a fragment or more; null
// when every run is shorter than a fragment.
const PathRun* KeyRun(const std::vector<PathRun>& runs, const HolderCounts& holders) {
  return CheapestRun(runs, holders, [](const PathRun& run) {
    return run.Text.size() >= FragmentScan::kFragment ? run.Text.size() : 0;
  });
}

// The run to key an end node on when none is long enough for a fragment:
// the cheapest of 1 .. ShortKeyScan::kLongest bytes, a run that must begin
// the line counted a byte shorter (the tree's slot already holds the line's
// first byte); null when no run says anything.
const PathRun* ShortKeyRun(const std::vector<PathRun>& runs, const HolderCounts& holders) {
  return CheapestRun(runs, holders, [](const PathRun& run) -> std::size_t {
    VIZAD_DCHECK(run.Text.size() <= ShortKeyScan::kLongest);
    if (run.Text.empty()) return 0;
    return run.Text.size() - (run.Anchor == KeyAnchor::Start ? 1 : 0);
  });
}

// One end node and its path's runs.
struct EndRuns {
  std::uint32_t Node;         // preorder number
  std::vector<PathRun> Runs;  // its path's runs
  std::uint32_t Head;  // the last node of its first run, or ~0u when the path opens with a capture
  std::uint64_t Signature;  // ByteSignature of its path's literal text
  std::uint32_t Literals;   // literal nodes on its path, itself included
};

}  // namespace

// Preorder, as the walk goes: a node, its children's subtrees, then its
// next sibling; with each end node's runs and the last node of its first
// run.
struct TreeIndex::Numbering {
  TreeIndex& index;
  std::vector<EndRuns> ends;              // end nodes, in preorder
  std::vector<std::uint32_t> open;        // open[d]: preorder number of the open node at depth d
  std::vector<std::uint64_t> signatures;  // signatures[d]: ByteSignature of the path to open[d]
  bool unusable = false;                  // too deep or too large: the walk handles the tree
  bool Pre(PatternNode* node, std::size_t depth) {
    if (unusable) return false;
    if (depth >= kMaxDepth ||
        index.nodes_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) {
      unusable = true;
      return false;
    }
    const auto number = static_cast<std::uint32_t>(index.nodes_.size());
    const bool literal = node->Type == NodeType::Literal;
    const std::uint32_t parent = depth == 0 ? kNoParent : open[depth - 1];
    index.nodes_.push_back(Node{node, literal ? node->Text : nullptr, node->Length, parent});
    open.resize(depth + 1);
    open[depth] = number;
    signatures.resize(depth + 1);
    signatures[depth] = (depth == 0 ? 0 : signatures[depth - 1]) |
                        (literal ? ByteSignature(node->Text, node->Length) : 0);
    if (node->Events != nullptr) {
      std::uint32_t head = kNoParent;
      for (std::size_t d = 0; d <= depth && index.nodes_[open[d]].Text != nullptr; ++d) {
        head = open[d];
      }
      std::uint32_t literals = 0;
      for (std::size_t d = 0; d <= depth; ++d) literals += index.nodes_[open[d]].Text != nullptr;
      ends.push_back(EndRuns{number, RunsOf(node), head, signatures[depth], literals});
    }
    return true;
  }
  void Post(PatternNode*, std::size_t) {}
};

namespace {

// How one end node is keyed: on a run of FragmentScan's, on a short run, or
// (Run null) not at all.
struct KeyChoice {
  const PathRun* Run;  // the key's run, in the end node's runs; null: no key
  bool Short;          // a run of 1-3 bytes, for ShortKeyScan
};

// Every end node's key: the cheapest of its runs, by how many end nodes
// hold each run; an end node whose runs are all shorter than a fragment is
// keyed on a short run.
std::vector<KeyChoice> ChooseKeys(const std::vector<EndRuns>& ends) {
  HolderCounts holders;
  for (const EndRuns& end : ends) {
    for (const PathRun& run : end.Runs) {
      if (!run.Text.empty()) holders.Add(HolderName(run));
    }
  }
  std::vector<KeyChoice> choices;
  choices.reserve(ends.size());
  for (const EndRuns& end : ends) {
    if (const PathRun* run = KeyRun(end.Runs, holders)) {
      choices.push_back(KeyChoice{run, false});
    } else {
      choices.push_back(KeyChoice{ShortKeyRun(end.Runs, holders), true});
    }
  }
  return choices;
}

// Leaves unkeyed the end nodes keyed on a short run that may lie anywhere
// when they are too few to pay for the short keys' pass: a key of that kind
// makes the pass test every byte of every line, kShortPassProbes probes a
// byte, while an end node considered on every line is set aside by its
// path's signature before any replay when the line lacks a byte of its runs
// (" @ " of "#who# @ #n#"), and otherwise replays each literal of its path
// once at most. Priced in the cost model's units for a line of typical
// length, each such end node as if every line held its bytes:
//
//   the pass: 2 probes x 0.4 a byte x 47 bytes = 37.6 a line
//   "#who# @ #n#", literals " " and "@ ": 4 considered + 2 x 4 tried = 12
//
// they stay unkeyed while they add up to no more than the pass. The short
// keys that must begin or end the line are looked up in one or two places
// and stay.
void UnkeyFewShortAnywhere(const std::vector<EndRuns>& ends, std::vector<KeyChoice>& choices) {
  const auto anywhere = [](const KeyChoice& choice) {
    return choice.Short && choice.Run != nullptr && choice.Run->Anchor == KeyAnchor::Anywhere;
  };
  double unkeyed = 0;
  for (std::size_t e = 0; e < choices.size(); ++e) {
    if (anywhere(choices[e])) {
      unkeyed +=
          CostUnits::kConsidered + CostUnits::kLiteralStep * static_cast<double>(ends[e].Literals);
    }
  }
  const double pass = CostUnits::kScanByte * kShortPassProbes * CostUnits::kTypicalLine;
  if (unkeyed > pass) return;
  for (KeyChoice& choice : choices) {
    if (anywhere(choice)) choice.Run = nullptr;
  }
}

}  // namespace

std::unique_ptr<TreeIndex> TreeIndex::Build(PatternNode* head, std::uint32_t window) {
  VIZAD_DCHECK(head != nullptr);
  auto index = std::unique_ptr<TreeIndex>(new TreeIndex());
  Numbering numbering{*index, {}, {}, {}};
  VisitTrees(head, numbering);
  if (numbering.unusable) return nullptr;

  // The keys, the short ones numbered after the long. A key that begins the
  // line proves where the walk passes its run's last node: the head it
  // records.
  std::vector<KeyChoice> choices = ChooseKeys(numbering.ends);
  UnkeyFewShortAnywhere(numbering.ends, choices);
  std::vector<std::pair<std::uint32_t, KeyedEnd>> keyed;       // (key, end node)
  std::vector<std::pair<std::uint32_t, KeyedEnd>> shortKeyed;  // (short key, end node)
  for (std::size_t e = 0; e < choices.size(); ++e) {
    const EndRuns& end = numbering.ends[e];
    const PathRun* run = choices[e].Run;
    if (run == nullptr) {
      index->unkeyed_.push_back(ConsideredEnd{end.Node, end.Signature});
      continue;
    }
    const bool proves = run->Anchor == KeyAnchor::Start || run->Anchor == KeyAnchor::Whole;
    // The bytes its check needs beyond those of its key, which a line that
    // holds the key holds already.
    const std::uint64_t needs = end.Signature & ~ByteSignature(run->Text.data(), run->Text.size());
    const KeyedEnd keyedEnd{end.Node, proves ? end.Head : kNoParent,
                            static_cast<std::uint32_t>(run->Text.size()), needs};
    if (choices[e].Short) {
      shortKeyed.emplace_back(
          index->ShortKeys().AddKey(run->Text.data(), run->Text.size(), run->Anchor), keyedEnd);
    } else {
      keyed.emplace_back(index->scan_.AddKey(run->Text.data(), run->Text.size(), run->Anchor),
                         keyedEnd);
    }
  }
  index->scan_.Finish();
  index->refiling_ = std::make_unique<FragmentRefiling>(window);
  if (index->shortScan_ != nullptr) index->shortScan_->Finish();
  index->shortBase_ = static_cast<std::uint32_t>(index->scan_.KeyCount());
  for (const auto& [key, end] : shortKeyed) keyed.emplace_back(index->shortBase_ + key, end);
  index->FinishTables(keyed);
  return index;
}

void TreeIndex::FinishTables(std::vector<std::pair<std::uint32_t, KeyedEnd>>& keyed) {
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second.Node < b.second.Node;
  });
  const std::size_t keys = shortBase_ + (shortScan_ != nullptr ? shortScan_->KeyCount() : 0);
  keyFirst_.assign(keys + 1, 0);
  for (const auto& [key, end] : keyed) ++keyFirst_[key + 1];
  for (std::size_t k = 0; k < keys; ++k) keyFirst_[k + 1] += keyFirst_[k];
  keyNodes_.reserve(keyed.size());
  for (const auto& [key, end] : keyed) keyNodes_.push_back(end);
  keyNodes_.shrink_to_fit();
  const std::size_t count = nodes_.size();
  memoStamp_.assign(count, 0);
  exit_.assign(count, kNotPassed);
  seenStamp_.assign(count, 0);
  considered_.reserve(keyed.size() + unkeyed_.size());
}

std::size_t TreeIndex::Bytes() const {
  return sizeof(TreeIndex) + nodes_.capacity() * sizeof(Node) + scan_.Bytes() +
         (refiling_ != nullptr ? sizeof(FragmentRefiling) : 0) +
         (shortScan_ != nullptr ? sizeof(ShortKeyScan) + shortScan_->Bytes() : 0) +
         keyNodes_.capacity() * sizeof(KeyedEnd) + considered_.capacity() * sizeof(ConsideredEnd) +
         unkeyed_.capacity() * sizeof(ConsideredEnd) +
         (keyFirst_.capacity() + memoStamp_.capacity() + exit_.capacity() + seenStamp_.capacity()) *
             sizeof(std::uint32_t);
}

std::uint32_t TreeIndex::Exit(std::uint32_t node, const char* line, std::uint32_t length) {
  if (memoStamp_[node] == stamp_) return exit_[node];
  // The path up to the nearest node already tried on this line (or the
  // root), then its searches top down, as the walk makes them.
  std::uint32_t path[kMaxDepth];
  std::size_t depth = 0;
  std::uint32_t at = node;
  while (at != kNoParent && memoStamp_[at] != stamp_) {
    VIZAD_DCHECK(depth < kMaxDepth);  // Build refused deeper trees
    path[depth++] = at;
    at = nodes_[at].Parent;
  }
  std::uint32_t position = at == kNoParent ? 0 : exit_[at];
  while (depth > 0) {
    const std::uint32_t step = path[--depth];
    const Node& tried = nodes_[step];
    if (position != kNotPassed && tried.Text != nullptr) {  // a capture leaves the position
      ++replaySearches_;
      StepOutcome outcome;
      const char* found =
          StepLiteral(line + position, length - position, tried.Text, tried.Length, outcome);
      replayBytes_ +=
          BytesSearched(position, found != nullptr,
                        found != nullptr ? static_cast<std::size_t>(found - line) : 0, length);
      position =
          found != nullptr ? static_cast<std::uint32_t>(found - line) + tried.Length : kNotPassed;
    }
    memoStamp_[step] = stamp_;
    exit_[step] = position;
  }
  return position;
}

std::uint64_t TreeIndex::LineSignature(const char* line, std::size_t length) {
  if (!signatureTaken_) signature_ = ByteSignature(line, length), signatureTaken_ = true;
  return signature_;
}

bool TreeIndex::IsCandidate(std::uint32_t node, const char* line, std::uint32_t length) {
  const Node& end = nodes_[node];
  if (end.Text != nullptr) return Exit(node, line, length) == length;  // found, ending the line
  // A capture with events is a candidate wherever the walk reaches it.
  return end.Parent == kNoParent || Exit(end.Parent, line, length) != kNotPassed;
}

[[gnu::always_inline]] inline void TreeIndex::BeginLine() {
  if (++stamp_ == 0) {  // the stamps went round: forget every line
    std::fill(memoStamp_.begin(), memoStamp_.end(), 0);
    std::fill(seenStamp_.begin(), seenStamp_.end(), 0);
    stamp_ = 1;
  }
  considered_.clear();
  signatureTaken_ = false;
  replaySearches_ = 0;
  replayBytes_ = 0;
}

[[gnu::always_inline]] inline void TreeIndex::ConsiderKey(std::uint32_t key) {
  for (std::uint32_t i = keyFirst_[key]; i < keyFirst_[key + 1]; ++i) {
    const KeyedEnd& keyedEnd = keyNodes_[i];
    // The line begins with the key, the run that ends at the head: the
    // walk takes each of the run's nodes right where the one above ended,
    // and passes the head at the key's end, with no search to replay.
    if (keyedEnd.Head != kNoParent && memoStamp_[keyedEnd.Head] != stamp_) {
      memoStamp_[keyedEnd.Head] = stamp_;
      exit_[keyedEnd.Head] = keyedEnd.HeadExit;
    }
    if (seenStamp_[keyedEnd.Node] == stamp_) continue;
    seenStamp_[keyedEnd.Node] = stamp_;
    considered_.push_back(ConsideredEnd{keyedEnd.Node, keyedEnd.Needs});
  }
}

[[gnu::always_inline]] inline void TreeIndex::ConsiderHeldKeys(const char* line, std::size_t length,
                                                               IndexWalkWork& work) {
  const auto consider = [this](std::uint32_t key) { ConsiderKey(key); };
  if (refiling_ == nullptr) [[likely]] {
    work.FragmentMatches = scan_.Scan(line, length, consider);
  } else {
    work.FragmentMatches = refiling_->ScanAndLearn(scan_, line, length, consider);
    if (refiling_->Done()) refiling_.reset();
  }
  work.ShortLookups = 0;
  if (shortScan_ != nullptr) {
    work.ShortLookups = shortScan_->Scan(
        line, length, [this](std::uint32_t key) { ConsiderKey(shortBase_ + key); });
  }
  // An end node considered on every line is not considered on one that
  // lacks a byte of its path, as Collect would set it aside unreplayed; one
  // that passes here needs nothing more of Collect's test.
  for (const ConsideredEnd& end : unkeyed_) {
    if (end.Needs == 0 || MayHoldAll(LineSignature(line, length), end.Needs)) {
      considered_.push_back(ConsideredEnd{end.Node, 0});
    }
  }
  work.Length = length;
  work.ProbesPerByte =
      scan_.ProbesPerByte() +
      (shortScan_ != nullptr && shortScan_->ScansEveryByte() ? kShortPassProbes : 0.0);
  work.Considered = considered_.size();
}

bool TreeIndex::Collect(const char* line, std::size_t length, PendingCalls& pending,
                        IndexCounters& counters, IndexWalkWork& work) {
  if (length >= kNotPassed) return false;  // positions are 32-bit, kNotPassed none of them
  const auto length32 = static_cast<std::uint32_t>(length);
  BeginLine();
  ConsiderHeldKeys(line, length, work);
  counters.FragmentMatches += work.FragmentMatches;
  counters.Considered += considered_.size();
  // An end node whose path holds a byte the line lacks is no candidate (a
  // replay passes only where every literal of the path is found): it is
  // set aside unreplayed. The line's signature is taken at the first end
  // node that needs more than its key.
  std::size_t candidates = 0;
  for (const ConsideredEnd& end : considered_) {
    if (end.Needs != 0 && !MayHoldAll(LineSignature(line, length), end.Needs)) continue;
    if (IsCandidate(end.Node, line, length32)) considered_[candidates++] = end;
  }
  work.ReplaySearches = replaySearches_;
  work.ReplayBytes = replayBytes_;
  considered_.resize(candidates);
  counters.Candidates += candidates;
  std::sort(considered_.begin(), considered_.end(),  // the walk's order
            [](const ConsideredEnd& a, const ConsideredEnd& b) { return a.Node < b.Node; });
  for (const ConsideredEnd& end : considered_) {
    EvaluateCandidate(pending, nodes_[end.Node].Pattern, line, length);
  }
  return true;
}

}  // namespace vizad
