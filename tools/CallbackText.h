// vizad-match --format=text: the callbacks in plain text, as a person reads
// them: each line with a callback once (after "N:" with -n, after "FILE:"
// with several files), then one indented line per callback naming its
// pattern and its captures:
//
//   12:Time of Death is 10:30.
//     pats.txt:2: 2 = "10:30"
//
// Lines, names and values are shown by the rule of tools/ShowText.h (valid
// UTF-8 as text, control bytes escaped), so that a chat line cannot drive
// the terminal. A "*" capture is a skip, not a value: dimmed when colour is
// on, left out with --hide-skips. Tested by tests/tools/vizad_match_test.py
// (--format=text).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "matcher/Vizad.h"

// How the captures of a callback are written.
struct CaptureStyle {
  const char* valueColor = nullptr;  // colours each value (an ANSI sequence); null: none
  bool hideSkips = false;            // leave "*" captures out
};

// The name of the capture that writers use to skip text.
inline constexpr std::string_view kSkipCapture = "*";
// The ANSI sequence that dims a skip where colour is on.
inline constexpr const char* kDimColor = "\033[2m";

// Appends the line as the text form shows it: `prefix` ("FILE:" or empty),
// "N:" when `number` is not 0, then the line, then "\n".
void AppendTextLine(std::string& out, std::string_view prefix, std::uint64_t number,
                    std::string_view line);
// Appends one callback's line. `patterns` names where pattern `userData`
// came from (a file, or "-e").
void AppendTextCallback(std::string& out, std::string_view patterns, std::uint32_t userData,
                        const vizad::CaptureValue* values, const CaptureStyle& style);
