// Writes a Vizad's trees as JSON, walking them without recursion so that a
// tree of any depth can be dumped.
#include "tools/ForestJson.h"

#include <vector>

#include "matcher/Vizad.h"
#include "tools/JsonText.h"

namespace {

using vizad::EventLink;
using vizad::NodeType;
using vizad::PatternNode;
using vizad::Vizad;

// Writes the list that begins at `first` and every subtree below it.
void AppendNodeList(std::string& out, const PatternNode* first) {
  out += '[';
  std::vector<const PatternNode*> open;  // nodes whose children are being written
  const PatternNode* node = first;
  while (node != nullptr) {
    out += "{\"type\":";
    out += node->Type == NodeType::Literal ? "\"literal\"" : "\"capture\"";
    out += ",\"text\":";
    AppendJsonString(out, node->Text);
    out += ",\"events\":[";
    for (const EventLink* link = node->Events; link != nullptr; link = link->Next) {
      if (link != node->Events) out += ',';
      out += std::to_string(link->Event->ID);
    }
    out += "],\"children\":[";
    if (node->FirstChild != nullptr) {
      open.push_back(node);
      node = node->FirstChild;
      continue;
    }
    out += "]}";
    // Close finished lists until a node with a next sibling is reached.
    while (node->NextSibling == nullptr && !open.empty()) {
      node = open.back();
      open.pop_back();
      out += "]}";
    }
    node = node->NextSibling;
    if (node != nullptr) out += ',';
  }
  out += ']';
}

}  // namespace

std::string ForestJson(const Vizad& matcher) {
  std::string out = "{\"last_id\":" + std::to_string(matcher.LastID) + ",\"slots\":[";
  bool firstSlot = true;
  for (unsigned slot = 0; slot < 256; ++slot) {
    if (matcher.RootSlots()[slot] == nullptr) continue;
    if (!firstSlot) out += ',';
    firstSlot = false;
    out += "{\"slot\":" + std::to_string(slot) + ",\"nodes\":";
    AppendNodeList(out, matcher.RootSlots()[slot]);
    out += '}';
  }
  out += "]}";
  return out;
}
