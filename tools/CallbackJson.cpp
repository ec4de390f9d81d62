// Writes one callback as a JSON object. Covered by tests/tools/vizad_match_test.py
// (the callback objects and their escaping) and the playground's browser test.
#include "tools/CallbackJson.h"

#include <charconv>

#include "tools/JsonText.h"

namespace {

void AppendNumber(std::string& out, std::uint64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

}  // namespace

void AppendCallbackJson(std::string& out, std::optional<std::uint64_t> lineNumber,
                        std::uint32_t id, std::uint32_t userData,
                        const vizad::CaptureValue* values) {
  if (lineNumber) {
    out += "{\"line\":";
    AppendNumber(out, *lineNumber);
    out += ",\"id\":";
  } else {
    out += "{\"id\":";
  }
  AppendNumber(out, id);
  out += ",\"user\":";
  AppendNumber(out, userData);
  out += ",\"captures\":[";
  for (const vizad::CaptureValue* pair = values; pair != nullptr; pair = pair->Next) {
    if (pair != values) out += ',';
    out += '[';
    AppendJsonString(out, pair->Name);
    out += ',';
    AppendJsonString(out, pair->Value);
    out += ']';
  }
  out += "]}";
}
