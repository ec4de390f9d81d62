// The lines of a private-profile (INI) file: how each line is read, and the
// form in which a line is written back. Works on views of the file's bytes,
// so that reading a file of any size needs no memory beyond the file itself.
// Tested by tests/winprofile/ProfileTableTest.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace winprofile {

// One non-blank line of a file; its views borrow the file's bytes, which
// must outlive it.
struct ProfileLine {
  bool isHeader;                          // a section header, else a line inside a section
  std::string_view name;                  // the header's section name, or the line's key
  std::optional<std::string_view> value;  // the text after '='; none without '=' (a comment, say)
  std::string_view raw;                   // the whole line as it stands, without its line break
  bool heldNul;                           // the line holds a NUL byte; nothing after it is read
};

// The UTF-8 byte-order mark that `bytes` starts with (empty when none);
// removes it from `bytes`. The result is a static text.
std::string_view TakeByteOrderMark(std::string_view& bytes);

// True when `bytes` starts with a UTF-8 or UTF-16 byte-order mark: a file
// that starts so reads as another encoding or loses the mark's bytes.
bool StartsWithByteOrderMark(std::string_view bytes);

// Reads one line (without its line break); nothing for a blank line. The
// result borrows from `raw`.
std::optional<ProfileLine> ParseLine(std::string_view raw);

// Calls `onLine` with each non-blank line of `bytes` (after any byte-order
// mark) in file order, until it returns false. A line ends at "\n" or "\r".
template <typename OnLine>
void ScanLines(std::string_view bytes, OnLine&& onLine) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find_first_of("\r\n");
    const std::optional<ProfileLine> line = ParseLine(bytes.substr(0, end));
    if (line && !onLine(*line)) return;
    if (end == std::string_view::npos) return;
    bytes.remove_prefix(end + 1);  // "\r\n" leaves an empty line, which is blank
  }
}

// Appends `line` in the form a rewritten file holds it, with "\r\n".
void AppendLine(std::string& out, const ProfileLine& line);

// Section and key names compared as the profile functions compare them:
// blanks at either end ignored, the 26 ASCII letters folded.
bool SameName(std::string_view a, std::string_view b);

// Blanks as the profile functions trim them: space, tab, vertical tab, form feed.
std::string_view TrimLeft(std::string_view s);
std::string_view TrimRight(std::string_view s);

// `s` without one pair of matching surrounding quotes (" or ').
std::string_view StripQuotes(std::string_view s);

}  // namespace winprofile
