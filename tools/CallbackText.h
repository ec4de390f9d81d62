// vizad-match --format=text: the callbacks in plain text, as a person reads
// them: each line with a callback once (after "N:" with -n), then one
// indented line per callback naming its pattern and its captures:
//
//   12:Time of Death is 10:30.
//     pats.txt:2: 2 = "10:30"
//
// Control bytes of a line are written as \xHH, so that a chat line cannot
// drive the terminal; values are quoted and escaped as in the JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "matcher/Vizad.h"

// Appends the line as the text form shows it: "N:" first when `number` is
// not 0, then the line, then "\n".
void AppendTextLine(std::string& out, std::uint64_t number, std::string_view line);
// Appends one callback's line. `patterns` names where pattern `userData`
// came from (a file, or "-e"); `valueColor` (null: none) colours each value.
void AppendTextCallback(std::string& out, std::string_view patterns, std::uint32_t userData,
                        const vizad::CaptureValue* values, const char* valueColor);
