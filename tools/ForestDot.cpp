// Writes a Vizad's trees as DOT, through the matcher's tree visit, which
// needs no recursion, so that a tree of any depth can be drawn. Nodes are numbered in preorder
// ("n1", "n2", ...); each edge goes from a node to one of its children, in child-list order, and
// the graph asks for that order to be kept ("ordering=out"). Root lists of more than one node (slot
// 0) are kept in order by an invisible chain of edges between the roots, drawn on one rank.
// Tested by tests/tools/vizad_match_test.py (--dump --format=dot) and the
// playground test.
#include "tools/ForestDot.h"

#include <string_view>
#include <vector>

#include "matcher/Forest.h"
#include "matcher/TreeVisit.h"
#include "matcher/Vizad.h"
#include "tools/JsonText.h"

namespace {

using vizad::EventLink;
using vizad::NodeType;
using vizad::PatternNode;

// Appends `text` as the inside of a DOT quoted string.
void AppendDotQuoted(std::string& out, std::string_view text) {
  for (const char ch : text) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
}

// Writes one node statement; returns its name.
std::string AppendNode(std::string& out, const PatternNode* node, unsigned& counter) {
  // Appended rather than "n" + ...: GCC 12's release build warns falsely
  // (-Wrestrict) on a literal plus a temporary string.
  std::string name = "n";
  name += std::to_string(++counter);
  std::string label;
  AppendJsonString(label, node->Text);
  std::string events;
  for (const EventLink* link = node->Events; link != nullptr; link = link->Next) {
    events += events.empty() ? "events " : ", ";
    events +=
        std::to_string(link->Event->ID) + " (line " + std::to_string(link->Event->UserData) + ")";
  }
  out += "    " + name + " [label=\"";
  AppendDotQuoted(out, label);
  if (!events.empty()) {
    out += "\\n";
    AppendDotQuoted(out, events);
  }
  out += "\", shape=";
  out += node->Type == NodeType::Literal ? "box" : "ellipse";
  if (!events.empty()) out += ", peripheries=2";
  out += "];\n";
  return name;
}

// Writes the tree list that begins at `first`: every node, then its edges.
void AppendSlot(std::string& out, const PatternNode* first, unsigned& counter) {
  struct NodeWriter {
    std::string& out;                // the DOT so far
    unsigned& counter;               // names handed out
    std::vector<std::string> names;  // names[d]: the open node at depth d
    std::vector<std::string> roots;  // names of the list's roots, in order
    bool Pre(const PatternNode* node, std::size_t depth) {
      const std::string name = AppendNode(out, node, counter);
      if (depth == 0) {
        roots.push_back(name);
      } else {
        out += "    " + names[depth - 1] + " -> " + name + ";\n";
      }
      names.resize(depth + 1);
      names[depth] = name;
      return true;
    }
    void Post(const PatternNode*, std::size_t) {}
  };
  NodeWriter writer{out, counter, {}, {}};
  vizad::VisitTrees(first, writer);
  const std::vector<std::string>& roots = writer.roots;
  if (roots.size() > 1) {
    out += "    { rank=same; ";
    for (std::size_t i = 0; i < roots.size(); ++i) {
      if (i > 0) out += " -> ";
      out += roots[i];
    }
    out += " [style=invis]; }\n";
  }
}

}  // namespace

std::string ForestDot(const vizad::Vizad& matcher) {
  std::string out =
      "digraph vizad {\n"
      "  graph [ordering=out, fontname=\"Helvetica\", label=\"last id ";
  out += std::to_string(matcher.LastIssuedID());
  out +=
      "\"];\n"
      "  node [fontname=\"Helvetica\"];\n";
  unsigned counter = 0;
  for (unsigned slot = 0; slot < 256; ++slot) {
    const PatternNode* head = matcher.RootSlots()[slot];
    if (head == nullptr) continue;
    out += "  subgraph cluster_" + std::to_string(slot) + " {\n    label=\"slot " +
           std::to_string(slot);
    if (slot > 32 && slot < 127) {
      out += " '";
      const char ch = static_cast<char>(slot);
      AppendDotQuoted(out, std::string_view(&ch, 1));
      out += '\'';
    }
    out += "\";\n";
    AppendSlot(out, head, counter);
    out += "  }\n";
  }
  out += "}\n";
  return out;
}
