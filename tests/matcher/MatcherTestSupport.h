// Helpers shared by the matcher tests: a callback that records every call it
// gets, readable descriptions of calls, pending lists and tree paths, and a
// check of the links that join a forest.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "matcher/Vizad.h"

namespace vizad::matcher_test {

// "ID(name=value,...)" for one call; the values as the line has them.
inline std::string DescribeCall(std::uint32_t id, const CaptureValue* values) {
  std::string out = std::to_string(id) + "(";
  for (const CaptureValue* pair = values; pair != nullptr; pair = pair->Next) {
    if (pair != values) out += ',';
    out += pair->Name;
    out += '=';
    out += pair->Value;
  }
  return out + ")";
}

// The calls seen by Record since the last Reset, each as DescribeCall
// gives it, joined by blanks.
inline std::string& Log() {
  static std::string log;
  return log;
}
inline void ResetLog() { Log().clear(); }

// An EventCallback that appends the call to Log().
inline void Record(std::uint32_t id, std::uint32_t, CaptureValue* values) {
  if (!Log().empty()) Log() += ' ';
  Log() += DescribeCall(id, values);
}

inline void Ignore(std::uint32_t, std::uint32_t, CaptureValue*) {}

// Describes a pending list from its head and releases it: each pair's Value,
// Name and the pair, then the call. Null values are written "ID(-)".
inline std::string TakePending(PendingCall*& head) {
  std::string out;
  while (head != nullptr) {
    PendingCall* call = head;
    head = call->Next;
    if (!out.empty()) out += ' ';
    out += call->Values == nullptr ? std::to_string(call->ID) + "(-)"
                                   : DescribeCall(call->ID, call->Values);
    for (CaptureValue* pair = call->Values; pair != nullptr;) {
      CaptureValue* next = pair->Next;
      delete[] pair->Value;
      delete[] pair->Name;
      delete pair;
      pair = next;
    }
    delete call;
  }
  return out;
}

// Checks every link of the forest: lists doubly linked, parents and root
// slots right, literal lengths equal to their texts, captures of length 0,
// and every record named by exactly one link on its own node.
inline void ExpectConsistent(const Vizad& matcher) {
  std::size_t links = 0;
  for (unsigned slot = 0; slot < 256; ++slot) {
    std::vector<const PatternNode*> lists{matcher.RootSlots()[slot]};
    std::vector<const PatternNode*> parents{nullptr};
    while (!lists.empty()) {
      const PatternNode* node = lists.back();
      const PatternNode* parent = parents.back();
      lists.pop_back();
      parents.pop_back();
      const PatternNode* previous = nullptr;
      for (; node != nullptr; previous = node, node = node->NextSibling) {
        EXPECT_EQ(node->PrevSibling, previous);
        EXPECT_EQ(node->Parent, parent);
        EXPECT_EQ(node->RootSlot, &matcher.RootSlots()[slot]);
        if (node->Type == NodeType::Literal) {
          EXPECT_EQ(node->Length, std::strlen(node->Text));
          EXPECT_GT(node->Length, 0u);
        } else {
          EXPECT_EQ(node->Type, NodeType::Capture);
          EXPECT_EQ(node->Length, 0u);
          EXPECT_GT(std::strlen(node->Text), 0u);
        }
        const EventLink* before = nullptr;
        for (const EventLink* link = node->Events; link != nullptr; link = link->Next) {
          EXPECT_EQ(link->Prev, before);
          EXPECT_EQ(link->Event->Node, node);
          before = link;
          ++links;
        }
        lists.push_back(node->FirstChild);
        parents.push_back(node);
      }
    }
  }
  EXPECT_EQ(links, matcher.EventRecords().size());
  for (const auto& [id, record] : matcher.EventRecords()) {
    EXPECT_EQ(record->ID, id);
    ASSERT_NE(record->Node, nullptr);
  }
}

}  // namespace vizad::matcher_test
