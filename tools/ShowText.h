// The one rule by which the tools show a chat line, a captured value or a
// pattern to a person: the text form of vizad-match, its explanations, its
// warnings and the playground all write bytes through it.
//
//   valid UTF-8           as text: "Dûran" stays "Dûran"
//   a control byte        escaped: "\t" for a tab, "\xHH" for the others
//                         (C0, DEL and the C1 controls U+0080..U+009F), so
//                         that no line can drive the terminal
//   a byte outside UTF-8  escaped as "\xHH": "\xe9" for a Latin-1 é
//   a backslash           "\\", so that an escape is never the line's text
//   '"' (quoted only)     "\""
//
// Columns (for a caret under shown text) count one per character shown, an
// escape as its length. Tested by tests/tools/PatternToolsTest.cpp and
// tests/tools/vizad_match_test.py (--format=text).
// The playground reads bytes otherwise (SetShownReading): its boxes hold
// one character a byte, so a byte 0xA0..0xFF is printable, left as it is and
// one column wide, and the page shows it as the Latin-1 character its box
// shows ("\xfb" there is "û"); the C1 controls are escaped all the same.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How the bytes shown are read.
enum class ShownReading {
  Utf8,    // as UTF-8: the tools, whose output goes to a UTF-8 terminal
  Latin1,  // one character a byte: the playground's boxes
};
// Sets the reading of every later call; the playground sets Latin1 once.
void SetShownReading(ShownReading reading);

// Appends `bytes` as shown, bare.
void AppendShown(std::string& out, std::string_view bytes);
// Appends `bytes` as shown, between double quotes.
void AppendShownQuoted(std::string& out, std::string_view bytes);
// `bytes` as shown, between double quotes.
std::string ShownQuoted(std::string_view bytes);
// The columns that the first `prefix` bytes of `bytes` take once shown
// (quoted: with the opening quote). A character that begins before `prefix`
// counts whole.
std::size_t ShownColumns(std::string_view bytes, std::size_t prefix, bool quoted);
