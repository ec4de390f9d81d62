// One callback of the matcher as the JSON object vizad-match prints and the
// playground shows: {"line":N,"id":ID,"user":U,"captures":[["name","value"],...]}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "matcher/Vizad.h"

// Appends the object of one callback to `out`, with its "line" member first
// when `lineNumber` is given (an --explain=json line lists its callbacks
// without one). `values` is the callback's first pair, or null; the pairs are
// read during the call only. With `valueColor`, the captured values are
// written in that ANSI colour (--color).
void AppendCallbackJson(std::string& out, std::optional<std::uint64_t> lineNumber, std::uint32_t id,
                        std::uint32_t userData, const vizad::CaptureValue* values,
                        const char* valueColor = nullptr);
