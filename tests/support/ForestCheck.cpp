// The forest check: one pass over every list of every slot, iterative so that
// deep trees are checked without deep recursion, then one pass over the events.
#include "tests/support/ForestCheck.h"

#include <cstdint>
#include <set>
#include <vector>

#include "matcher/Fold.h"
#include "matcher/Forest.h"
#include "tests/support/PatternShape.h"

using vizad::EventLink;
using vizad::NodeType;
using vizad::PatternNode;
using vizad::Vizad;

namespace {

// A list still to check: its head and the node it hangs below.
struct PendingList {
  const PatternNode* head;    // first node of the list
  const PatternNode* parent;  // whose FirstChild it is; null for a root list
};

// The rules of one sibling list of `slot`. Counts its roots into `roots` and
// its event links into `links`, and puts the lists below it on `lists`.
std::string ListProblem(const Vizad& matcher, unsigned slot, const PendingList& list,
                        std::size_t& roots, std::size_t& links, std::vector<PendingList>& lists) {
  const PatternNode* parent = list.parent;
  std::set<unsigned char> firstBytes;
  std::set<std::string> names;
  const PatternNode* previous = nullptr;
  for (const PatternNode* node = list.head; node != nullptr; node = node->NextSibling) {
    if (node->PrevSibling != previous) return "a broken PrevSibling link";
    if (node->Parent != parent) return "a broken Parent link";
    if (node->RootSlot != &matcher.RootSlots()[slot]) return "a node filed under another slot";
    if (node->Text == nullptr) return "a node without text";
    if (parent == nullptr) ++roots;
    const std::string text = node->Text;
    if (node->Type == NodeType::Literal) {
      if (text.empty() || text.size() != node->Length) return "a literal's Length is wrong";
      if (text.find(matcher.CaptureDelimiter, 1) != std::string::npos) {
        return "a literal holds the delimiter past its first byte";
      }
      if (!firstBytes.insert(FoldForCheck(text[0])).second) {
        return "two siblings share a first letter";
      }
      if (parent == nullptr &&
          slot != vizad::SlotOfFirstByte(static_cast<unsigned char>(text[0]))) {
        return "a literal root in the wrong slot";
      }
    } else {
      if (node->Type != NodeType::Capture) return "a node of unknown type";
      if (text.empty() || node->Length != 0) return "a capture with no name or a Length";
      if (text.find(matcher.CaptureDelimiter) != std::string::npos) {
        return "a capture name holds the delimiter";
      }
      if (!names.insert(text).second) return "two sibling captures share a name";
      if (parent == nullptr && slot != 0) return "a capture root outside slot 0";
    }
    const EventLink* previousLink = nullptr;
    for (const EventLink* link = node->Events; link != nullptr; link = link->Next) {
      if (link->Prev != previousLink) return "a broken event link";
      if (link->Event == nullptr || link->Event->Node != node) return "an event off its node";
      previousLink = link;
      ++links;
    }
    if (node->FirstChild != nullptr) lists.push_back(PendingList{node->FirstChild, node});
    previous = node;
  }
  return std::string();
}

// The captures and literal runs on the path from the root down to `end`.
PatternShape PathShape(const PatternNode* end) {
  std::vector<const PatternNode*> chain;
  for (const PatternNode* node = end; node != nullptr; node = node->Parent) chain.push_back(node);
  PatternShape path;
  path.Runs.emplace_back();
  for (auto node = chain.rbegin(); node != chain.rend(); ++node) {
    if ((*node)->Type == NodeType::Literal) {
      path.Runs.back() += (*node)->Text;
    } else {
      path.Captures.emplace_back((*node)->Text);
      path.Runs.emplace_back();
    }
  }
  return path;
}

}  // namespace

std::string ForestProblem(const Vizad& matcher) {
  std::size_t links = 0;
  for (unsigned slot = 0; slot < 256; ++slot) {
    std::vector<PendingList> lists{PendingList{matcher.RootSlots()[slot], nullptr}};
    std::size_t roots = 0;
    while (!lists.empty()) {
      const PendingList list = lists.back();
      lists.pop_back();
      std::string problem = ListProblem(matcher, slot, list, roots, links, lists);
      if (!problem.empty()) return problem;
    }
    if (slot != 0 && roots > 1) return "a slot holds two literal roots";
  }
  if (links != matcher.EventRecords().size()) return "event links and records differ in number";
  if (matcher.EventRecords().size() != matcher.LastIssuedID()) {
    return "the IDs 1..LastID are not all recorded";
  }
  std::uint32_t expectedID = 1;
  for (const auto& [id, record] : matcher.EventRecords()) {
    if (id != expectedID++ || record->ID != id) return "an event filed under another ID";
    if (record->Node == nullptr) return "an event without an end node";
    const PatternShape path = PathShape(record->Node);
    const PatternShape pattern = ReadPattern(record->Pattern, matcher.CaptureDelimiter);
    if (path.Captures != pattern.Captures) return "an event's path names other captures";
    if (path.Runs.size() != pattern.Runs.size()) return "an event's path spells other text";
    for (std::size_t i = 0; i < pattern.Runs.size(); ++i) {
      if (!EqualFolded(path.Runs[i], pattern.Runs[i])) return "an event's path spells other text";
    }
  }
  return std::string();
}
