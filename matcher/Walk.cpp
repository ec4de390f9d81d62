// Vizad line feeding: FeedLine picks the two trees a line is walked through,
// WalkTree follows a tree's literal segments through the line depth first and
// hands every candidate node to EvaluateCandidate, and the dispatch runs and
// releases the queued calls once the tree's walk is over.
//
// The walk is a quick filter. With "#*#This makes #1# Death#*#" in slot 0:
//
//   capture "*"        consumes nothing, passed through
//   "This makes "      searched from the level's start; found, position after it
//   capture "1"        passed through
//   " Death"           searched from there; found at the line end -> candidate
//   capture "*"        no children: a candidate whatever is left
//
// Every literal is taken at its first occurrence at or after the position; a
// literal that is not found prunes its whole subtree, and each sibling starts
// again from the position its level began at.
#include <cstring>

#include "matcher/SpillArray.h"
#include "matcher/Text.h"
#include "matcher/Vizad.h"

namespace {

// Paths of up to this many nodes are walked with the fixed stack.
constexpr std::size_t kWalkStackFixed = 100;

// Runs the queued calls from the head on, releasing each call and its values
// as soon as its callback returns. Returns how many ran.
int RunPendingCalls(PendingCall* pending) {
  int count = 0;
  while (pending != nullptr) {
    PendingCall* call = pending;
    pending = call->Next;
    call->Callback(call->ID, call->UserData, call->Values);
    vizad_text::ReleaseValues(call->Values);
    delete call;
    ++count;
  }
  return count;
}

}  // namespace

int Vizad::WalkTree(PatternNode* head, const char* line) {
  if (head == nullptr) return 0;
  const std::size_t lineLength = std::strlen(line);
  const char* const lineEnd = line + lineLength;
  PendingCall* pending = nullptr;
  vizad_text::SpillArray<WalkEntry, kWalkStackFixed> stack;
  stack[0] = WalkEntry{line, nullptr};
  std::size_t depth = 1;
  PatternNode* node = head;
  const char* position = line;

  for (;;) {
    bool passed;  // matched or candidate: the children are tried next
    bool candidate = false;
    if (node->Type == NodeType::Literal) {
      const auto left = static_cast<std::size_t>(lineEnd - position);
      if (left > node->Length) {
        const char* found = vizad_text::FindNoCaseIn(position, left, node->Text, node->Length);
        passed = found != nullptr;
        if (passed) {
          position = found + node->Length;
          candidate = position == lineEnd;
        }
      } else if (left == node->Length) {
        passed = vizad_text::EqualNoCase(position, node->Text, node->Length);
        if (passed) {
          position = lineEnd;
          candidate = true;
        }
      } else {
        passed = false;
      }
    } else {
      passed = true;
      candidate = node->FirstChild == nullptr || node->Events != nullptr;
    }
    if (candidate) EvaluateCandidate(pending, node, line, lineLength);

    if (passed && node->FirstChild != nullptr) {
      stack.Reserve(depth + 1, depth);
      stack[depth++] = WalkEntry{position, node};
      node = node->FirstChild;
      continue;
    }
    // The next node: a sibling, or the sibling of the nearest ancestor that has one.
    while (node->NextSibling == nullptr) {
      if (--depth == 0) return RunPendingCalls(pending);
      node = stack[depth].Parent;
    }
    node = node->NextSibling;
    position = stack[depth - 1].Start;
  }
}

void Vizad::FeedLine(const char* line) {
  if (line[0] == '\0') return;
  WalkTree(Roots[SlotOfFirstByte(static_cast<unsigned char>(line[0]))], line);
  WalkTree(Roots[0], line);
}
