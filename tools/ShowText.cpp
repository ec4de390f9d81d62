// Showing bytes to a person: UTF-8 decoded only to be validated, everything
// that is no printable character escaped. The rule is in tools/ShowText.h.
#include "tools/ShowText.h"

#include <cstdint>

namespace {

ShownReading gReading = ShownReading::Utf8;  // set by SetShownReading

// The length of the valid, printable UTF-8 character at the start of `s`,
// or 0 when its first byte is to be escaped.
std::size_t PrintableLength(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return b0 >= 0x20 && b0 != 0x7F ? 1 : 0;
  if (gReading == ShownReading::Latin1) return b0 >= 0xA0 ? 1 : 0;  // C1 controls escaped
  std::size_t length = 0;
  std::uint32_t code = 0;
  std::uint32_t least = 0;  // the smallest code point of this length: no overlong form
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, code = b0 & 0x1F, least = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, code = b0 & 0x0F, least = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, code = b0 & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    code = (code << 6) | (b & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  if (code < 0xA0) return 0;  // a C1 control
  return length;
}

// Walks `bytes` unit by unit (a character or an escaped byte), handing each
// to `unit(offset, length, shown)`; stops when it returns false.
template <typename Unit>
void Walk(std::string_view bytes, bool quoted, Unit unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t printable = PrintableLength(bytes.substr(i));
    const char ch = bytes[i];
    char escape[4] = {'\\', 0, 0, 0};
    std::string_view shown;
    std::size_t length = printable;
    if (ch == '\\' || (quoted && ch == '"')) {
      escape[1] = ch;
      shown = std::string_view(escape, 2);
      length = 1;
    } else if (printable != 0) {
      shown = bytes.substr(i, printable);
    } else if (ch == '\t') {
      escape[1] = 't';
      shown = std::string_view(escape, 2);
      length = 1;
    } else {
      const auto b = static_cast<unsigned char>(ch);
      escape[1] = 'x';
      escape[2] = kHex[b >> 4];
      escape[3] = kHex[b & 0xF];
      shown = std::string_view(escape, 4);
      length = 1;
    }
    if (!unit(i, length, shown)) return;
    i += length;
  }
}

}  // namespace

void AppendShown(std::string& out, std::string_view bytes) {
  Walk(bytes, false, [&](std::size_t, std::size_t, std::string_view shown) {
    out += shown;
    return true;
  });
}

void AppendShownQuoted(std::string& out, std::string_view bytes) {
  out += '"';
  Walk(bytes, true, [&](std::size_t, std::size_t, std::string_view shown) {
    out += shown;
    return true;
  });
  out += '"';
}

std::string ShownQuoted(std::string_view bytes) {
  std::string out;
  AppendShownQuoted(out, bytes);
  return out;
}

void SetShownReading(ShownReading reading) { gReading = reading; }

std::size_t ShownColumns(std::string_view bytes, std::size_t prefix, bool quoted) {
  std::size_t columns = quoted ? 1 : 0;
  Walk(bytes, quoted, [&](std::size_t offset, std::size_t length, std::string_view shown) {
    if (offset >= prefix) return false;
    columns += length == 1 ? shown.size() : 1;  // one column a character
    return true;
  });
  return columns;
}
