// Fuzz target for our private-profile functions: any file content (binary
// bytes, NULs, CR, CRLF, no final line feed, long lines, duplicate sections
// and keys), then reads and writes of any sections, keys and values. Checks:
//   - a read finds what the file's listing says, sections and keys looked up
//     with blanks trimmed and ASCII case folded, the first one winning;
//   - after a write that succeeds the value reads back as written, and every
//     other section and key reads back as before; after one that fails the
//     file is unchanged, byte for byte.
//
//   - a write leaves no other file in the folder, and a UTF-16 file stays
//     UTF-16 with its byte order;
//   - where no temporary file can be made, a write rewrites the file in
//     place (the same file, not a new one), with the same results.
//
// The input: the file's bytes up to the first three NUL bytes in a row, then
// records separated by NUL:
//   W section \x01 key \x01 value   write
//   G section \x01 key              read and compare with what the file holds
//   U / B                           turn the file into UTF-16, little- or big-endian
//                                   (each byte one character U+0000-U+00FF)
//   D                               block (or free again) the temporary file's
//                                   name, so that writes go in place
//   L                               take (or let go) the file's lock around the
//                                   operations that follow, as the plug-in does
//
// A written value is first brought into the form the format can hold: CR and
// LF become '_' (a line break cannot be stored), leading and trailing blanks
// are dropped (reads trim them) and a value wrapped in matching quotes loses
// its last byte until it is no longer so wrapped (reads take one such pair
// off). Keys lose CR, LF and '=' and may not begin with '[' (such a line reads
// as a section header); section names lose CR and LF.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ProfileBlanks.h"
#include "winprofile/ProfileLock.h"
#include "winprofile/WinApi.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail = std::string()) {
  std::fprintf(stderr, "settings invariant broken: %s\n%s\n", what, detail.c_str());
  std::abort();
}

void Check(bool holds, const char* what, const std::string& detail = std::string()) {
  if (!holds) Fail(what, detail);
}

// Bytes shown with C escapes, for failure reports.
std::string Escaped(const std::string& bytes) {
  std::string shown;
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127 && c != '\\') {
      shown += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\x%02x", c);
      shown += escape;
    }
  }
  return shown;
}

std::string Folded(const std::string& s) {
  std::string folded = s;
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// How a lookup names a section or key.
std::string LookupName(const std::string& name) { return Folded(Trim(name)); }

char gFolder[64];  // the temporary folder, removed at exit

const std::string& FilePath() {
  static const std::string path = [] {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::snprintf(gFolder, sizeof(gFolder), "%s/vesk-fuzz-settings-XXXXXX", base);
    if (mkdtemp(gFolder) == nullptr) Fail("no temporary folder");
    std::atexit([] { rmdir(gFolder); });
    return std::string(gFolder) + "/Settings.ini";
  }();
  return path;
}

// The name at which a write makes its temporary file while it holds the lock.
std::string BlockerPath() { return std::string(gFolder) + "/.Settings.ini.tmp"; }

// The names in the folder other than the file and the blocker.
std::string StrayFiles() {
  std::string strays;
  DIR* folder = opendir(gFolder);
  if (folder == nullptr) return "no folder";
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    // The file, the locked writers' temporary file and the lock's lock file.
    if (name != "." && name != ".." && name != "Settings.ini" && name != ".Settings.ini.tmp" &&
        name != ".Settings.ini.lock") {
      strays += name + " ";
    }
  }
  closedir(folder);
  return strays;
}

ino_t FileInode() {
  struct stat info;
  return stat(FilePath().c_str(), &info) == 0 ? info.st_ino : 0;
}

std::string FileBytes() {
  std::ifstream in(FilePath(), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Splits a list of NUL-terminated names that ends in an extra NUL.
std::vector<std::string> SplitList(const std::vector<char>& buffer, DWORD length) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (buffer[i] == '\0') {
      names.emplace_back(buffer.data() + start, i - start);
      start = i + 1;
    }
  }
  return names;
}

// A buffer that holds any value or list the file can give.
std::size_t ReadSize() { return FileBytes().size() + 64; }

constexpr char kAbsent[] = "\x02\x03 absent \x03\x02";

std::optional<std::string> Read(const std::string& section, const std::string& key) {
  std::vector<char> buffer(ReadSize());
  const DWORD length =
      GetPrivateProfileStringA(section.c_str(), key.c_str(), kAbsent, buffer.data(),
                               static_cast<DWORD>(buffer.size()), FilePath().c_str());
  Check(length < buffer.size() - 2, "a value did not fit a buffer larger than the file");
  std::string value(buffer.data(), length);
  if (value == kAbsent) return std::nullopt;
  return value;
}

std::vector<std::string> List(const char* section) {
  std::vector<char> buffer(ReadSize());
  const DWORD length = GetPrivateProfileStringA(
      section, nullptr, "", buffer.data(), static_cast<DWORD>(buffer.size()), FilePath().c_str());
  Check(length < buffer.size() - 2, "a listing did not fit a buffer larger than the file");
  return SplitList(buffer, length);
}

// What every section and key of the file reads as, by lookup name; the first
// of several equal names is the one a lookup finds.
using Snapshot = std::map<std::pair<std::string, std::string>, std::optional<std::string>>;

Snapshot TakeSnapshot() {
  Snapshot snapshot;
  // Lines before the first header belong to the section with the empty name.
  std::vector<std::string> sections = List(nullptr);
  sections.emplace_back();
  for (const std::string& section : sections) {
    for (const std::string& key : List(section.c_str())) {
      const auto name = std::make_pair(LookupName(section), LookupName(key));
      if (snapshot.count(name) == 0) snapshot[name] = Read(section, key);
    }
  }
  return snapshot;
}

std::string Field(const std::string& record, std::size_t index) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) {
    start = record.find('\x01', start);
    if (start == std::string::npos) return std::string();
    ++start;
  }
  const std::size_t end = record.find('\x01', start);
  return record.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string WithoutLineBreaks(std::string s) {
  for (char& c : s) {
    if (c == '\r' || c == '\n') c = '_';
  }
  return s;
}

std::string StorableValue(const std::string& raw) {
  std::string value = Trim(WithoutLineBreaks(raw));
  // Until no pair is left: a run of quotes stays wrapped after one byte goes,
  // and a blank that the byte hid would be trimmed by a read.
  while (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
         value.back() == value.front()) {
    value = Trim(value.substr(0, value.size() - 1));
  }
  return value;
}

std::string StorableKey(const std::string& raw) {
  std::string key;
  for (char c : WithoutLineBreaks(raw)) {
    if (c != '=') key += c;
  }
  std::size_t first = 0;
  while (first < key.size() && IsBlank(key[first])) ++first;
  if (first < key.size() && key[first] == '[') key.insert(first, "k");
  return key;
}

void CheckRead(const Snapshot& snapshot, const std::string& section, const std::string& key) {
  const auto found = snapshot.find({LookupName(section), LookupName(key)});
  const std::optional<std::string> expected =
      found != snapshot.end() ? found->second : std::nullopt;
  Check(Read(section, key) == expected, "a read gives something other than the file holds");
}

void CheckWrite(const Snapshot& before, const std::string& section, const std::string& key,
                const std::string& value, bool inPlace) {
  const std::string bytesBefore = FileBytes();
  const ino_t inodeBefore = FileInode();
  const BOOL written =
      WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), FilePath().c_str());
  Check(StrayFiles().empty(), "a write left a file behind", StrayFiles());
  if (written == 0) {
    Check(FileBytes() == bytesBefore, "a failed write changed the file");
    return;
  }
  const std::string bytesAfter = FileBytes();
  for (const char* mark : {"\xFF\xFE", "\xFE\xFF"}) {
    Check(bytesBefore.rfind(mark, 0) != 0 || bytesAfter.rfind(mark, 0) == 0,
          "a UTF-16 file lost its byte order", Escaped(bytesAfter.substr(0, 64)));
  }
  if (inPlace && inodeBefore != 0) {
    Check(FileInode() == inodeBefore,
          "a write with no room for a temporary file replaced the file");
  }
  const std::optional<std::string> readBack = Read(section, key);
  Check(readBack == value, "a written value does not read back as written",
        "[" + Escaped(section) + "] " + Escaped(key) + " = " + Escaped(value) + ", read " +
            (readBack ? Escaped(*readBack) : std::string("nothing")) +
            "\nbefore: " + Escaped(bytesBefore) + "\nafter:  " + Escaped(bytesAfter));
  const auto target = std::make_pair(LookupName(section), LookupName(key));
  const Snapshot after = TakeSnapshot();
  for (const auto& [name, readBefore] : before) {
    if (name == target) continue;
    const auto now = after.find(name);
    const std::string detail = "key [" + Escaped(name.first) + "] " + Escaped(name.second) +
                               " after writing [" + Escaped(section) + "] " + Escaped(key) +
                               "\nbefore: " + Escaped(bytesBefore) +
                               "\nafter:  " + Escaped(FileBytes());
    Check(now != after.end(), "a write lost another key", detail);
    Check(now->second == readBefore, "a write changed another key", detail);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(bytes), size);
  const std::size_t split = input.find(std::string("\0\0\0", 3));
  {
    std::ofstream out(FilePath(), std::ios::binary | std::ios::trunc);
    out << input.substr(0, split);
  }
  std::size_t position = split == std::string::npos ? input.size() : split + 3;
  Snapshot snapshot = TakeSnapshot();
  bool blocked = false;                         // the temporary file's name is taken
  std::optional<winprofile::ProfileLock> held;  // the harness's own hold of the lock
  for (int step = 0; step < 16 && position < input.size(); ++step) {
    const std::size_t end = std::min(input.find('\0', position), input.size());
    const std::string record = input.substr(position, end - position);
    position = end + 1;
    if (record.empty()) continue;
    const std::string section = WithoutLineBreaks(Field(record.substr(1), 0));
    const std::string key = StorableKey(Field(record.substr(1), 1));
    if (record[0] == 'W') {
      CheckWrite(snapshot, section, key, StorableValue(Field(record.substr(1), 2)), blocked);
      snapshot = TakeSnapshot();
    } else if (record[0] == 'U' || record[0] == 'B') {
      const std::string bytes = FileBytes();
      // Already UTF-16, or with a UTF-8 mark, which reads as a mark only in 8-bit text.
      if (bytes.rfind("\xFF\xFE", 0) == 0 || bytes.rfind("\xFE\xFF", 0) == 0 ||
          bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
        continue;
      }
      std::string wide = record[0] == 'B' ? "\xFE\xFF" : "\xFF\xFE";
      for (const char c : bytes) {
        wide += record[0] == 'B' ? '\0' : c;
        wide += record[0] == 'B' ? c : '\0';
      }
      std::ofstream(FilePath(), std::ios::binary | std::ios::trunc) << wide;
      const Snapshot widened = TakeSnapshot();
      Check(widened == snapshot, "a file reads otherwise once it is UTF-16");
    } else if (record[0] == 'D') {
      blocked = !blocked;
      if (blocked) {
        mkdir(BlockerPath().c_str(), 0700);
      } else {
        rmdir(BlockerPath().c_str());
      }
    } else if (record[0] == 'L') {
      if (held) {
        held.reset();
      } else {
        held.emplace(FilePath(), winprofile::ProfileLock::Mode::Exclusive);
      }
    } else {
      CheckRead(snapshot, section, key);
    }
  }
  held.reset();
  rmdir(BlockerPath().c_str());
  std::remove(FilePath().c_str());
  return 0;
}
