// Our own Windows private-profile (INI) functions for non-Windows builds,
// behaving as the real ones do under Wine for what the plug-in does with them.
#include <cstring>
#include <string>
#include <string_view>

#include "ProfileFile.h"
#include "ProfileText.h"
#include "WinApi.h"

namespace {

using winprofile::ProfileEntry;
using winprofile::ProfileSection;
using winprofile::ProfileText;

// Copies `text` into `buffer`, cut to `size` - 1 bytes and NUL-terminated;
// returns the count of bytes copied. A NUL inside `text` ends it.
DWORD CopyOut(std::string_view text, char* buffer, DWORD size) {
  text = text.substr(0, text.find('\0'));
  const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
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

void AppendName(std::string& list, std::string_view name) {
  list.append(name.substr(0, name.find('\0')));
  list += '\0';
}

// The default as a read gives it: trailing blanks and one pair of
// surrounding quotes removed.
std::string_view CleanDefault(const char* defaultValue) {
  if (defaultValue == nullptr) return {};
  return winprofile::StripQuotes(winprofile::TrimRight(defaultValue));
}

// The parsed file at `fileName`; an unreadable or missing file reads as empty.
ProfileText LoadForReading(const char* fileName) {
  const std::optional<winprofile::FileBytes> file =
      winprofile::ReadWholeFile(winprofile::HostPath(fileName));
  if (!file || winprofile::IsWideText(file->bytes)) return {};
  return winprofile::ParseProfile(file->bytes);
}

// Applies one write to `text`; returns false when the text is left as it was.
bool ApplyWrite(ProfileText& text, const char* section, const char* key, const char* value) {
  ProfileSection* found = winprofile::FindSection(text, section);
  if (key == nullptr) {  // removes the section
    if (found == nullptr) return false;
    text.sections.erase(text.sections.begin() + (found - text.sections.data()));
    return true;
  }
  ProfileEntry* entry = found != nullptr ? winprofile::FindEntry(*found, key) : nullptr;
  if (value == nullptr) {  // removes the key
    if (entry == nullptr) return false;
    found->entries.erase(found->entries.begin() + (entry - found->entries.data()));
    return true;
  }
  const std::string_view newValue = winprofile::TrimLeft(value);
  if (entry != nullptr) {
    if (entry->value && *entry->value == newValue) return false;
    entry->value = std::string(newValue);
    entry->verbatim.clear();
    return true;
  }
  if (found == nullptr) {
    text.sections.push_back(ProfileSection{std::string(winprofile::TrimLeft(section)), true, {}});
    found = &text.sections.back();
  }
  found->entries.push_back(
      ProfileEntry{std::string(winprofile::TrimLeft(key)), std::string(newValue), {}});
  return true;
}

}  // namespace

DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                               char* buffer, DWORD size, const char* fileName) {
  if (buffer == nullptr || size == 0) return 0;
  if (fileName == nullptr) return CopyOut(CleanDefault(defaultValue), buffer, size);
  const ProfileText text = LoadForReading(fileName);
  if (section == nullptr) {  // the names of all sections
    std::string list;
    for (const ProfileSection& each : text.sections) {
      if (each.hasHeader) AppendName(list, each.name);
    }
    return CopyOutList(list, buffer, size);
  }
  const ProfileSection* found = winprofile::FindSection(text, section);
  if (found == nullptr) return CopyOut(CleanDefault(defaultValue), buffer, size);
  if (key == nullptr) {  // the keys of the section
    std::string list;
    for (const ProfileEntry& entry : found->entries) AppendName(list, entry.key);
    return CopyOutList(list, buffer, size);
  }
  const ProfileEntry* entry = winprofile::FindEntry(*found, key);
  if (entry == nullptr || !entry->value) return CopyOut(CleanDefault(defaultValue), buffer, size);
  return CopyOut(winprofile::StripQuotes(*entry->value), buffer, size);
}

BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* fileName) {
  if (section == nullptr || fileName == nullptr) return 0;
  const std::string path = winprofile::HostPath(fileName);
  const std::optional<winprofile::FileBytes> file = winprofile::ReadWholeFile(path);
  if (!file) return 0;                                // a directory, or unreadable
  if (winprofile::IsWideText(file->bytes)) return 0;  // not ours to rewrite
  ProfileText text = winprofile::ParseProfile(file->bytes);
  if (!ApplyWrite(text, section, key, value)) return 1;  // nothing changes: the file stays
  return winprofile::ReplaceFile(path, winprofile::FormatProfile(text)) ? 1 : 0;
}
