// The event index of one tree: which events a line can satisfy, found from
// the literals the line holds, and the exact replay of the walk that decides
// which of their nodes the walk would hand to the whole-line check.
//
// Two facts make it exact. A node is tried from the position its parent left
// (siblings restart from the level's start, captures do not move it), so
// whether the walk reaches a node, and from where, depends only on the texts
// along its own path and on the line. And the whole-line check of a candidate
// is independent of every other candidate. So an end node whose check the
// line must fail can be skipped, and the others can be replayed one by one:
//
//   "#*#Orlaith tells you, '#msg#'#*#"   runs "" | "Orlaith tells you, '" |
//                                        "'" | "": the check needs the second
//                                        run somewhere in the line, so it is
//                                        the node's key (LiteralScan)
//   line "Orlaith says, 'hi'"            key absent: the node is not considered
//   line "Orlaith tells you, 'hi'"       key found: replay the path's searches
//                                        from the nearest node already tried on
//                                        this line; the last capture makes it a
//                                        candidate, which goes to the unchanged
//                                        EvaluateCandidate
//
// The candidates are evaluated in the walk's preorder (node numbers are
// preorder ranks), so the calls are queued exactly as the walk queues them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "matcher/index/LiteralScan.h"
#include "matcher/Forest.h"

namespace vizad {

// The index of one Roots tree, owned by the matcher's EventIndexSet.
class TreeIndex {
 public:
  // Paths deeper than this are not indexed: the tree is walked node by node.
  static constexpr std::size_t kMaxDepth = 128;

  // The index of the tree headed by `head` (non-null) as it is now, stamped
  // with `generation`. Reads the tree during the call only; the index keeps
  // pointers to its nodes, valid until the forest next changes. When the
  // tree is over a limit, the index is made unusable (Usable() false).
  static std::unique_ptr<TreeIndex> Build(PatternNode* head, std::uint64_t generation);

  bool Usable() const { return usable_; }
  std::uint64_t Generation() const { return generation_; }
  std::size_t Bytes() const;  // heap memory held

  // Puts one call for every event of the tree that `line` (of `length`
  // bytes) satisfies in front of `pending`, exactly as the walk would, and
  // counts what it considered. False, with nothing queued, when the line is
  // over a limit: the caller walks the tree instead. The forest must be the
  // one the index was built from.
  bool Collect(const char* line, std::size_t length, PendingCall*& pending,
               IndexCounters& counters);

 private:
  static constexpr std::uint32_t kNone = ~0u;  // no parent; not passed

  // One tree node, by preorder number.
  struct Node {
    PatternNode* Pattern;  // the tree's node (not owned)
    const char* Text;      // its literal text (not owned); null for a capture
    std::uint32_t Length;  // literal length; 0 for a capture
    std::uint32_t Parent;  // preorder number of the parent, or kNone for a root
  };
  static_assert(sizeof(std::uint32_t) * 2 + sizeof(void*) * 2 == sizeof(Node),
                "Node is two pointers and two numbers, no padding");

  // Position after the node on this line, or kNone when the walk does not
  // pass it (or does not reach it). Memoised per line.
  std::uint32_t Exit(std::uint32_t node, const char* line, std::uint32_t length);
  // Whether the walk hands end node `node` to the whole-line check.
  bool IsCandidate(std::uint32_t node, const char* line, std::uint32_t length);

  std::uint64_t generation_ = 0;
  bool usable_ = false;
  std::vector<Node> nodes_;  // every node, in preorder
  LiteralScan scan_;         // the keys
  std::vector<std::uint32_t>
      keyFirst_;  // key k's end nodes: keyNodes_[keyFirst_[k] .. keyFirst_[k+1])
  std::vector<std::uint32_t> keyNodes_;  // end nodes by key
  std::vector<std::uint32_t> unkeyed_;   // end nodes without a key of 4 bytes: always considered

  // Scratch of one Collect. Collect runs no callback (the caller runs the
  // queued calls after it returns), so a FeedLine nested in a callback never
  // finds the scratch in use: one set serves every nesting depth, and it is
  // sized at Build, so a line allocates nothing.
  std::uint32_t stamp_ = 0;                // number of the current line
  std::vector<std::uint32_t> memoStamp_;   // per node: stamp_ when exit_ is this line's
  std::vector<std::uint32_t> exit_;        // per node: Exit on the line memoStamp_ names
  std::vector<std::uint32_t> seenStamp_;   // per node: stamp_ when considered on this line
  std::vector<std::uint32_t> considered_;  // end nodes considered on this line
};

// The indexes of a matcher's trees, one per Roots slot.
struct EventIndexSet {
  std::array<std::unique_ptr<TreeIndex>, 256> Trees;  // built lazily, per slot
};

}  // namespace vizad
