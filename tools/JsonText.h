// JSON text output for the tools: bytes written as JSON string characters
// U+0000..U+00FF one to one, with control characters, '"', '\' and every byte
// from 0x7F up escaped.
#pragma once

#include <string>
#include <string_view>

// Appends `bytes` to `out` as a quoted JSON string.
void AppendJsonString(std::string& out, std::string_view bytes);
