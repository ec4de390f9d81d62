// Comparison of the events two engines found on a corpus, line by line.
#include "bench/Equivalence.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

// A text with bytes outside printable ASCII written as \xHH.
std::string Printable(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    // The cast keeps bytes from 0x80 up positive where char is signed; without it 0xE9 would be
    // sign-extended and no longer fit the two hex digits.
    const auto u = static_cast<unsigned char>(c);
    // The backslash is escaped too, so two different texts cannot come out alike: a tab becomes
    // \x09, while the four typed characters \x09 become \x5Cx09.
    if (u >= 0x20 && u < 0x7F && u != '\\') {
      shown += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      shown += hex;
    }
  }
  return shown;
}

// Each line's events as one text, keyed by line.
std::map<std::uint32_t, std::string> ByLine(std::vector<FoundEvent> events, bool anyOrder) {
  // Without `anyOrder` the order of the events becomes part of a line's text, so a different order
  // counts as a difference. With it they are sorted by ID, and the stable sort keeps repeats of
  // one ID in the order they were delivered.
  if (anyOrder) {
    std::stable_sort(events.begin(), events.end(), [](const FoundEvent& a, const FoundEvent& b) {
      return a.Line != b.Line ? a.Line < b.Line : a.ID < b.ID;
    });
  }
  std::map<std::uint32_t, std::string> lines;
  for (const FoundEvent& event : events) {
    // Only lines with at least one event get an entry. Event 2 with the captures Bob and 5 adds "
    // 2(Bob|5)".
    std::string& text = lines[event.Line];
    text += ' ';
    text += std::to_string(event.ID);
    text += '(';
    for (std::size_t i = 0; i < event.Captures.size(); ++i) {
      if (i > 0) text += '|';
      text += Printable(event.Captures[i]);
    }
    text += ")";
  }
  return lines;
}

}  // namespace

bool SameEvents(const std::string& engine, const std::vector<FoundEvent>& ours,
                std::vector<FoundEvent> theirs, const Corpus& corpus, bool anyOrder) {
  const std::map<std::uint32_t, std::string> expected = ByLine(ours, anyOrder);
  const std::map<std::uint32_t, std::string> found = ByLine(std::move(theirs), anyOrder);
  std::vector<std::uint32_t> differing;
  // This pass finds the lines that only `expected` has or whose texts differ, the next one those
  // that only `found` has, so no line is listed twice.
  for (const auto& [line, text] : expected) {
    const auto other = found.find(line);
    if (other == found.end() || other->second != text) differing.push_back(line);
  }
  for (const auto& [line, text] : found) {
    if (expected.find(line) == expected.end()) differing.push_back(line);
  }
  // The second pass appended its lines behind those of the first; sorting puts them back in corpus
  // order before the first eight are printed.
  std::sort(differing.begin(), differing.end());
  if (differing.empty()) {
    std::fprintf(stderr,
                 "check %-26s same events and captures as vizad on all %zu lines (%zu events)\n",
                 engine.c_str(), corpus.size(), ours.size());
    return true;
  }
  std::fprintf(stderr,
               "check %-26s DIFFERS from vizad on %zu of %zu lines: it cannot express the "
               "matcher's semantics exactly and is not timed\n",
               engine.c_str(), differing.size(), corpus.size());
  for (std::size_t i = 0; i < differing.size() && i < 8; ++i) {
    const std::uint32_t line = differing[i];
    const auto a = expected.find(line);
    const auto b = found.find(line);
    std::fprintf(stderr, "  line %u: \"%s\"\n    vizad:%s\n    %s:%s\n", line,
                 Printable(std::string(corpus.Line(line), corpus.Length(line))).c_str(),
                 a == expected.end() ? " (none)" : a->second.c_str(), engine.c_str(),
                 b == found.end() ? " (none)" : b->second.c_str());
  }
  return false;
}
