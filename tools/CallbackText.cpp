// The plain-text form of callbacks. Tested by tests/tools/vizad_match_test.py
// (--format=text, -n, --color, --hide-skips).
#include "tools/CallbackText.h"

#include "tools/JsonText.h"
#include "tools/ShowText.h"

// Appends a matched line and then its callbacks to a string as plain text; both functions pass
// line, name and value bytes through the ShowText helpers, add the prefix and the pattern source
// as they are, and end with a newline.
void AppendTextLine(std::string& out, std::string_view prefix, std::uint64_t number,
                    std::string_view line) {
  out += prefix;
  if (number != 0) {
    AppendNumber(out, number);
    out += ':';
  }
  AppendShown(out, line);
  out += '\n';
}

void AppendTextCallback(std::string& out, std::string_view patterns, std::uint32_t userData,
                        const vizad::CaptureValue* values, const CaptureStyle& style) {
  out += "  ";
  out += patterns;
  out += ':';
  AppendNumber(out, userData);
  out += ':';
  bool first = true;
  for (const vizad::CaptureValue* pair = values; pair != nullptr; pair = pair->Next) {
    const bool skip = pair->Name == kSkipCapture;
    if (skip && style.hideSkips) continue;
    out += first ? " " : ", ";
    first = false;
    const bool dim = skip && style.valueColor != nullptr;
    if (dim) out += kDimColor;
    AppendShown(out, pair->Name);
    out += " = ";
    if (style.valueColor != nullptr && !skip) out += style.valueColor;
    AppendShownQuoted(out, pair->Value);
    if (style.valueColor != nullptr) out += kColorEnd;
  }
  // With `first` still true no pair was written: a null list gives "no capture", while a list of
  // nothing but hidden "*" pairs gives "only skips".
  if (first) out += values == nullptr ? " no capture" : " only skips";
  out += '\n';
}
