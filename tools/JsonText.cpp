// JSON string escaping of 8-bit text, one byte to one character, and the
// numbers and captured pairs that the tools' JSON is made of.
#include "tools/JsonText.h"

#include <charconv>

#include "matcher/Vizad.h"

// Builds JSON by appending to the caller's string, so pieces can be strung together without
// temporaries. Both AppendCapturesJson overloads, one for a linked list and one for copied pairs,
// set the outer brackets and commas and leave each pair to AppendPair, which escapes name and
// value through AppendJsonString. Text is handled byte by byte, so a two-byte UTF-8 character
// comes out as two escapes.
void AppendJsonString(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : bytes) {
    // Unsigned, because a signed char of 0xE9 would be negative and pass for a control character.
    const auto b = static_cast<unsigned char>(ch);
    switch (b) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (b < 0x20 || b >= 0x7F) {
          out += "\\u00";
          out += kHex[b >> 4];
          out += kHex[b & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

std::string JsonQuoted(std::string_view bytes) {
  std::string out;
  AppendJsonString(out, bytes);
  return out;
}

void AppendNumber(std::string& out, std::uint64_t value) {
  // The largest 64-bit value has 20 digits, so to_chars cannot run out of room.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

namespace {

void AppendPair(std::string& out, std::string_view name, std::string_view value,
                const char* valueColor = nullptr) {
  out += '[';
  AppendJsonString(out, name);
  out += ',';
  // Appended raw: AppendJsonString would escape the ESC byte and the terminal would show no
  // colour.
  if (valueColor != nullptr) out += valueColor;
  AppendJsonString(out, value);
  if (valueColor != nullptr) out += kColorEnd;
  out += ']';
}

}  // namespace

void AppendCapturesJson(std::string& out, const vizad::CaptureValue* first,
                        const char* valueColor) {
  out += '[';
  for (const vizad::CaptureValue* pair = first; pair != nullptr; pair = pair->Next) {
    if (pair != first) out += ',';
    AppendPair(out, pair->Name, pair->Value, valueColor);
  }
  out += ']';
}

void AppendCapturesJson(std::string& out,
                        const std::vector<std::pair<std::string, std::string>>& pairs) {
  out += '[';
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) out += ',';
    AppendPair(out, pairs[i].first, pairs[i].second);
  }
  out += ']';
}
