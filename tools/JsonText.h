// JSON text output for the tools: bytes written as JSON string characters
// U+0000..U+00FF one to one, with control characters, '"', '\' and every byte
// from 0x7F up escaped; numbers in decimal; captured pairs as [["name","value"],...].
// Tested by tests/tools/vizad_match_test.py (escaping) and vizad_explain_test.py.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vizad {
struct CaptureValue;
}

// The colour of captured values where colour is asked for, and its end.
inline constexpr const char* kCaptureColor = "\033[1;31m";
inline constexpr const char* kColorEnd = "\033[0m";

// Appends `bytes` to `out` as a quoted JSON string.
void AppendJsonString(std::string& out, std::string_view bytes);
// `bytes` as a quoted JSON string, for messages that quote a text.
std::string JsonQuoted(std::string_view bytes);
// Appends `value` in decimal.
void AppendNumber(std::string& out, std::uint64_t value);
// Appends the pairs from `first` on (null: none) as a JSON array of
// [name, value] arrays, in list order. With `valueColor` (an ANSI colour
// sequence), each value is written in that colour, outside its quotes.
void AppendCapturesJson(std::string& out, const vizad::CaptureValue* first,
                        const char* valueColor = nullptr);
// The same for pairs already copied out of a list.
void AppendCapturesJson(std::string& out,
                        const std::vector<std::pair<std::string, std::string>>& pairs);
