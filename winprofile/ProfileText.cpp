// Reading the lines of a private-profile (INI) file and writing them back.
// Tested by tests/winprofile/ProfileTableTest.cpp.
#include "winprofile/ProfileText.h"

#include "winprofile/ProfileEncoding.h"

namespace winprofile {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Works byte by byte and ignores the locale: bytes above 0x7F come back unchanged, so accented
// letters in different case stay different names.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

}  // namespace

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view StripQuotes(std::string_view s) {
  // The size check keeps a lone quote from counting as both its own opening and closing mark.
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
    return s.substr(1, s.size() - 2);
  }
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  a = Trim(a);
  b = Trim(b);
  // Folding never changes a length, so trimmed names of different sizes cannot match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

std::string_view TakeByteOrderMark(std::string_view& bytes) {
  if (!bytes.starts_with(kUtf8Mark)) return {};
  bytes.remove_prefix(kUtf8Mark.size());
  return kUtf8Mark;
}

bool StartsWithByteOrderMark(std::string_view bytes) {
  return bytes.starts_with(kUtf8Mark) || DetectEncoding(bytes) != Encoding::EightBit;
}

std::optional<ProfileLine> ParseLine(std::string_view raw) {
  std::string_view line = raw.substr(0, raw.find('\0'));
  const bool heldNul = line.size() != raw.size();
  line = TrimLeft(line);
  // A line that is blank up to a NUL is still returned, with an empty name, so that AppendLine can
  // write its raw bytes back.
  if (line.empty() && !heldNul) return std::nullopt;
  if (line.size() > 1 && line.front() == '[') {
    // The last ']' closes the name: "[a]b] x" gives "a]b". Without any ']' the line is read as a
    // key line below.
    const std::size_t close = line.rfind(']');
    if (close > 0 && close != std::string_view::npos) {  // text after the ']' is ignored
      return ProfileLine{true, Trim(line.substr(1, close - 1)), std::nullopt, raw, heldNul};
    }
  }
  // The first '=' splits the line, so "a = b=c" gives key "a" and value "b=c".
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) {
    return ProfileLine{false, TrimRight(line), std::nullopt, raw, heldNul};
  }
  return ProfileLine{false, TrimRight(line.substr(0, equals)), Trim(line.substr(equals + 1)), raw,
                     heldNul};
}

void AppendLine(std::string& out, const ProfileLine& line) {
  if (line.isHeader) {
    out += '[';
    out += line.name;
    out += ']';
  } else if (line.heldNul) {
    out += line.raw;  // kept whole, so that no byte after the NUL is lost
  } else {
    out += line.name;
    // Tests presence, not content: "key=" has an empty value and keeps its '=', while a line
    // without '=' gains none.
    if (line.value) {
      out += '=';
      out += *line.value;
    }
  }
  out += "\r\n";
}

}  // namespace winprofile
