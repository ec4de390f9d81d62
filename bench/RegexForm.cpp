// Regular expressions of matcher patterns, and the comparison of an engine's
// events with ours where the two are comparable.
#include "bench/RegexForm.h"

#include <cstdio>
#include <map>

#include "tests/support/PatternShape.h"

// Writes a matcher pattern as a detecting and a capturing regex, and checks an engine's events
// against the matcher's line by line. Both expressions are built from the literal runs that
// RegexForm::Of reads, with bytes other than ASCII letters, digits and blanks hex-escaped so that
// no literal byte acts as a regex operator. SameEventsWhereComparable groups both event lists by
// line, walks them in step and asks Explained whether an extra engine event may be set aside.
std::string FoldedLiteral(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) {
      out += '[';
      // The two cases of an ASCII letter differ in bit 0x20 alone: 'g' (0x67) gives 0x47 and 0x67,
      // written [Gg].
      out += static_cast<char>(u & ~0x20);
      out += static_cast<char>(u | 0x20);
      out += ']';
    } else if ((u >= '0' && u <= '9') || u == ' ') {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    }
  }
  return out;
}

std::string EscapeLiteral(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
    if (plain) {
      escaped += c;
    } else {
      char hex[8];
      // Where char is signed, byte 0xE9 would be passed as a negative int without the cast and
      // print as FFFFFFE9, not E9.
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
      escaped += hex;
    }
  }
  return escaped;
}

RegexForm RegexForm::Of(std::uint32_t id, const std::string& pattern) {
  const PatternShape shape = ReadPattern(pattern, '#');
  return RegexForm{id, shape.Runs, shape.Captures.size()};
}

bool RegexForm::AsciiOnly() const {
  for (const std::string& run : Runs) {
    for (const char c : run) {
      if (static_cast<unsigned char>(c) > 127) return false;
    }
  }
  return true;
}

std::string RegexForm::DetectExpression(bool caseless) const {
  // The anchors and the ".*" next to an empty first or last run go, and
  // empty runs between captures are skipped: "#*#you gain#*#" is searched as
  // "you gain", as a user would write it.
  const auto literal = [caseless](const std::string& run) {
    return caseless ? EscapeLiteral(run) : FoldedLiteral(run);
  };
  std::string out;
  if (!Runs.front().empty()) {
    out += '^';
    out += literal(Runs.front());
  }
  for (std::size_t i = 1; i + 1 < Runs.size(); ++i) {
    if (Runs[i].empty()) continue;
    if (!out.empty()) out += ".*";
    out += literal(Runs[i]);
  }
  // Without a capture the one run is both first and last; the size check keeps it from being
  // written twice.
  if (Runs.size() > 1 && !Runs.back().empty()) {
    if (!out.empty()) out += ".*";
    out += literal(Runs.back());
  }
  if (Runs.size() == 1 || !Runs.back().empty()) out += "$";
  return out.empty() ? "^" : out;  // every run empty: every line
}

std::string RegexForm::CaptureExpression() const {
  std::string out = "^";
  for (std::size_t i = 0; i < Runs.size(); ++i) {
    // Runs "", "hit ", "." give ^(.*?)[Hh][Ii][Tt] (.*)\x2E$: lazy groups up to the last one,
    // which is greedy.
    if (i > 0) out += i + 1 == Runs.size() ? "(.*)" : "(.*?)";
    out += FoldedLiteral(Runs[i]);
  }
  return out + "$";
}

bool RegexForm::Explained(const std::string& line) const {
  // The test for an empty last run must come before back() is called on it below, which is
  // undefined on an empty string.
  if (Captures == 0 || Runs.back().empty() || line.size() < 2) return false;
  const char last = Runs.back().back();
  const auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
  // For "#a#." on "10.30." the first run is empty, so the scan covers indexes 0 to 4 and finds '.'
  // at 2. The final byte is left out because the pattern's own ending accounts for it.
  for (std::size_t i = Runs.front().size(); i + 1 < line.size(); ++i) {
    if (fold(line[i]) == fold(last)) return true;
  }
  return false;
}

namespace {

// The events of each line, in order.
std::map<std::uint32_t, std::vector<const FoundEvent*>> ByLine(
    const std::vector<FoundEvent>& events) {
  std::map<std::uint32_t, std::vector<const FoundEvent*>> lines;
  // The map holds pointers into `events`, so that vector must outlive it and stay unchanged.
  for (const FoundEvent& event : events) lines[event.Line].push_back(&event);
  return lines;
}

std::string Describe(const std::vector<const FoundEvent*>& events) {
  std::string text;
  for (const FoundEvent* event : events) {
    text += ' ';
    text += std::to_string(event->ID);
    text += '(';
    for (std::size_t i = 0; i < event->Captures.size(); ++i) {
      if (i > 0) text += '|';
      text += event->Captures[i];
    }
    text += ')';
  }
  return text.empty() ? " (none)" : text;
}

bool Same(const FoundEvent& a, const FoundEvent& b) {
  return a.ID == b.ID && a.Captures == b.Captures;
}

}  // namespace

bool SameEventsWhereComparable(const std::string& engine, const std::vector<FoundEvent>& ours,
                               const std::vector<FoundEvent>& theirs,
                               const std::vector<std::string>& lines,
                               const std::vector<RegexForm>& forms, std::size_t& incomparable) {
  const auto expected = ByLine(ours);
  const auto found = ByLine(theirs);
  static const std::vector<const FoundEvent*> kNone;
  incomparable = 0;
  std::size_t differing = 0;
  for (std::uint32_t line = 0; line < lines.size(); ++line) {
    const auto a = expected.find(line);
    const auto b = found.find(line);
    const std::vector<const FoundEvent*>& mine = a == expected.end() ? kNone : a->second;
    const std::vector<const FoundEvent*>& other = b == found.end() ? kNone : b->second;
    // Walk both in order; an extra event of theirs may be set aside when
    // the first-occurrence rule explains it.
    std::size_t i = 0;
    bool extra = false;
    bool same = true;
    // With ours 1, 3 and theirs 1, 2, 3, event 2 leaves i in place if Explained accepts it, and 3
    // then still meets our 3.
    for (const FoundEvent* event : other) {
      if (i < mine.size() && Same(*mine[i], *event)) {
        ++i;
      } else if ((i >= mine.size() || mine[i]->ID != event->ID) &&
                 forms[event->ID - 1].Explained(lines[line])) {
        // An event with the ID we expect next but other captures never gets here: it counts as a
        // difference.
        extra = true;
      } else {
        same = false;
        break;
      }
    }
    // The walk follows their events, so an event only we have shows up as i stopping short of the
    // end.
    if (same && i == mine.size()) {
      incomparable += extra ? 1 : 0;
      continue;
    }
    // Each differing line is counted, but only the first five are printed.
    if (++differing <= 5) {
      std::fprintf(stderr, "  line %u: \"%s\"\n    vizad:%s\n    %s:%s\n", line,
                   lines[line].c_str(), Describe(mine).c_str(), engine.c_str(),
                   Describe(other).c_str());
    }
  }
  if (differing == 0) {
    std::fprintf(stderr,
                 "check %-26s same events and captures as vizad on all %zu lines (%zu events; "
                 "%zu lines where the walk's first-occurrence rule drops one of its events)\n",
                 engine.c_str(), lines.size(), ours.size(), incomparable);
    return true;
  }
  std::fprintf(stderr, "check %-26s DIFFERS from vizad on %zu of %zu lines: not timed\n",
               engine.c_str(), differing, lines.size());
  return false;
}
