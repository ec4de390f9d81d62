// Our own Windows private-profile (INI) functions for non-Windows builds,
// behaving as the real ones do under Wine for what the plug-in does with them.
//
// A settings file is sections of "key=value" lines. Names match in any case,
// blanks around names and values do not count, and only the first section of
// a name (and in it the first line of a key) is read or written. Each write
// reads the whole file, changes one line and replaces the file, which then
// holds every non-blank line again with "\r\n" breaks. Take this file:
//
//     ; notes
//     [Ombrith]
//       DeathCount = 4
//
//     TimeOfDeath=1766000000
//     [Other]
//     x=1
//
// Writing ("ombrith", "deathcount", "5") replaces the key's line, keeping the
// key as the file spells it: "DeathCount=5". Writing ("Ombrith",
// "TimeOfDeathLocal", ...) adds the line after the section's last line, here
// after "TimeOfDeath=1766000000". Writing ("New", "K", "v") adds "[New]" and
// "K=v" at the end. The comment line and [Other] stay as they were; the blank
// line goes. A write that changes nothing leaves the file untouched. Tested
// by tests/winprofile (the read and write tables) and tests/reliability.
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "winprofile/ProfileEncoding.h"
#include "winprofile/ProfileFile.h"
#include "winprofile/ProfileLock.h"
#include "winprofile/ProfileText.h"
#include "winprofile/WinApi.h"

namespace {

using winprofile::ProfileLine;

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Copies `text` into `buffer`, cut to `size` - 1 bytes and NUL-terminated;
// returns the count of bytes copied.
DWORD CopyOut(std::string_view text, char* buffer, DWORD size) {
  const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  if (n > 0) std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<DWORD>(n);
}

// Copies a list of names, each NUL-terminated, followed by one more NUL.
// A list that does not fit is cut to `size` - 2 bytes and ends in a NUL;
// the result is then `size` - 2.
DWORD CopyOutList(const std::string& list, char* buffer, DWORD size) {
  if (list.size() + 1 <= size) {
    std::memcpy(buffer, list.data(), list.size());
    buffer[list.size()] = '\0';
    return static_cast<DWORD>(list.size());
  }
  if (size < 2) {
    buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, list.data(), size - 2);
  buffer[size - 2] = '\0';
  return size - 2;
}

// The default as a read gives it: trailing blanks and one pair of
// surrounding quotes removed.
std::string_view CleanDefault(const char* defaultValue) {
  if (defaultValue == nullptr) return {};
  return winprofile::StripQuotes(winprofile::TrimRight(defaultValue));
}

// Where a section and a key of it stand in a file, by the index of each
// non-blank line. Only the first section of a name counts, and in it only
// the first line of a key. Its views borrow the file's bytes.
struct Location {
  bool sectionFound = false;                   // the file holds the section
  std::size_t firstLine = kNone;               // the section's header, or its first line
  std::size_t lastLine = kNone;                // the section's last line
  std::size_t entryLine = kNone;               // the key's line, kNone when missing
  std::string_view entryKey;                   // the key as the file spells it
  std::optional<std::string_view> entryValue;  // the key's value, none on a line without '='
};

Location Locate(std::string_view bytes, const char* section, const char* key) {
  Location where;
  bool beforeFirstHeader = true;
  std::size_t index = 0;
  winprofile::ScanLines(bytes, [&](const ProfileLine& line) {
    const std::size_t i = index++;
    if (line.isHeader) {
      beforeFirstHeader = false;
      if (where.sectionFound) return false;  // the section has ended
      if (winprofile::SameName(line.name, section)) {
        where = Location{true, i, i, kNone, {}, std::nullopt};
      }
      return true;
    }
    if (!where.sectionFound && beforeFirstHeader && winprofile::SameName("", section)) {
      where = Location{true, i, i, kNone, {}, std::nullopt};
    }
    if (!where.sectionFound) return true;
    where.lastLine = i;
    if (key != nullptr && where.entryLine == kNone && winprofile::SameName(line.name, key)) {
      where.entryLine = i;
      where.entryKey = line.name;
      where.entryValue = line.value;
    }
    return true;
  });
  return where;
}

// The names of all sections, or of the keys of `section`, as a list.
std::string NameList(std::string_view bytes, const char* section) {
  std::string list;
  bool inSection = false;
  bool sectionSeen = false;
  bool beforeFirstHeader = true;
  winprofile::ScanLines(bytes, [&](const ProfileLine& line) {
    if (section == nullptr) {
      if (!line.isHeader) return true;
    } else if (line.isHeader) {
      beforeFirstHeader = false;
      if (inSection) return false;
      inSection = sectionSeen = winprofile::SameName(line.name, section);
      return true;
    } else {
      if (beforeFirstHeader && !sectionSeen && winprofile::SameName("", section)) {
        inSection = sectionSeen = true;
      }
      if (!inSection) return true;
    }
    list.append(line.name);
    list += '\0';
    return true;
  });
  return list;
}

// The file after one write, or nothing when the write changes nothing.
std::optional<std::string> ApplyWrite(std::string_view bytes, const char* section, const char* key,
                                      const char* value) {
  const std::string_view mark = winprofile::TakeByteOrderMark(bytes);
  const Location where = Locate(bytes, section, key);
  std::size_t dropFrom = kNone, dropTo = kNone;  // lines left out
  std::size_t insertAfter = kNone;               // line after which `added` goes
  std::string added;                             // a new or replacing key line
  bool newSection = false;
  const std::string_view newValue = value != nullptr ? winprofile::TrimLeft(value) : "";
  if (key == nullptr) {  // removes the section
    if (!where.sectionFound) return std::nullopt;
    dropFrom = where.firstLine;
    dropTo = where.lastLine;
  } else if (value == nullptr) {  // removes the key
    if (where.entryLine == kNone) return std::nullopt;
    dropFrom = dropTo = where.entryLine;
  } else if (where.entryLine != kNone) {  // replaces the value
    if (where.entryValue && *where.entryValue == newValue) return std::nullopt;
    dropFrom = dropTo = insertAfter = where.entryLine;
    added = std::string(where.entryKey) + "=" + std::string(newValue) + "\r\n";
  } else {  // adds the key, and the section when missing
    added = std::string(winprofile::TrimLeft(key)) + "=" + std::string(newValue) + "\r\n";
    if (where.sectionFound) {
      insertAfter = where.lastLine;
    } else {
      newSection = true;
    }
  }

  std::string out(mark);
  out.reserve(bytes.size() + added.size() + 64);
  std::size_t index = 0;
  winprofile::ScanLines(bytes, [&](const ProfileLine& line) {
    const std::size_t i = index++;
    if (dropFrom == kNone || i < dropFrom || i > dropTo) winprofile::AppendLine(out, line);
    if (i == insertAfter) out += added;
    return true;
  });
  if (newSection) {
    out += '[';
    out += winprofile::TrimLeft(section);
    out += "]\r\n";
    out += added;
  }
  // A first line that starts with a byte-order mark once its blanks are gone
  // would change how the file reads (as UTF-16, losing every key, or without
  // the mark's bytes): a blank line goes first.
  if (winprofile::StartsWithByteOrderMark(std::string_view(out).substr(mark.size()))) {
    out.insert(mark.size(), "\r\n");
  }
  return out;
}

// The read of GetPrivateProfileStringA once its arguments are checked, under
// the file's shared lock. A lock that stays busy is not waited for again by
// a caller's nested read, and the file is read all the same: a replace by
// rename is atomic, so the read meets the old file or the new. May throw
// std::bad_alloc.
DWORD ReadProfile(const char* section, const char* key, const char* defaultValue, char* buffer,
                  DWORD size, const char* fileName) {
  const std::string path = winprofile::HostPath(fileName);
  const winprofile::ProfileLock lock(path, winprofile::ProfileLock::Mode::Shared);
  // A file that cannot be read at all reads as missing.
  const winprofile::ProfileContent content =
      winprofile::DecodeFile(winprofile::ReadWholeFile(path).value_or(std::string()));
  const winprofile::Encoding encoding = content.encoding;
  std::string_view bytes = content.text;
  winprofile::TakeByteOrderMark(bytes);
  if (section == nullptr) {
    return CopyOutList(winprofile::ToCallerText(NameList(bytes, nullptr), encoding), buffer, size);
  }
  const std::string sectionText = winprofile::ToContentText(section, encoding);
  const std::string keyText = key != nullptr ? winprofile::ToContentText(key, encoding) : "";
  const Location where =
      Locate(bytes, sectionText.c_str(), key != nullptr ? keyText.c_str() : nullptr);
  if (!where.sectionFound) return CopyOut(CleanDefault(defaultValue), buffer, size);
  if (key == nullptr) {
    return CopyOutList(winprofile::ToCallerText(NameList(bytes, sectionText.c_str()), encoding),
                       buffer, size);
  }
  if (!where.entryValue) return CopyOut(CleanDefault(defaultValue), buffer, size);
  return CopyOut(winprofile::ToCallerText(winprofile::StripQuotes(*where.entryValue), encoding),
                 buffer, size);
}

// The write of WritePrivateProfileStringA once its arguments are checked:
// the whole read-change-replace under the file's exclusive lock (the
// caller's, when it holds one around several calls). Nothing is written
// while another holder keeps the lock, nor where no lock can be had. May throw std::bad_alloc,
// before the file is touched.
bool WriteProfile(const char* section, const char* key, const char* value, const char* fileName) {
  const std::string path = winprofile::HostPath(fileName);
  const winprofile::ProfileLock lock(path, winprofile::ProfileLock::Mode::Exclusive);
  // Nothing is written without the lock: not while another holds it, nor
  // where none can be had.
  if (lock.State() == winprofile::LockState::Busy ||
      lock.State() == winprofile::LockState::Unavailable) {
    return false;
  }
  std::optional<std::string> file = winprofile::ReadWholeFile(path);
  if (!file) return false;  // a directory, unreadable, or too large
  winprofile::ProfileContent content = winprofile::DecodeFile(std::move(*file));
  const winprofile::Encoding encoding = content.encoding;
  const std::string sectionText = winprofile::ToContentText(section, encoding);
  const std::string keyText = key != nullptr ? winprofile::ToContentText(key, encoding) : "";
  const std::string valueText = value != nullptr ? winprofile::ToContentText(value, encoding) : "";
  std::optional<std::string> rewritten =
      ApplyWrite(content.text, sectionText.c_str(), key != nullptr ? keyText.c_str() : nullptr,
                 value != nullptr ? valueText.c_str() : nullptr);
  if (!rewritten) return true;  // nothing changes: the file stays as it is
  content.text = std::move(*rewritten);
  return winprofile::ReplaceFile(path, winprofile::EncodeFile(std::move(content)),
                                 lock.HeldExclusively());
}

}  // namespace

DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                               char* buffer, DWORD size, const char* fileName) {
  if (buffer == nullptr || size == 0) return 0;
  if (fileName != nullptr) {
    try {
      return ReadProfile(section, key, defaultValue, buffer, size, fileName);
    } catch (const std::bad_alloc&) {
      // Too little memory to read the file: it reads as missing.
    }
  }
  return CopyOut(CleanDefault(defaultValue), buffer, size);
}

BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* fileName) {
  if (section == nullptr || fileName == nullptr) return 0;
  try {
    return WriteProfile(section, key, value, fileName) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;  // too little memory for the rewrite; the file is untouched
  }
}
