// The matcher's records: the nodes of the pattern trees, the event registry's
// records and the queued callback invocations. Vizad.h hands out pointers to
// them (RootSlots, EventRecords, the WalkObserver's steps); tools that read
// the forest include this header to follow them.
//
// The records, their names and their fields in order are the matcher's
// design and stay as they are; a program may read them but changes the
// forest only through Vizad's RegisterEvent and Clear. Registration and
// clearing are tested by tests/matcher/RegistrationTest.cpp.
#pragma once

#include <cstdint>

#include "matcher/Vizad.h"

namespace vizad {

// Kind of a pattern segment. The value 1 is not used.
enum class NodeType : std::uint32_t {
  Literal = 0,  // text a line must contain, ASCII letters compared without case
  Capture = 2,  // a named field that takes whatever text lies at its place
};

// One queued callback invocation. Owns its whole Values list, which lives in
// the call's own block with the pairs' texts (matcher/CaptureList.h).
struct PendingCall {
  std::uint32_t ID;        // copied from the event record
  std::uint32_t UserData;  // copied from the event record
  EventCallback Callback;  // copied from the event record
  CaptureValue* Values;    // this call's own pairs; null without captures
  PendingCall* Next;       // next queued call
};

// One registered event. Owned by the matcher's event registry.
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
  // it is owned by this node's subtree. Called by registration only.
  PatternNode* InsertBelow(const char* text, NodeType type);
};

}  // namespace vizad
