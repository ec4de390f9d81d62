// How a pattern is cut into segments: the one rule, used by RegisterEvent
// and by the tools' pattern check (tools/PatternCheck.cpp), so that a warning
// about a pattern reads it exactly as registration does.
//
// With '#' as the delimiter: 'ab##cd' gives literal 'ab', literal '#cd' (an
// escape: the second '#' begins a literal); '#a##b#' gives capture 'a',
// capture 'b' (no escape inside a capture: the first '#' closes it); 'abc#'
// gives literal 'abc' (a delimiter at the very end opens a capture that stays
// empty and is dropped); 'abc#name' gives literal 'abc', capture 'name' (the
// end of the pattern closes an open capture). Tested by
// tests/matcher/RegistrationTest.cpp.
#pragma once

#include "matcher/Forest.h"

namespace vizad {

// Cuts `pattern` into segments and hands each non-empty one, in order, to
// `segment(start, end, type)`. Returns the number of segments handed on.
template <typename SegmentSink>
inline unsigned CutSegments(const char* pattern, char delimiter, SegmentSink&& segment) {
  unsigned count = 0;
  NodeType mode = NodeType::Literal;
  const char* start = pattern;
  auto complete = [&](const char* end) {
    if (end > start) {
      segment(start, end, mode);
      ++count;
    }
  };
  const char* p = pattern;
  while (*p != '\0') {
    if (*p != delimiter) {
      ++p;
    } else if (mode == NodeType::Literal && p[1] == delimiter) {
      complete(p);  // an escape: the second delimiter begins a literal
      start = p + 1;
      p += 2;
    } else {
      complete(p);
      mode = mode == NodeType::Literal ? NodeType::Capture : NodeType::Literal;
      start = p + 1;
      ++p;
    }
  }
  complete(p);
  return count;
}

}  // namespace vizad
