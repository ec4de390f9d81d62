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
// A key that must begin the line needs no replay of its own run: with
// "You receive #n# platinum." keyed on "You receive ", a line that begins
// with it passes the run's last node at byte 12, since every node of the run
// is found right where the one above it ended. Only the searches after the
// first capture are replayed (measured on the families workload, 3,000
// triggers: 198 -> 187 ns a line).
//
// The candidates are evaluated in the walk's preorder (node numbers are
// preorder ranks), so the calls are queued exactly as the walk queues them.
//
// Each end node's key is the run that keeps the work of a line least, not
// the first anchored one: with 300 triggers "#*#looted a <item> from
// #who#'s corpse." the tail "'s corpse." is held by all 300 end nodes, and a
// line that ends in it would replay them all; the run "looted a <item> from "
// is held by one. A run's cost is the end nodes that hold it, times 1/8 when
// it is anchored (one place in the line to hold it), times 16 / its length
// (at most 16: longer runs are rarer in text); the cheapest run is the key,
// the longer of equal ones.
//
// An end node whose runs are all shorter than 4 bytes ("#who#: #n#!") is
// keyed on its cheapest short run instead (index/ShortKeyScan.h), by the
// same cost; only one with no literal run at all ("#a#") is considered on
// every line.
//
// Which trees the index pays on is for the lines to tell (index/CostModel.h):
// by cost, a tree's first walks alternate between the plain walk and the
// index, each counting its work, and the cheaper one is kept; a tree that
// keeps the plain walk releases its tables. Tested by
// tests/matcher/IndexedFeedTest.cpp, tests/matcher/ShapeSweepTest.cpp and
// fuzz/MatcherFuzzer.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "matcher/CaptureList.h"
#include "matcher/Check.h"
#include "matcher/Fold.h"
#include "matcher/Forest.h"
#include "matcher/index/CostModel.h"
#include "matcher/index/LiteralScan.h"
#include "matcher/index/ShortKeyScan.h"

namespace vizad {

// The index of one Roots tree, owned by the matcher's EventIndexSet.
class TreeIndex {
 public:
  // Paths deeper than this are not indexed: the tree is walked node by node.
  static constexpr std::size_t kMaxDepth = 128;
  // The index of the tree headed by `head` (non-null) as it is now, stamped
  // with `generation`. Reads the tree during the call only; the index keeps
  // pointers to its nodes, valid until the forest next changes. When the
  // tree is over a limit, the index is unusable (Usable() false) and its
  // choice PlainWalk.
  static std::unique_ptr<TreeIndex> Build(PatternNode* head, std::uint64_t generation);

  // Whether the plain walk of the tree headed by `head` (non-null) costs no
  // more than the least indexed walk even when it tries every node
  // (TreeCostModel::kLeastIndexWalk): then no index can pay. Reads the tree
  // during the call only and allocates nothing.
  static bool NeverPays(const PatternNode* head);

  bool Usable() const { return usable_; }  // the tables are built
  // The cost model's choice for the tree once it has learnt (Decided()):
  // PlainWalk or EventIndex; PlainWalk before.
  WalkMethod Choice() const { return choice_; }
  bool Decided() const { return decided_; }
  // Whether the index is all it can be: usable, or over a limit (rather
  // than released after the cost model chose the plain walk).
  bool Complete() const { return usable_ || limited_; }
  // By cost, how the tree's next walk goes: while the model learns, the
  // method counted fewer times so far; then its choice.
  WalkMethod NextWalk() const;
  // Adds the work of one plain walk (literals tried, the bytes their
  // searches passed over, captures passed) or of
  // the last Collect to what the model has learnt; once it has seen enough
  // walks it decides, and a tree that keeps the plain walk releases its
  // tables. Only before the decision.
  void NotePlainWalk(std::size_t literals, std::size_t searched, std::size_t captures);
  void NoteIndexWalk();
  const TreeCosts& Costs() const { return costs_; }  // what the model has learnt
  std::uint64_t Generation() const { return generation_; }
  std::size_t Bytes() const;  // heap memory held

  // Puts one call for every event of the tree that `line` (of `length`
  // bytes) satisfies in front of `pending`, exactly as the walk would, and
  // counts what it considered. False, with nothing queued, when the line is
  // over a limit: the caller walks the tree instead. The forest must be the
  // one the index was built from; Usable() true.
  bool Collect(const char* line, std::size_t length, PendingCalls& pending,
               IndexCounters& counters);

 private:
  static constexpr std::uint32_t kNoParent = ~0u;   // Node::Parent of a root
  static constexpr std::uint32_t kNotPassed = ~0u;  // Exit of a node the walk does not pass

  // One tree node, by preorder number.
  struct Node {
    PatternNode* Pattern;  // the tree's node (not owned)
    const char* Text;      // its literal text (not owned); null for a capture
    std::uint32_t Length;  // literal length; 0 for a capture
    std::uint32_t Parent;  // preorder number of the parent, or kNoParent for a root
  };
  static_assert(sizeof(std::uint32_t) * 2 + sizeof(void*) * 2 == sizeof(Node),
                "Node is two pointers and two numbers, no padding");

  // Position after the node on this line, or kNotPassed when the walk does
  // not pass it (or does not reach it). Memoised per line.
  std::uint32_t Exit(std::uint32_t node, const char* line, std::uint32_t length);
  // Whether the walk hands end node `node` to the whole-line check.
  bool IsCandidate(std::uint32_t node, const char* line, std::uint32_t length);
  // An end node filed under its key.
  struct KeyedEnd {
    std::uint32_t Node;      // the end node's preorder number
    std::uint32_t Head;      // a key that begins the line: its run's last node; else kNoParent
    std::uint32_t HeadExit;  // the key's length: where the walk leaves Head when the key is held
  };
  // The visit that numbers a tree's nodes for Build (EventIndex.cpp).
  struct Numbering;
  // Sizes the per-line scratch and the key lists from `keyed` (key, end
  // node); the tables become usable.
  void FinishTables(std::vector<std::pair<std::uint32_t, KeyedEnd>>& keyed);
  // Takes the cheaper method once the trial's walks are in; releases the
  // tables when it is the plain walk.
  void DecideWhenLearnt();

  std::uint64_t generation_ = 0;
  bool usable_ = false;                        // tables built
  bool limited_ = false;                       // over a limit: never usable
  WalkMethod choice_ = WalkMethod::PlainWalk;  // the cost model's choice, once decided_
  bool decided_ = false;                       // the model has learnt enough
  TreeCosts costs_;                            // the work of the trial's walks
  double lastWork_ = 0;                        // the last Collect's work, in the model's units
  std::vector<Node> nodes_;                    // every node, in preorder
  LiteralScan scan_;                           // the keys of 4 bytes or more
  std::unique_ptr<ShortKeyScan> shortScan_;    // keys of end nodes without such a run, or null
  // The short keys, made at the first one.
  ShortKeyScan& ShortKeys() {
    if (shortScan_ == nullptr) shortScan_ = std::make_unique<ShortKeyScan>();
    return *shortScan_;
  }
  std::uint32_t shortBase_ = 0;  // number of short key 0 in keyFirst_: scan_'s key count
  std::vector<std::uint32_t>
      keyFirst_;                    // key k's end nodes: keyNodes_[keyFirst_[k] .. keyFirst_[k+1])
  std::vector<KeyedEnd> keyNodes_;  // end nodes by key
  std::vector<std::uint32_t> unkeyed_;  // end nodes without a literal run: always considered

  // Scratch of one Collect. Collect runs no callback (the caller runs the
  // queued calls after it returns), so a FeedLine nested in a callback never
  // finds the scratch in use: one set serves every nesting depth, and it is
  // sized at Build, so a line allocates nothing.
  std::uint32_t stamp_ = 0;                // number of the current line
  std::vector<std::uint32_t> memoStamp_;   // per node: stamp_ when exit_ is this line's
  std::vector<std::uint32_t> exit_;        // per node: Exit on the line memoStamp_ names
  std::vector<std::uint32_t> seenStamp_;   // per node: stamp_ when considered on this line
  std::vector<std::uint32_t> considered_;  // end nodes considered on this line
  std::size_t replaySearches_ = 0;         // literals the replay tried on this line
  std::size_t replayBytes_ = 0;            // bytes after the positions they were tried from
};

// The indexes of a matcher's trees, filed by Roots slot. Only the slots
// that were given an index hold room for one (most forests index one or two
// trees): a byte per slot says where its index is kept.
class EventIndexSet {
 public:
  // The index of tree `slot`, or null.
  TreeIndex* Find(unsigned slot) const {
    VIZAD_DCHECK(slot < 256);
    const std::uint8_t at = placeOf_[slot];
    return at == 0 ? nullptr : held_[at - 1].get();
  }
  // The holder of the index of tree `slot`, made at its first call (which
  // may throw std::bad_alloc, leaving the set as it was).
  std::unique_ptr<TreeIndex>& Place(unsigned slot) {
    VIZAD_DCHECK(slot < 256);
    if (placeOf_[slot] == 0) {
      held_.emplace_back();
      placeOf_[slot] = static_cast<std::uint8_t>(held_.size());
    }
    return held_[placeOf_[slot] - 1];
  }
  // Releases the index of tree `slot`, if it has one; its place stays.
  void Release(unsigned slot) {
    VIZAD_DCHECK(slot < 256);
    if (placeOf_[slot] != 0) held_[placeOf_[slot] - 1].reset();
  }
  // The memory of the set and of every index it holds.
  std::size_t Bytes() const {
    std::size_t bytes = sizeof(*this) + held_.capacity() * sizeof(held_[0]);
    for (const std::unique_ptr<TreeIndex>& tree : held_) {
      if (tree != nullptr) bytes += tree->Bytes();
    }
    return bytes;
  }

 private:
  // A byte numbers every slot that can hold a tree (the folded first bytes
  // and slot 0).
  static constexpr std::size_t kTreeSlots = [] {
    std::size_t count = 0;
    for (unsigned b = 0; b < 256; ++b) count += SlotOfFirstByte(static_cast<unsigned char>(b)) == b;
    return count;
  }();
  static_assert(kTreeSlots < 256, "a slot's place in held_ fits in a byte");

  std::array<std::uint8_t, 256> placeOf_{};       // per slot: 1 + its place in held_; 0: none
  std::vector<std::unique_ptr<TreeIndex>> held_;  // the indexes, in the order of their slots'
                                                  // first builds; null where released
};

}  // namespace vizad
