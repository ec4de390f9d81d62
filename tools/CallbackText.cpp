// The plain-text form of callbacks. Tested by tests/tools/vizad_match_test.py
// (--format=text, -n, --color).
#include "tools/CallbackText.h"

#include "tools/JsonText.h"

// Tabs and bytes from 0x80 up pass through unchanged. A backslash in the line is not escaped
// either. Byte 0x1B becomes \x1b, from kHex[1] and kHex[11].
void AppendTextLine(std::string& out, std::uint64_t number, std::string_view line) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (number != 0) {
    AppendNumber(out, number);
    out += ':';
  }
  for (const char ch : line) {
    // Where char is signed, bytes from 0x80 up would be negative, pass the < 0x20 test and index
    // kHex out of range.
    const auto b = static_cast<unsigned char>(ch);
    if ((b < 0x20 && b != '\t') || b == 0x7F) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += ch;
    }
  }
  out += '\n';
}

void AppendTextCallback(std::string& out, std::string_view patterns, std::uint32_t userData,
                        const vizad::CaptureValue* values, const char* valueColor) {
  out += "  ";
  out += patterns;
  out += ':';
  AppendNumber(out, userData);
  out += ':';
  if (values == nullptr) out += " no capture";
  for (const vizad::CaptureValue* pair = values; pair != nullptr; pair = pair->Next) {
    out += pair == values ? " " : ", ";
    // Number 0 leaves out the "N:" prefix, so this call only escapes the name.
    AppendTextLine(out, 0, pair->Name);
    out.pop_back();  // the name's "\n"
    out += " = ";
    if (valueColor != nullptr) out += valueColor;
    AppendJsonString(out, pair->Value);
    if (valueColor != nullptr) out += kColorEnd;
  }
  out += '\n';
}
