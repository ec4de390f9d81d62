// RegexForm: any matcher pattern (capture delimiter '#') as the regular
// expressions that decide its whole-line check, for the regex engines of the
// shape sweep, the families and the end-to-end programs.
//
//   runs R0 c1 R1 .. cn Rn     detect  ^R0.*R1.* .. .*Rn$ (without the
//                                      anchor and .* beside an empty run:
//                                      no expression begins or ends in .*)
//                              capture ^R0(.*?)R1(.*?) .. (.*)Rn$
//   "#*#looted 7 from #who#'s corpse."  ->  detect  looted 7 from .*'s corpse\.$
//                                           capture ^(.*?)looted 7 from (.*)'s corpse\.$
//   no capture "You are stunned!"       ->  ^You are stunned!$
//
// Every capture but the last takes the shortest text (the next run's first
// occurrence), the last one everything up to the final run, which ends the
// line: exactly the matcher's whole-line check. ASCII letters are written as
// [Aa] and the engines run case-sensitive, so that only ASCII letters fold
// (a caseless Latin-1 mode would also fold 0xE9 with 0xC9).
//
// The matcher fires a pattern when its walk reaches the end node and the
// check passes. The walk takes each literal node's first occurrence, so a
// pattern that ends with a literal fires only when that literal's first
// occurrence (after the text before it) ends the line: on "10.30." the
// pattern "#a#." does not fire, though the check alone would pass. The
// expressions here are the check alone: an engine may fire such a pattern
// on a line the matcher does not (Explained below), never the other way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/EventSink.h"

struct RegexForm {
  std::uint32_t ID;               // the matcher's event ID
  std::vector<std::string> Runs;  // literal runs around the captures, one more than Captures
  std::size_t Captures;           // capture fields

  static RegexForm Of(std::uint32_t id, const std::string& pattern);

  // The detecting expression: ASCII letters written [Aa] for an engine run
  // case-sensitive, or, `caseless`, as they are for an engine that folds
  // ASCII letters itself (Hyperscan caseless, RE2 caseless on ASCII text).
  std::string DetectExpression(bool caseless = false) const;
  // Whether every run is ASCII, so that a caseless Latin-1 engine folds
  // exactly the letters the matcher folds.
  bool AsciiOnly() const;
  std::string CaptureExpression() const;  // one group a capture

  // True when an engine's event for this pattern that the matcher lacks on
  // `line` comes from the walk's first-occurrence rule: the pattern ends with
  // a literal after a capture whose last byte the line also holds before its
  // final byte.
  bool Explained(const std::string& line) const;
};

// `text` as a regex that matches it with ASCII letters folded: letters as
// [Aa], digits and blanks as they are, every other byte as \xHH.
std::string FoldedLiteral(const std::string& text);

// `text` as a regex that matches it literally: letters, digits and blanks as
// they are, every other byte as \xHH.
std::string EscapeLiteral(const std::string& text);

// Compares, line by line, an engine's events with ours: the same IDs in the
// same order with the same captures, once the engine's explained extra
// events (RegexForm::Explained; `forms` indexed by ID - 1) are set aside.
// Prints a summary (and the first differing lines); `incomparable` gets the
// number of lines with explained extras. True when nothing else differs.
bool SameEventsWhereComparable(const std::string& engine, const std::vector<FoundEvent>& ours,
                               const std::vector<FoundEvent>& theirs,
                               const std::vector<std::string>& lines,
                               const std::vector<RegexForm>& forms, std::size_t& incomparable);
