// PeerPattern: a matcher pattern of the shapes the benchmarks use, read so
// that a regex engine can be given an expression with the same meaning and
// the same captures.
//
//   floating   "#a#L1#b#L2#c#"  ->  L1(.*?)L2   a = before the match, b = the
//                                               group, c = after the match
//              "#a#L1#b#"       ->  L1          a = before, b = after
//   anchored   "P#a#."          ->  P([^.]*)\.  the whole line; a = the group
//
// The matcher takes each literal text at its first occurrence, so a capture
// between two texts is the shortest one (a lazy group), the last capture is
// the rest of the line, and a text before the first capture must begin the
// line. A final "." must be the first '.' after the prefix: [^.]*.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/EventSink.h"

struct PeerPattern {
  std::uint32_t ID;                // the matcher's event ID for this pattern
  std::string Text;                // the matcher's own pattern text
  bool Anchored;                   // "P#a#." rather than beginning with a capture
  std::vector<std::string> Texts;  // the literal texts: P, or L1 (and L2)
  std::vector<std::string> Names;  // the capture names in order

  // Reads `text`; exits with a message when it is of no shape above.
  static PeerPattern Parse(std::uint32_t id, const std::string& text);

  // The expression with its one capturing group (anchored: to be matched
  // against the whole line; floating: searched for).
  std::string CaptureExpression() const;
  // The same without a group, anchors written out, for detection sets.
  std::string DetectExpression() const;

  // Delivers the event and its captures, given the match [begin, end) in the
  // line of `length` bytes and the group [group, group + groupLength).
  void Deliver(const char* line, std::size_t length, std::size_t begin, std::size_t end,
               const char* group, std::size_t groupLength, EventSink& sink) const;
};
