// Writes one callback as a JSON object. Covered by tests/tools/vizad_match_test.py
// (the callback objects and their escaping) and the playground's browser test.
#include "tools/CallbackJson.h"

#include "tools/JsonText.h"

void AppendCallbackJson(std::string& out, std::optional<std::uint64_t> lineNumber, std::uint32_t id,
                        std::uint32_t userData, const vizad::CaptureValue* values,
                        const char* valueColor) {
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
  out += ",\"captures\":";
  AppendCapturesJson(out, values, valueColor);
  out += '}';
}
