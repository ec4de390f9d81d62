// Vizad registration: cutting a pattern into segments, inserting them into the
// prefix trees (splitting nodes that share a beginning), recording events, and
// releasing everything on Clear and destruction.
//
// A segment is inserted into a list (a root slot's or a node's children) by
// the one node, if any, whose text shares a beginning with it, letter case
// aside. Four cases, with the list holding the node "abc":
//
//   segment "ABC"     equal up to case: the node itself; its text stays "abc"
//   segment "ab"      the segment ends inside the node: a new node "ab" takes
//                     the node's place and the node, cut down to "c", becomes
//                     its only child (keeping its buffer, events, children)
//   segment "abcdef"  the node ends inside the segment: "def" goes on into
//                     the node's child list
//   segment "abX"     both go on after "ab": a new node "ab" (its letters
//                     taken from the node, so "ab") takes the node's place,
//                     the node is cut down to "c" below it, and "X" becomes a
//                     new node at the head of "ab"'s child list, before "c"
//
// No node shares a beginning: the segment becomes a new node at the head of
// the list. Captures are looked up by their exact name and never split.
//
// A registration whose allocation throws is undone: the record leaves the
// registry, the nodes it added without events go again, and the exception
// goes on. Only a split it made may stay ("abc" as "ab" over "c"), which
// spells the same paths and changes no result.
// Tested by tests/matcher/RegistrationTest.cpp, and under failing allocations
// by tests/oom/MatcherOomTest.cpp.
#include <cstring>
#include <limits>
#include <memory>

#include "matcher/CaptureList.h"
#include "matcher/Check.h"
#include "matcher/Fold.h"
#include "matcher/Forest.h"
#include "matcher/Segments.h"
#include "matcher/TreeVisit.h"
#include "matcher/plan/WalkPlanner.h"

namespace vizad {
namespace {

PatternNode* NewNode(PatternNode* parent, PatternNode** rootSlot, const char* text,
                     std::size_t length, NodeType type) {
  std::unique_ptr<char[]> copy(CopyText(text, length));
  auto* node = new PatternNode{};
  node->Type = type;
  node->Text = copy.release();
  node->Length = type == NodeType::Literal ? static_cast<std::uint32_t>(length) : 0;
  node->Parent = parent;
  node->RootSlot = rootSlot;
  return node;
}

// Puts `upper` in the list place of `node` and hangs `node` below it as its
// only child.
void TakePlace(PatternNode* upper, PatternNode* node, PatternNode** listHead) {
  upper->NextSibling = node->NextSibling;
  upper->PrevSibling = node->PrevSibling;
  if (node->PrevSibling != nullptr) {
    node->PrevSibling->NextSibling = upper;
  } else {
    *listHead = upper;
  }
  if (node->NextSibling != nullptr) node->NextSibling->PrevSibling = upper;
  node->NextSibling = nullptr;
  node->PrevSibling = nullptr;
  node->Parent = upper;
  upper->FirstChild = node;
}

// Drops the first `n` bytes of a literal node's text, in its own buffer.
void CutFront(PatternNode* node, std::uint32_t n) {
  std::memmove(node->Text, node->Text + n, node->Length - n + 1);
  node->Length -= n;
}

// Inserts the segment `text` of type `type` into the list headed by
// *listHead, whose nodes have `parent` as Parent and `rootSlot` as RootSlot.
// Returns the node at which the segment ends.
PatternNode* InsertIntoList(PatternNode** listHead, PatternNode* parent, PatternNode** rootSlot,
                            const char* text, NodeType type) {
  for (;;) {
    const std::size_t textLength = std::strlen(text);
    PatternNode* deciding = nullptr;
    std::uint32_t shared = 0;
    for (PatternNode* node = *listHead; node != nullptr; node = node->NextSibling) {
      if (node->Type != type) continue;
      if (type == NodeType::Capture) {
        if (std::strcmp(node->Text, text) == 0) return node;
        continue;
      }
      shared = CommonPrefixLength(node->Text, text);
      if (shared > 0) {
        deciding = node;
        break;
      }
    }
    if (deciding == nullptr) {  // a new node at the head of the list
      PatternNode* node = NewNode(parent, rootSlot, text, textLength, type);
      node->NextSibling = *listHead;
      if (*listHead != nullptr) (*listHead)->PrevSibling = node;
      *listHead = node;
      return node;
    }
    const bool textEnds = textLength == shared;
    const bool nodeEnds = deciding->Length == shared;
    if (textEnds && nodeEnds) return deciding;  // equal up to letter case
    if (nodeEnds) {                             // go on below the node with the rest of the text
      parent = deciding;
      listHead = &deciding->FirstChild;
      text += shared;
      continue;
    }
    // The node is longer than what it shares: split it. The upper part takes
    // the segment's letters when the segment ends there, else the node's.
    PatternNode* upper =
        NewNode(parent, rootSlot, textEnds ? text : deciding->Text, shared, NodeType::Literal);
    TakePlace(upper, deciding, listHead);
    CutFront(deciding, shared);
    if (textEnds) return upper;
    parent = upper;
    listHead = &upper->FirstChild;
    text += shared;
  }
}

// Releases one node that has no children left: its event links (clearing the
// records' back references), its place in its list, its text and itself.
void ReleaseLeaf(PatternNode* node) {
  for (EventLink* link = node->Events; link != nullptr;) {
    EventLink* next = link->Next;
    link->Event->Node = nullptr;
    delete link;
    link = next;
  }
  if (node->PrevSibling != nullptr) {
    node->PrevSibling->NextSibling = node->NextSibling;
  } else if (node->Parent != nullptr) {
    node->Parent->FirstChild = node->NextSibling;
  } else if (*node->RootSlot == node) {
    *node->RootSlot = node->NextSibling;
  }
  if (node->NextSibling != nullptr) node->NextSibling->PrevSibling = node->PrevSibling;
  delete[] node->Text;
  delete node;
}

// Releases `node` (null: nothing) and then each ancestor in turn while it is
// a node without children and without events: what a failed registration
// added on its way down.
void ReleaseBareBranch(PatternNode* node) {
  while (node != nullptr && node->FirstChild == nullptr && node->Events == nullptr) {
    PatternNode* parent = node->Parent;
    ReleaseLeaf(node);
    node = parent;
  }
}

// Releases every node of the tree list headed by `head`: each list from its
// head on, each child's whole subtree before the next child, and a node (its
// links, then itself) once its children are gone.
void DestroyTrees(PatternNode* head) {
  struct Releaser {
    bool Pre(PatternNode*, std::size_t) { return true; }
    void Post(PatternNode* node, std::size_t) { ReleaseLeaf(node); }
  };
  VisitTrees(head, Releaser{});
}

}  // namespace

Vizad::Vizad(char delimiter)
    : Roots{}, LastID(0), Planner(new WalkPlanner(Counters)), CaptureDelimiter(delimiter) {}

Vizad::~Vizad() { Clear(); }

PatternNode* PatternNode::InsertBelow(const char* text, NodeType type) {
  return InsertIntoList(&FirstChild, this, RootSlot, text, type);
}

PatternNode* Vizad::InsertAtRoot(unsigned slot, const char* text, NodeType type) {
  return InsertIntoList(&Roots[slot], nullptr, &Roots[slot], text, type);
}

PatternNode* Vizad::AddSegment(PatternNode* node, const char* start, const char* end,
                               NodeType type) {
  const std::unique_ptr<char[]> text(CopyText(start, static_cast<std::size_t>(end - start)));
  if (node != nullptr) return node->InsertBelow(text.get(), type);
  const unsigned slot =
      type == NodeType::Capture ? 0 : SlotOfFirstByte(static_cast<unsigned char>(text[0]));
  return InsertAtRoot(slot, text.get(), type);
}

std::uint32_t Vizad::RegisterEvent(const char* pattern, EventCallback callback,
                                   std::uint32_t userData) {
  if (LastID == std::numeric_limits<std::uint32_t>::max()) return 0;
  if (CutSegments(pattern, CaptureDelimiter, [](const char*, const char*, NodeType) {}) == 0) {
    return 0;
  }
  // The record, its link and its registry entry are made before the trees
  // change, so that only the insertion of the segments can fail half-way.
  const std::uint32_t id = LastID + 1;
  std::unique_ptr<char[]> patternCopy(CopyText(pattern, std::strlen(pattern)));
  std::unique_ptr<EventRecord> record(new EventRecord{id, userData, nullptr, callback, nullptr});
  std::unique_ptr<EventLink> link(new EventLink{record.get(), nullptr, nullptr});
  const auto entry = EventMap.emplace_hint(EventMap.end(), id, record.get());
  PatternNode* node = nullptr;  // the end of the segments inserted so far
  try {
    CutSegments(pattern, CaptureDelimiter, [&](const char* start, const char* end, NodeType type) {
      node = AddSegment(node, start, end, type);
    });
  } catch (...) {
    EventMap.erase(entry);
    ReleaseBareBranch(node);
    ++Generation;  // a split on the way changed nodes an index may point to
    throw;
  }
  VIZAD_DCHECK(node != nullptr);  // the first pass counted at least one segment
  LastID = id;
  record->Node = node;
  link->Next = node->Events;
  if (node->Events != nullptr) node->Events->Prev = link.get();
  node->Events = link.release();            // the node owns its link,
  record->Pattern = patternCopy.release();  // the record its pattern,
  entry->second = record.release();         // the registry the record
  ++Generation;                             // the event indexes are stale
  ++SlotEvents[static_cast<std::size_t>(node->RootSlot - Roots.data())];
  return LastID;
}

void Vizad::Clear() {
  for (PatternNode*& slot : Roots) {
    DestroyTrees(slot);
    VIZAD_DCHECK(slot == nullptr);  // each released root left the slot to the next
  }
  for (auto& [id, record] : EventMap) {
    delete[] record->Pattern;
    delete record;
  }
  EventMap.clear();
  LastID = 0;
  ++Generation;  // the event indexes are stale
  SlotEvents.fill(0);
  // A cleared forest keeps no index memory either. No index is in use here:
  // a walk runs its callbacks only once it is done with its index.
  if (Planner != nullptr) Planner->ReleaseIndexes();
}

}  // namespace vizad
