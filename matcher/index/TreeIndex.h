// TreeIndex: the event index of one tree. The end nodes are filed under a
// key, the literal run of their whole-line check that keeps a line's work
// least; a line's keys are found by the literal matchers (literal/), and
// for each end node considered the walk's own searches are replayed along
// its path, so exactly the candidates of the plain walk go to the unchanged
// check, in the walk's preorder. The index decides nothing about when it is
// used: it returns the work of each walk (IndexWalkWork) to the walk
// planner. Why it is exact and how keys are chosen, with worked examples:
// docs/design/event-index.md. Tested by tests/matcher/IndexedFeedTest.cpp,
// against the plain walk by tests/matcher/DifferentialFeedTest.cpp, and by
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
#include "matcher/Vizad.h"
#include "matcher/literal/FragmentRefiling.h"
#include "matcher/literal/FragmentScan.h"
#include "matcher/literal/ShortKeyScan.h"

namespace vizad {

// The work of one walk through a TreeIndex, for the walk planner's cost
// model.
struct IndexWalkWork {
  std::size_t Length = 0;           // bytes of the line
  double ProbesPerByte = 0;         // probes of the literal scans a byte of it
  std::size_t FragmentMatches = 0;  // probes that met a filed fragment
  std::size_t ShortLookups = 0;     // bytes or pairs the short keys' filter let through
  std::size_t Considered = 0;       // end nodes whose key the line holds
  std::size_t ReplaySearches = 0;   // literals the replay tried
  std::size_t ReplayBytes = 0;      // bytes their searches passed over (BytesSearched)
};

// The index of one Roots tree, owned by the walk planner's EventIndexSet.
class TreeIndex {
 public:
  // Paths deeper than this are not indexed: the tree is walked node by node.
  static constexpr std::size_t kMaxDepth = 128;
  // The index of the tree headed by `head` (non-null) as it is now, or null
  // when the tree is over a limit. Reads the tree during the call only; the
  // index keeps pointers to its nodes, valid until the forest next changes.
  // Its fragment scan learns from the first `window` lines
  // (FragmentRefiling).
  static std::unique_ptr<TreeIndex> Build(PatternNode* head, std::uint32_t window);

  std::size_t Bytes() const;  // heap memory held

  // Puts one call for every event of the tree that `line` (of `length`
  // bytes) satisfies in front of `pending`, exactly as the walk would,
  // counts what it considered and stores the walk's work in `work`. False,
  // with nothing queued, when the line is over a limit: the caller walks
  // the tree instead. The forest must be the one the index was built from.
  bool Collect(const char* line, std::size_t length, PendingCalls& pending, IndexCounters& counters,
               IndexWalkWork& work);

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
  // The ByteSignature of the line, taken at the first call of a line's pass.
  std::uint64_t LineSignature(const char* line, std::size_t length);
  // Starts a line's pass: a new stamp, nothing considered, no signature
  // taken, no replay counted.
  void BeginLine();
  // Considers every end node filed under key `key` (short keys numbered from
  // shortBase_) that is not considered yet on this line.
  void ConsiderKey(std::uint32_t key);
  // Considers the end nodes whose key `line` holds, and the unkeyed ones;
  // stores the scans' share of the walk's work in `work`.
  void ConsiderHeldKeys(const char* line, std::size_t length, IndexWalkWork& work);
  // An end node filed under its key.
  struct KeyedEnd {
    std::uint32_t Node;      // the end node's preorder number
    std::uint32_t Head;      // a key that begins the line: its run's last node; else kNoParent
    std::uint32_t HeadExit;  // the key's length: where the walk leaves Head when the key is held
    // ByteSignature of the path's literal text less the key's: the bytes
    // the check needs that a line holding the key may lack; 0 when none.
    std::uint64_t Needs;
  };
  // An end node considered on a line.
  struct ConsideredEnd {
    std::uint32_t Node;  // its preorder number
    // Its KeyedEnd's Needs; in unkeyed_, its path's signature, tested
    // before it is considered, and so 0 once it is.
    std::uint64_t Needs;
  };
  // The visit that numbers a tree's nodes for Build (TreeIndex.cpp).
  struct Numbering;
  // Sizes the per-line scratch and the key lists from `keyed` (key, end
  // node).
  void FinishTables(std::vector<std::pair<std::uint32_t, KeyedEnd>>& keyed);

  std::vector<Node> nodes_;                     // every node, in preorder
  FragmentScan scan_;                           // the keys of 4 bytes or more
  std::unique_ptr<FragmentRefiling> refiling_;  // while scan_ learns from the lines; else null
  std::unique_ptr<ShortKeyScan> shortScan_;     // keys of end nodes without such a run, or null
  // The short keys, made at the first one.
  ShortKeyScan& ShortKeys() {
    if (shortScan_ == nullptr) shortScan_ = std::make_unique<ShortKeyScan>();
    return *shortScan_;
  }
  std::uint32_t shortBase_ = 0;  // number of short key 0 in keyFirst_: scan_'s key count
  std::vector<std::uint32_t>
      keyFirst_;                    // key k's end nodes: keyNodes_[keyFirst_[k] .. keyFirst_[k+1])
  std::vector<KeyedEnd> keyNodes_;  // end nodes by key
  // End nodes considered on every line: those without a literal run, and
  // those of short runs anywhere too few to pay for the short keys' pass
  // over every byte (UnkeyFewShortAnywhere in TreeIndex.cpp); each with the
  // ByteSignature of its path's literal text as its Needs.
  std::vector<ConsideredEnd> unkeyed_;

  // Scratch of one Collect. Collect runs no callback (the caller runs the
  // queued calls after it returns), so a FeedLine nested in a callback never
  // finds the scratch in use: one set serves every nesting depth, and it is
  // sized at Build, so a line allocates nothing.
  std::uint32_t stamp_ = 0;                // number of the current line
  std::vector<std::uint32_t> memoStamp_;   // per node: stamp_ when exit_ is this line's
  std::vector<std::uint32_t> exit_;        // per node: Exit on the line memoStamp_ names
  std::vector<std::uint32_t> seenStamp_;   // per node: stamp_ when considered on this line
  std::vector<ConsideredEnd> considered_;  // end nodes considered on this line
  std::uint64_t signature_ = 0;            // LineSignature of this line, once taken
  bool signatureTaken_ = false;            // whether signature_ is this line's
  std::size_t replaySearches_ = 0;         // literals the replay tried on this line
  std::size_t replayBytes_ = 0;            // bytes after the positions they were tried from
};

}  // namespace vizad
