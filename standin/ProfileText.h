// The text of a private-profile (INI) file as sections of entries: parsed
// from the file's bytes and written back in the form Windows programs meet.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winprofile {

// One non-blank line inside a section: a key with its value, or a line
// without '=' (a comment, say), which has a key but no value.
struct ProfileEntry {
  std::string key;                   // the text before '=', blanks trimmed
  std::optional<std::string> value;  // the text after '=', blanks trimmed; none without '='
  std::string verbatim;              // the whole line when it held a NUL byte, written back as is
};

// A section: the lines from its header up to the next header.
struct ProfileSection {
  std::string name;                   // the text between '[' and the last ']', blanks trimmed
  bool hasHeader = true;              // false only for the lines before the first header
  std::vector<ProfileEntry> entries;  // its non-blank lines in file order
};

// A whole file. Blank lines and the line-break style are not kept: a file
// written back has one "\r\n" after every line.
struct ProfileText {
  std::string byteOrderMark;             // a leading UTF-8 mark, kept on writing
  std::vector<ProfileSection> sections;  // the lines before the first header, then each section
};

// True when `bytes` starts with a UTF-16 byte-order mark: such a file is not
// 8-bit text and is neither read nor rewritten.
bool IsWideText(std::string_view bytes);

// Parses the bytes of a file. A line ends at "\n", "\r" or a NUL byte (the
// rest of a line after a NUL is not read).
ProfileText ParseProfile(std::string_view bytes);

// The bytes of `text` as a file.
std::string FormatProfile(const ProfileText& text);

// The first section named `name` (ASCII case folded), or null; the pointer
// borrows from `text`.
const ProfileSection* FindSection(const ProfileText& text, std::string_view name);
ProfileSection* FindSection(ProfileText& text, std::string_view name);

// The first entry of `section` keyed `key` (ASCII case folded), or null; the
// pointer borrows from `section`.
const ProfileEntry* FindEntry(const ProfileSection& section, std::string_view key);
ProfileEntry* FindEntry(ProfileSection& section, std::string_view key);

// Blanks as the profile functions trim them: space, tab, vertical tab, form feed.
bool IsBlank(char c);
std::string_view TrimLeft(std::string_view s);
std::string_view TrimRight(std::string_view s);
std::string_view Trim(std::string_view s);

// `s` without one pair of matching surrounding quotes (" or ').
std::string_view StripQuotes(std::string_view s);

}  // namespace winprofile
