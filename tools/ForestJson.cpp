// Writes a Vizad's trees as JSON, through the matcher's tree visit, which
// needs no recursion, so that a tree of any depth can be dumped. Tested by
// tests/tools/vizad_match_test.py (--dump) and
// tests/matcher/RegistrationTest.cpp.
#include "tools/ForestJson.h"

#include "matcher/Forest.h"
#include "matcher/TreeVisit.h"
#include "matcher/Vizad.h"
#include "tools/JsonText.h"

namespace {

using vizad::EventLink;
using vizad::NodeType;
using vizad::PatternNode;
using vizad::Vizad;

// Writes the list that begins at `first` and every subtree below it: a node's
// object is opened before its children and closed after them.
void AppendNodeList(std::string& out, const PatternNode* first) {
  struct NodeWriter {
    std::string& out;  // the JSON so far
    bool Pre(const PatternNode* node, std::size_t) {
      if (node->PrevSibling != nullptr) out += ',';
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
      return true;
    }
    void Post(const PatternNode*, std::size_t) { out += "]}"; }
  };
  out += '[';
  vizad::VisitTrees(first, NodeWriter{out});
  out += ']';
}

}  // namespace

std::string ForestJson(const Vizad& matcher) {
  std::string out = "{\"last_id\":" + std::to_string(matcher.LastIssuedID()) + ",\"slots\":[";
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
