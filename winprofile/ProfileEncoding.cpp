// UTF-16 settings files: decoding to generalised UTF-8 and back, unit for unit.
//
// A UTF-16 file is turned into UTF-8 text for the line functions, which only
// look at ASCII bytes ('[', ']', '=', blanks, line breaks), and every byte of
// a multi-byte UTF-8 sequence is 0x80 or above. Examples, little-endian:
//   FF FE 41 00 E9 00            "A" U+00E9   -> text 41 C3 A9; a caller reads 41 E9
//   FF FE 3D D8 00 DE            U+1F600      -> text F0 9F 98 80; a caller reads "?"
//   FF FE 00 DC                  U+DC00 alone -> text ED B0 80 (kept, not a valid
//                                                character, but written back as it was)
// Callers' names and values are 8-bit text: byte b is the character U+00bb.
// Tested by tests/winprofile/ProfileTableTest.cpp.
#include "winprofile/ProfileEncoding.h"

#include <cstdint>
#include <utility>

namespace winprofile {
namespace {

void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Reads one character of generalised UTF-8 at `text[i]` and moves `i` past
// it. A byte that starts no whole sequence is taken as the character of its
// own value, so that any text can be encoded.
std::uint32_t NextCode(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(i);
  const std::size_t length = lead >= 0xF0 && lead < 0xF5   ? 4
                             : lead >= 0xE0 && lead < 0xF0 ? 3
                             : lead >= 0xC2 && lead < 0xE0 ? 2
                                                           : 1;
  bool whole = length > 1 && i + length <= text.size();
  for (std::size_t k = 1; whole && k < length; ++k) whole = (byte(i + k) & 0xC0) == 0x80;
  if (!whole) {
    ++i;
    return lead;
  }
  std::uint32_t code = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (byte(i + k) & 0x3F);
  if (code > 0x10FFFF) {  // beyond Unicode: no pair of units can hold it
    ++i;
    return lead;
  }
  i += length;
  return code;
}

void AppendUnit(std::string& out, std::uint32_t unit, bool bigEndian) {
  const char high = static_cast<char>(unit >> 8);
  const char low = static_cast<char>(unit & 0xFF);
  out += bigEndian ? high : low;
  out += bigEndian ? low : high;
}

}  // namespace

Encoding DetectEncoding(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE")) return Encoding::Utf16Le;
  if (bytes.starts_with("\xFE\xFF")) return Encoding::Utf16Be;
  return Encoding::EightBit;
}

ProfileContent DecodeFile(std::string file) {
  ProfileContent content;
  content.encoding = DetectEncoding(file);
  if (content.encoding == Encoding::EightBit) {
    content.text = std::move(file);
    return content;
  }
  const bool bigEndian = content.encoding == Encoding::Utf16Be;
  std::string_view bytes = file;
  bytes.remove_prefix(2);
  if (bytes.size() % 2 != 0) {
    content.oddByte.assign(1, bytes.back());
    bytes.remove_suffix(1);
  }
  const std::size_t units = bytes.size() / 2;
  const auto unitAt = [&](std::size_t k) -> std::uint32_t {
    const auto first = static_cast<unsigned char>(bytes[2 * k]);
    const auto second = static_cast<unsigned char>(bytes[2 * k + 1]);
    return bigEndian ? (first << 8) | second : (second << 8) | first;
  };
  content.text.reserve(bytes.size());
  for (std::size_t k = 0; k < units; ++k) {
    const std::uint32_t unit = unitAt(k);
    if (unit >= 0xD800 && unit < 0xDC00 && k + 1 < units) {
      const std::uint32_t next = unitAt(k + 1);
      if (next >= 0xDC00 && next < 0xE000) {
        AppendUtf8(content.text, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++k;
        continue;
      }
    }
    AppendUtf8(content.text, unit);  // a lone surrogate too
  }
  return content;
}

std::string EncodeFile(ProfileContent content) {
  if (content.encoding == Encoding::EightBit) return std::move(content.text);
  const bool bigEndian = content.encoding == Encoding::Utf16Be;
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  out.reserve(2 + 2 * content.text.size() + 1);
  for (std::size_t i = 0; i < content.text.size();) {
    const std::uint32_t code = NextCode(content.text, i);
    if (code >= 0x10000) {
      AppendUnit(out, 0xD800 + ((code - 0x10000) >> 10), bigEndian);
      AppendUnit(out, 0xDC00 + ((code - 0x10000) & 0x3FF), bigEndian);
    } else {
      AppendUnit(out, code, bigEndian);
    }
  }
  return out + content.oddByte;
}

std::string ToContentText(std::string_view callerText, Encoding encoding) {
  if (encoding == Encoding::EightBit) return std::string(callerText);
  std::string text;
  text.reserve(callerText.size() * 2);
  for (const char c : callerText) AppendUtf8(text, static_cast<unsigned char>(c));
  return text;
}

std::string ToCallerText(std::string_view contentText, Encoding encoding) {
  if (encoding == Encoding::EightBit) return std::string(contentText);
  std::string text;
  text.reserve(contentText.size());
  for (std::size_t i = 0; i < contentText.size();) {
    const std::uint32_t code = NextCode(contentText, i);
    text += code <= 0xFF ? static_cast<char>(code) : '?';
  }
  return text;
}

}  // namespace winprofile
