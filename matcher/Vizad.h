// Vizad: a chat-pattern matcher. Patterns with #name# capture fields are
// compiled into prefix trees filed by first character; a fed line is walked
// through two of them and the callbacks of the satisfied events run with the
// captured name/value pairs.
//
// This is the library's public header: the matcher, the callback and its
// captured pairs, the index policy and counters, and the search FindNoCase.
// The records of the trees are in matcher/Forest.h, for tools that read the
// forest. Nothing here is thread-safe: one thread at a time per matcher.
// Tested by the programs of tests/matcher/.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "matcher/CallArena.h"
#include "matcher/WalkObserver.h"

namespace vizad {

struct CaptureValue;
struct EventRecord;
struct PatternNode;
class TreeIndex;
enum class NodeType : std::uint32_t;  // defined in matcher/Forest.h

// Called with the event's ID, its user word and the first captured pair (or
// null). The pairs are lent for the call only: the callee copies what it needs
// and releases nothing.
using EventCallback = void (*)(std::uint32_t ID, std::uint32_t UserData, CaptureValue* Values);

// One captured name/value pair. Both texts are its own NUL-terminated
// copies, released with it once the callback returns.
struct CaptureValue {
  char* Name;          // copy of the capture node's name
  char* Value;         // copy of the captured bytes, possibly empty
  CaptureValue* Next;  // next pair, in the pattern's capture order
};

// How a tree's walks go: node by node, or through the tree's event index,
// which gives the same callbacks in the same order in less time on trees
// whose lines hold few of their keys.
enum class WalkMethod : std::uint8_t {
  Empty,       // the slot holds no tree
  PlainWalk,   // node by node (the reference walk)
  EventIndex,  // through the tree's event index
};

// When FeedLine walks a tree through its event index rather than node by
// node, and whether it first asks the entry prefilter if the tree can match
// at all. Whatever the policy, the callbacks are the same in the same order;
// only the time differs: the index pays on trees with many events, the
// prefilter on small trees whose literals most lines lack.
struct IndexPolicy {
  enum class Use : std::uint8_t {
    ByCost,  // per tree, whichever method the cost model finds cheaper on the first lines
    Never,   // every tree node by node
    Always,  // every tree through its index (unless the tree is over an index limit)
  };
  Use Method;                // which trees use an index
  std::uint32_t QuietLines;  // a stale index is rebuilt only after this many lines
                             // fed with the forest unchanged (no rebuild per line
                             // when callbacks register on every line)
  bool EntryFilter = false;  // skip a tree when the line holds none of the literals
                             // by which a walk can enter it

  // The default: each tree's method chosen by the cost model, which counts
  // the work of both methods on the tree's first walks (see TreeMethod), and
  // the entry prefilter in front of every tree.
  static constexpr IndexPolicy ByCost() { return IndexPolicy{Use::ByCost, 2, true}; }
  // Every tree walked node by node, none skipped: the reference walk.
  static constexpr IndexPolicy PlainWalkOnly() { return IndexPolicy{Use::Never, 0, false}; }
  // Every tree through its index, built at the first line, none skipped.
  static constexpr IndexPolicy IndexAlways() { return IndexPolicy{Use::Always, 0, false}; }
};

// What the event indexes did, counted since the matcher was made.
struct IndexCounters {
  std::uint64_t IndexedWalks;     // tree walks done through an index
  std::uint64_t PlainWalks;       // tree walks node by node (FeedLine without observer)
  std::uint64_t Considered;       // end nodes whose key (unkeyed: the bytes) the line holds
  std::uint64_t Candidates;       // of those, the ones the replayed walk hands to the check
  std::uint64_t FragmentMatches;  // probes of the literal scans that met a filed fragment
  std::uint64_t Builds;           // indexes built
  std::uint64_t EntrySkips;       // tree walks the entry prefilter spared
};

class WalkPlanner;
// Releases a WalkPlanner; defined where the type is complete.
struct WalkPlannerDeleter {
  void operator()(WalkPlanner* planner) const;
};

class Vizad {
  // Changed only through RegisterEvent and Clear; read through RootSlots and
  // EventRecords.
  std::array<PatternNode*, 256> Roots;             // slot s: head of the root list filed under s
  std::map<std::uint32_t, EventRecord*> EventMap;  // every event, owned
  std::uint32_t LastID;                            // last ID handed out; 0 when none
  std::uint64_t Generation = 0;                    // bumped by every RegisterEvent and Clear
  std::array<std::uint32_t, 256> SlotEvents{};     // events whose end node lies in tree s
  IndexCounters Counters{};                        // what the fast path did
  std::unique_ptr<WalkPlanner, WalkPlannerDeleter> Planner;  // how each tree is walked; owned
  CallArena callArena_;  // the blocks of the calls being delivered, reused from line to line

  friend struct VizadInternals;  // the forest check's tests break the forest on purpose

 public:
  const char CaptureDelimiter;  // opens and closes a capture field; fixed at construction

  // An empty matcher whose captures open and close with `delimiter`.
  explicit Vizad(char delimiter);
  ~Vizad();
  Vizad(const Vizad&) = delete;
  Vizad& operator=(const Vizad&) = delete;

  // Compiles `pattern` into the trees and records one event for it. The
  // pattern is copied; `callback` must stay callable until Clear or
  // destruction. Returns the new ID, or 0 (and changes nothing) when the
  // pattern yields no segment or the IDs are exhausted. When an allocation
  // throws, the exception goes on and no event is recorded: the trees spell
  // the same paths as before and the next ID is still the same.
  std::uint32_t RegisterEvent(const char* pattern, EventCallback callback, std::uint32_t userData);

  // Releases every tree and event; the next ID handed out is 1 again.
  void Clear();

  // Walks `line` through the tree of its first character and then the tree of
  // slot 0, running the callbacks of every satisfied event before it returns.
  // The line is read only during the call. When an allocation or a callback
  // throws, the calls not yet run are dropped and the exception goes on; the
  // forest stays whole and later lines are matched as ever. An event index
  // that cannot be built for want of memory leaves its tree to the plain
  // walk, with the same results.
  void FeedLine(const char* line);

  // FeedLine with every step of the walk and every candidate's verdict
  // reported to `observer` (borrowed for the call). The callbacks are exactly
  // those of FeedLine(line).
  void FeedLine(const char* line, WalkObserver& observer);

  // The last ID handed out: 0 on a new or cleared matcher.
  std::uint32_t LastIssuedID() const { return LastID; }

  // The root slots and the event registry, read-only (records in
  // matcher/Forest.h): trees and events change only through RegisterEvent
  // and Clear. The nodes and records stay the matcher's; pointers into them
  // are valid until the next RegisterEvent or Clear.
  const std::array<PatternNode*, 256>& RootSlots() const { return Roots; }
  const std::map<std::uint32_t, EventRecord*>& EventRecords() const { return EventMap; }

  // When the event indexes are used (see IndexPolicy); takes effect at the
  // next tree walk. The index never changes a result, only the time.
  void SetIndexPolicy(const IndexPolicy& policy);
  // How the tree of `slot` is walked now, as the walk planner has it: Empty
  // without a tree; EventIndex when its index is fresh and the policy takes
  // it (Always, or by cost once the cost model has chosen it); PlainWalk
  // otherwise, and while the cost model is still counting.
  WalkMethod TreeMethod(unsigned slot) const;
  // The index counters, and the heap memory the indexes hold now.
  const IndexCounters& IndexStatistics() const { return Counters; }
  std::size_t IndexBytes() const;

 private:
  // Walks the tree of Roots[slot], read now, as the walk planner says: node
  // by node, through its index, or node by node with its work counted for
  // the planner's trial; and runs the queued calls. `lineLength` is
  // strlen(line).
  void WalkSlot(unsigned slot, const char* line, std::size_t lineLength);
  // The walk through `index` (the planner's, fresh) of tree `slot`: false,
  // with nothing run, when the line is over the index's limits.
  bool WalkIndexed(unsigned slot, TreeIndex& index, const char* line, std::size_t lineLength);

  // Inserts the bytes [start, end) below `node`, or at the root of their slot
  // when `node` is null. Returns the node at which the segment ends.
  PatternNode* AddSegment(PatternNode* node, const char* start, const char* end, NodeType type);

  // Inserts one segment into the root list of Roots[slot].
  PatternNode* InsertAtRoot(unsigned slot, const char* text, NodeType type);
};

// First occurrence of `needle` in `haystack`, ASCII letters folded; null when
// there is none. An empty needle is found at the haystack's first byte. The
// result points into `haystack`.
const char* FindNoCase(const char* haystack, const char* needle);

}  // namespace vizad
