// Vizad: a chat-pattern matcher. Patterns with #name# capture fields are
// compiled into prefix trees filed by first character; a fed line is walked
// through two of them and the callbacks of the satisfied events run with the
// captured name/value pairs.
//
// Records are plain structs joined by raw owning pointers. Every text a record
// keeps is its own NUL-terminated copy, allocated with new[] and released with
// the record. Nothing here is thread-safe: one thread at a time per matcher.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "matcher/WalkObserver.h"

namespace vizad {

struct CaptureValue;
struct EventLink;
struct PatternNode;

// Kind of a pattern segment. The value 1 is not used.
enum class NodeType : std::uint32_t {
  Literal = 0,  // text a line must contain, ASCII letters compared without case
  Capture = 2,  // a named field that takes whatever text lies at its place
};

// Called with the event's ID, its user word and the first captured pair (or
// null). The pairs are lent for the call only: the callee copies what it needs
// and releases nothing.
using EventCallback = void (*)(std::uint32_t ID, std::uint32_t UserData, CaptureValue* Values);

// One captured name/value pair. Owns both texts.
struct CaptureValue {
  char* Name;          // copy of the capture node's name
  char* Value;         // copy of the captured bytes, possibly empty
  CaptureValue* Next;  // next pair, in the pattern's capture order
};

// One queued callback invocation. Owns its whole Values list.
struct PendingCall {
  std::uint32_t ID;        // copied from the event record
  std::uint32_t UserData;  // copied from the event record
  EventCallback Callback;  // copied from the event record
  CaptureValue* Values;    // this call's own pairs; null without captures
  PendingCall* Next;       // next queued call
};

// One registered event. Owned by Vizad::EventMap.
struct EventRecord {
  std::uint32_t ID;        // 1, 2, 3, ... counted afresh after each Clear
  std::uint32_t UserData;  // opaque; handed back to the callback
  char* Pattern;           // owned copy of the registered pattern text
  EventCallback Callback;  // called when a line satisfies the pattern
  PatternNode* Node;       // end node (not owned); null once it is destroyed
};

// One element of a node's Events list. Owned by the node; new links go first.
struct EventLink {
  EventRecord* Event;  // the record named (not owned)
  EventLink* Next;     // older link, or null
  EventLink* Prev;     // newer link, or null at the head
};

// One segment shared by one or more patterns.
struct PatternNode {
  NodeType Type;             // literal or capture
  char* Text;                // literal text or capture name; owned
  std::uint32_t Length;      // byte count of Text for a literal; 0 for a capture
  PatternNode* Parent;       // node above; null for a root
  PatternNode** RootSlot;    // the Roots slot the node's tree is filed under
  PatternNode* FirstChild;   // head of the owned child list
  PatternNode* NextSibling;  // next node of the same list, or null
  PatternNode* PrevSibling;  // previous node of the same list; null at the head
  EventLink* Events;         // owned links to the events ending here, newest first

  // Inserts one segment into this node's child list, splitting a child that
  // shares a beginning with it. Returns the node at which the segment ends;
  // it is owned by this node's subtree.
  PatternNode* InsertBelow(const char* text, NodeType type);
};

// When FeedLine walks a tree through its event index rather than node by
// node. The index gives the same callbacks in the same order; it pays on
// trees with many events. VIZAD_INDEX=always in the environment makes every
// new matcher start with {0, 0} (for tests), VIZAD_INDEX=never with the index off.
struct IndexPolicy {
  std::size_t MinEvents;     // trees with fewer events are walked node by node
  std::uint32_t QuietLines;  // a stale index is rebuilt only after this many lines
                             // fed with the forest unchanged (no rebuild per line
                             // when callbacks register on every line)
};

// What the event indexes did, counted since the matcher was made.
struct IndexCounters {
  std::uint64_t IndexedWalks;  // tree walks done through an index
  std::uint64_t PlainWalks;    // tree walks node by node (FeedLine without observer)
  std::uint64_t Considered;    // end nodes whose key the line holds
  std::uint64_t Candidates;    // of those, the ones the replayed walk hands to the check
  std::uint64_t Builds;        // indexes built
};

class TreeIndex;
struct EventIndexSet;
// Releases an EventIndexSet; defined where the type is complete.
struct EventIndexSetDeleter {
  void operator()(EventIndexSet* set) const;
};

class Vizad {
  // Changed only through RegisterEvent and Clear; read through RootSlots and
  // EventRecords.
  std::array<PatternNode*, 256> Roots;             // slot s: head of the root list filed under s
  std::map<std::uint32_t, EventRecord*> EventMap;  // every event, owned
  std::uint64_t Generation = 0;                    // bumped by every RegisterEvent and Clear
  std::array<std::uint32_t, 256> SlotEvents{};     // events whose end node lies in tree s
  IndexPolicy Policy = DefaultIndexPolicy();       // when the indexes are used
  IndexCounters Counters{};                        // what they did
  std::unique_ptr<EventIndexSet, EventIndexSetDeleter> Indexes;  // made at the first index build
  std::uint64_t FedGeneration = ~std::uint64_t{0};  // Generation when the last line was fed
  std::uint32_t LinesSinceChange = 0;               // lines fed since the forest last changed

 public:
  std::uint32_t LastID;   // last ID handed out; 0 when none
  char CaptureDelimiter;  // opens and closes a capture field

  // An empty matcher whose captures open and close with `delimiter`.
  explicit Vizad(char delimiter);
  ~Vizad();
  Vizad(const Vizad&) = delete;
  Vizad& operator=(const Vizad&) = delete;

  // Compiles `pattern` into the trees and records one event for it. The
  // pattern is copied; `callback` must stay callable until Clear or
  // destruction. Returns the new ID, or 0 (and changes nothing) when the
  // pattern yields no segment or the IDs are exhausted.
  std::uint32_t RegisterEvent(const char* pattern, EventCallback callback, std::uint32_t userData);

  // Releases every tree and event and sets LastID to 0.
  void Clear();

  // Walks `line` through the tree of its first character and then the tree of
  // slot 0, running the callbacks of every satisfied event before it returns.
  // The line is read only during the call.
  void FeedLine(const char* line);

  // FeedLine with every step of the walk and every candidate's verdict
  // reported to `observer` (borrowed for the call). The callbacks are exactly
  // those of FeedLine(line).
  void FeedLine(const char* line, WalkObserver& observer);

  // Walks one tree (its head node, or null) against `line` and runs the calls
  // queued on the way. Returns how many callbacks ran.
  static int WalkTree(PatternNode* head, const char* line);

  // Decides which events of `candidate` the whole `line` satisfies and puts
  // one PendingCall for each in front of `pendingHead`; the caller owns them.
  static void EvaluateCandidate(PendingCall*& pendingHead, PatternNode* candidate, const char* line,
                                std::size_t lineLength);

  // The root slots and the event registry, read-only: trees and events
  // change only through RegisterEvent and Clear. The nodes and records stay
  // the matcher's; pointers into them are valid until the next Clear.
  const std::array<PatternNode*, 256>& RootSlots() const { return Roots; }
  const std::map<std::uint32_t, EventRecord*>& EventRecords() const { return EventMap; }

  // When the event indexes are used (see IndexPolicy); takes effect at the
  // next tree walk. The index never changes a result, only the time.
  void SetIndexPolicy(const IndexPolicy& policy) { Policy = policy; }
  const IndexPolicy& GetIndexPolicy() const { return Policy; }
  // The index counters, and the heap memory the indexes hold now.
  const IndexCounters& IndexStatistics() const { return Counters; }
  std::size_t IndexBytes() const;

  // The policy a new matcher starts with: VIZAD_INDEX from the environment,
  // else the measured default.
  static IndexPolicy DefaultIndexPolicy();

 private:
  // Walks the tree of Roots[slot], read now, through its index when the
  // policy allows and the index is fresh (or may be rebuilt), else node by
  // node, and runs the queued calls.
  void WalkSlot(unsigned slot, const char* line);
  // The fresh, usable index of tree `slot`, built now if the policy allows;
  // null for the plain walk. Owned by Indexes; valid until the next change
  // of the forest or the next build.
  TreeIndex* IndexFor(unsigned slot);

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
