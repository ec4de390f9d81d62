// Parsing and writing back the text of a private-profile (INI) file.
#include "ProfileText.h"

namespace winprofile {
namespace {

// Bytes outside A-Z pass through unchanged, so two names that differ only in the case of a
// non-ASCII letter stay different names.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Adds one line (without its line break) to `text`.
void AddLine(ProfileText& text, std::string_view raw) {
  std::string_view line = raw.substr(0, raw.find('\0'));  // nothing after a NUL is read
  // Compared before trimming, since TrimLeft also shortens the line and would look like a cut at a
  // NUL.
  const bool heldNul = line.size() != raw.size();
  line = TrimLeft(line);
  // A line that is blank up to a NUL still becomes an entry, with an empty key, so that its bytes
  // can be written back.
  if (line.empty() && !heldNul) return;  // blank lines are dropped
  if (line.size() > 1 && line.front() == '[') {
    // The last ']' closes the name, so "[a]b]c" names the section "a]b". A line with '[' but no
    // ']' falls through and is stored as an entry.
    const std::size_t close = line.rfind(']');
    if (close != std::string_view::npos && close > 0) {  // text after the ']' is dropped
      ProfileSection section;
      section.name = std::string(Trim(line.substr(1, close - 1)));
      text.sections.push_back(std::move(section));
      return;
    }
  }
  // Gives lines before any header a section to live in, so back() below is valid; hasHeader is
  // false so that FormatProfile writes no brackets for it.
  if (text.sections.empty()) text.sections.push_back(ProfileSection{"", false, {}});
  ProfileEntry entry;
  // The first '=' splits the line: "a=b=c" gives key "a" and value "b=c". "a=" gives an empty
  // value, which is distinct from having none.
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) {
    entry.key = std::string(TrimRight(line));
  } else {
    entry.key = std::string(TrimRight(line.substr(0, equals)));
    entry.value = std::string(Trim(line.substr(equals + 1)));
  }
  if (heldNul) entry.verbatim = std::string(raw);  // kept whole, so no byte is lost
  text.sections.back().entries.push_back(std::move(entry));
}

}  // namespace

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

std::string_view StripQuotes(std::string_view s) {
  // The size check keeps a lone quote from being taken as both ends of a pair.
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
    return s.substr(1, s.size() - 2);
  }
  return s;
}

bool IsWideText(std::string_view bytes) {
  return bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
}

ProfileText ParseProfile(std::string_view bytes) {
  ProfileText text;
  if (bytes.starts_with(kUtf8Mark)) {
    text.byteOrderMark = std::string(kUtf8Mark);
    bytes.remove_prefix(kUtf8Mark.size());
  }
  while (!bytes.empty()) {
    const std::size_t end = bytes.find_first_of("\r\n");
    if (end == std::string_view::npos) {
      AddLine(text, bytes);
      break;
    }
    AddLine(text, bytes.substr(0, end));
    bytes.remove_prefix(end + 1);  // "\r\n" leaves an empty line, which is dropped
  }
  return text;
}

std::string FormatProfile(const ProfileText& text) {
  std::string out = text.byteOrderMark;
  for (const ProfileSection& section : text.sections) {
    if (section.hasHeader) {
      out += '[';
      out += section.name;
      out += "]\r\n";
    }
    for (const ProfileEntry& entry : section.entries) {
      // The verbatim text wins over key and value, so a change to either is not written while
      // verbatim is set.
      if (!entry.verbatim.empty()) {
        out += entry.verbatim;
      } else {
        out += entry.key;
        if (entry.value) {
          out += '=';
          out += *entry.value;
        }
      }
      out += "\r\n";
    }
  }
  return out;
}

// An empty or blank name matches the section of lines before the first header, if there is one.
const ProfileSection* FindSection(const ProfileText& text, std::string_view name) {
  name = Trim(name);
  for (const ProfileSection& section : text.sections) {
    if (EqualNoCase(section.name, name)) return &section;
  }
  return nullptr;
}

ProfileSection* FindSection(ProfileText& text, std::string_view name) {
  // The cast to const selects the other overload; without it this function would call itself.
  // Casting const away is sound because the caller passed a mutable text.
  return const_cast<ProfileSection*>(FindSection(static_cast<const ProfileText&>(text), name));
}

const ProfileEntry* FindEntry(const ProfileSection& section, std::string_view key) {
  key = Trim(key);
  for (const ProfileEntry& entry : section.entries) {
    // Lines without '=' match too, by their whole trimmed text, so the entry found may hold no
    // value.
    if (EqualNoCase(entry.key, key)) return &entry;
  }
  return nullptr;
}

ProfileEntry* FindEntry(ProfileSection& section, std::string_view key) {
  return const_cast<ProfileEntry*>(FindEntry(static_cast<const ProfileSection&>(section), key));
}

}  // namespace winprofile
