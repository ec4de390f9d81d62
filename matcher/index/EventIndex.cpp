// TreeIndex: building the index of one tree (preorder numbers, each end
// node's key), and the per-line pass: the literal scan, the replayed walk
// and the evaluation of the candidates in preorder.
#include "matcher/index/EventIndex.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "matcher/Check.h"
#include "matcher/Evaluate.h"
#include "matcher/search/FindNoCase.h"
#include "matcher/TreeVisit.h"

namespace vizad {
namespace {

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

// The run to key an end node on: the longest anchored run of a fragment or
// more (one place to look), else the longest run anywhere; null when every
// run is shorter than a fragment.
const PathRun* KeyRun(const std::vector<PathRun>& runs) {
  const PathRun* best = nullptr;
  for (const bool anchored : {true, false}) {
    for (const PathRun& run : runs) {
      if ((run.Anchor != KeyAnchor::Anywhere) != anchored) continue;
      if (run.Text.size() < LiteralScan::kFragment) continue;
      if (best == nullptr || run.Text.size() > best->Text.size()) best = &run;
    }
    if (best != nullptr) return best;
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<TreeIndex> TreeIndex::Build(PatternNode* head, std::uint64_t generation) {
  VIZAD_DCHECK(head != nullptr);
  auto index = std::unique_ptr<TreeIndex>(new TreeIndex());
  index->generation_ = generation;
  // Preorder, as the walk goes: a node, its children's subtrees, then its
  // next sibling.
  struct Numbering {
    TreeIndex& index;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> keyed;  // (key, end node)
    std::vector<std::uint32_t> open;  // open[d]: preorder number of the open node at depth d
    bool unusable = false;            // too deep or too large: the walk handles the tree
    bool Pre(PatternNode* node, std::size_t depth) {
      if (unusable) return false;
      if (depth >= kMaxDepth ||
          index.nodes_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) {
        unusable = true;
        return false;
      }
      const auto number = static_cast<std::uint32_t>(index.nodes_.size());
      const bool literal = node->Type == NodeType::Literal;
      index.nodes_.push_back(Node{node, literal ? node->Text : nullptr, node->Length,
                                  depth == 0 ? kNone : open[depth - 1]});
      if (node->Events != nullptr) {
        const std::vector<PathRun> runs = RunsOf(node);
        if (const PathRun* run = KeyRun(runs)) {
          keyed.emplace_back(index.scan_.AddKey(run->Text.data(), run->Text.size(), run->Anchor),
                             number);
        } else {
          index.unkeyed_.push_back(number);
        }
      }
      open.resize(depth + 1);
      open[depth] = number;
      return true;
    }
    void Post(PatternNode*, std::size_t) {}
  };
  Numbering numbering{*index, {}, {}};
  VisitTrees(head, numbering);
  if (numbering.unusable) return index;
  std::vector<std::pair<std::uint32_t, std::uint32_t>>& keyed = numbering.keyed;
  index->scan_.Finish();
  std::sort(keyed.begin(), keyed.end());
  index->keyFirst_.assign(index->scan_.KeyCount() + 1, 0);
  for (const auto& [key, end] : keyed) ++index->keyFirst_[key + 1];
  for (std::size_t k = 0; k < index->scan_.KeyCount(); ++k) {
    index->keyFirst_[k + 1] += index->keyFirst_[k];
  }
  index->keyNodes_.reserve(keyed.size());
  for (const auto& [key, end] : keyed) index->keyNodes_.push_back(end);
  const std::size_t count = index->nodes_.size();
  index->memoStamp_.assign(count, 0);
  index->exit_.assign(count, kNone);
  index->seenStamp_.assign(count, 0);
  index->considered_.reserve(keyed.size() + index->unkeyed_.size());
  index->usable_ = true;
  return index;
}

std::size_t TreeIndex::Bytes() const {
  return sizeof(TreeIndex) + nodes_.capacity() * sizeof(Node) + scan_.Bytes() +
         (keyFirst_.capacity() + keyNodes_.capacity() + unkeyed_.capacity() +
          memoStamp_.capacity() + exit_.capacity() + seenStamp_.capacity() +
          considered_.capacity()) *
             sizeof(std::uint32_t);
}

std::uint32_t TreeIndex::Exit(std::uint32_t node, const char* line, std::uint32_t length) {
  if (memoStamp_[node] == stamp_) return exit_[node];
  // The path up to the nearest node already tried on this line (or the
  // root), then its searches top down, as the walk makes them.
  std::uint32_t path[kMaxDepth];
  std::size_t depth = 0;
  std::uint32_t at = node;
  while (at != kNone && memoStamp_[at] != stamp_) {
    VIZAD_DCHECK(depth < kMaxDepth);  // Build refused deeper trees
    path[depth++] = at;
    at = nodes_[at].Parent;
  }
  std::uint32_t position = at == kNone ? 0 : exit_[at];
  while (depth > 0) {
    const std::uint32_t step = path[--depth];
    const Node& tried = nodes_[step];
    if (position != kNone && tried.Text != nullptr) {  // a capture leaves the position
      const std::uint32_t left = length - position;
      const char* found = left >= tried.Length
                              ? FindNoCaseIn(line + position, left, tried.Text, tried.Length)
                              : nullptr;
      position = found != nullptr ? static_cast<std::uint32_t>(found - line) + tried.Length : kNone;
    }
    memoStamp_[step] = stamp_;
    exit_[step] = position;
  }
  return position;
}

bool TreeIndex::IsCandidate(std::uint32_t node, const char* line, std::uint32_t length) {
  const Node& end = nodes_[node];
  if (end.Text != nullptr) return Exit(node, line, length) == length;  // found, ending the line
  // A capture with events is a candidate wherever the walk reaches it.
  return end.Parent == kNone || Exit(end.Parent, line, length) != kNone;
}

bool TreeIndex::Collect(const char* line, std::size_t length, PendingCall*& pending,
                        IndexCounters& counters) {
  VIZAD_DCHECK(usable_);
  if (length >= kNone) return false;  // positions are 32-bit
  const auto length32 = static_cast<std::uint32_t>(length);
  if (++stamp_ == 0) {  // the stamps went round: forget every line
    std::fill(memoStamp_.begin(), memoStamp_.end(), 0);
    std::fill(seenStamp_.begin(), seenStamp_.end(), 0);
    stamp_ = 1;
  }
  considered_.clear();
  scan_.Scan(line, length, [this](std::uint32_t key) {
    for (std::uint32_t i = keyFirst_[key]; i < keyFirst_[key + 1]; ++i) {
      const std::uint32_t end = keyNodes_[i];
      if (seenStamp_[end] == stamp_) continue;
      seenStamp_[end] = stamp_;
      considered_.push_back(end);
    }
  });
  considered_.insert(considered_.end(), unkeyed_.begin(), unkeyed_.end());
  counters.Considered += considered_.size();
  std::size_t candidates = 0;
  for (const std::uint32_t end : considered_) {
    if (IsCandidate(end, line, length32)) considered_[candidates++] = end;
  }
  considered_.resize(candidates);
  counters.Candidates += candidates;
  std::sort(considered_.begin(), considered_.end());  // the walk's order
  for (const std::uint32_t end : considered_) {
    EvaluateCandidate(pending, nodes_[end].Pattern, line, length);
  }
  return true;
}

}  // namespace vizad
