// Translation of matcher patterns into equivalent regular expressions, and
// delivery of the captures the way the matcher cuts them.
#include "bench/PeerPattern.h"

#include <cstdio>
#include <cstdlib>

#include "bench/RegexForm.h"

namespace {

// Turns a '#'-delimited matcher pattern into a detecting and a capturing regex, and reports a
// match as the matcher would. Parse lets through just three shapes and ends the process on the
// rest, so the other methods index Texts without checking. Re2Engine puts DetectExpression in its
// set, reruns CaptureExpression for a pattern the set reports, and hands the offsets to Deliver.
[[noreturn]] void Unsupported(const std::string& text) {
  std::fprintf(stderr, "vesk_bench: no regex form for the pattern \"%s\"\n", text.c_str());
  std::exit(2);
}

}  // namespace

PeerPattern PeerPattern::Parse(std::uint32_t id, const std::string& text) {
  // Split at '#': even pieces are literal texts, odd ones capture names.
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find('#', from);
    pieces.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  PeerPattern pattern{id, text, false, {}, {}};
  if (pieces.size() == 3 && !pieces[0].empty() && pieces[2] == ".") {
    pattern.Anchored = true;
    pattern.Texts = {pieces[0]};
    pattern.Names = {pieces[1]};
  } else if ((pieces.size() == 5 || pieces.size() == 7) && pieces.front().empty() &&
             pieces.back().empty()) {
    // "#a#L1#b#" splits into "", a, L1, b, "": skipping both empty ends leaves names at odd
    // indexes and texts at even ones.
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
      (i % 2 == 1 ? pattern.Names : pattern.Texts).push_back(pieces[i]);
    }
  } else {
    Unsupported(text);
  }
  for (const std::string& name : pattern.Names) {
    if (name.empty()) Unsupported(text);
  }
  for (const std::string& literal : pattern.Texts) {
    if (literal.empty()) Unsupported(text);
  }
  return pattern;
}

std::string PeerPattern::CaptureExpression() const {
  if (Anchored) return EscapeLiteral(Texts[0]) + "([^.]*)\\.";
  if (Texts.size() == 1) return EscapeLiteral(Texts[0]);
  return EscapeLiteral(Texts[0]) + "(.*?)" + EscapeLiteral(Texts[1]);
}

std::string PeerPattern::DetectExpression() const {
  if (Anchored) {
    // Re2Engine's set is UNANCHORED, so the whole-line condition must stand in the expression;
    // CaptureExpression omits it because Re2Engine matches that one with ANCHOR_BOTH.
    std::string expression = "^";
    expression += EscapeLiteral(Texts[0]);
    expression += "[^.]*\\.$";
    return expression;
  }
  if (Texts.size() == 1) return EscapeLiteral(Texts[0]);
  return EscapeLiteral(Texts[0]) + ".*" + EscapeLiteral(Texts[1]);
}

void PeerPattern::Deliver(const char* line, std::size_t length, std::size_t begin, std::size_t end,
                          const char* group, std::size_t groupLength, EventSink& sink) const {
  sink.Event(ID);
  if (Anchored) {
    sink.Capture(group, groupLength);
    return;
  }
  sink.Capture(line, begin);
  // With one text CaptureExpression has no group, so `group` is left unread.
  if (Texts.size() == 2) sink.Capture(group, groupLength);
  sink.Capture(line + end, length - end);
}
