// Fuzz target for the plug-in's chat intake: any chat lines through
// OnIncomingChat against a settings file in a temporary folder, with
// "/ombrith" reports, gate changes and shut-downs between them. Checks, after
// every step, against a small model of the plug-in's three chat messages:
//   - the chat echoes are exactly the expected ones, captured text shown as
//     it came (a '%' is never read as a format);
//   - the settings file holds the section header and the written keys, once
//     each, and no other line: no captured text adds a line, key or section;
//   - each key reads back as the captured text with line breaks made spaces;
//   - the report shows what the file holds, cut to the read buffers.
//
// The input is a script of records separated by NUL bytes:
//   L line      a chat line            P n   a time-of-death line n bytes long
//   N           a missing line         R command   a typed command
//   Z d         in-zone flag d ('0'/'1')  G d   character state d ('0'..'2')
//   S           ShutdownPlugin         I     InitializePlugin
// Anything else is a chat line, opcode included.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "mq2main/HostControl.h"
#include "plugin/Exports.h"
#include "tests/support/ProfileBlanks.h"
#include "winprofile/WinApi.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail = std::string()) {
  std::fprintf(stderr, "intake invariant broken: %s\n%s\n", what, detail.c_str());
  std::abort();
}

void Check(bool holds, const char* what, const std::string& detail = std::string()) {
  if (!holds) Fail(what, detail);
}

char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// First place of `needle` in `text` from `from` on, ASCII letters folded.
std::size_t FindFolded(const std::string& text, const std::string& needle, std::size_t from) {
  for (std::size_t at = from; at + needle.size() <= text.size(); ++at) {
    bool equal = true;
    for (std::size_t i = 0; i < needle.size() && equal; ++i) {
      equal = Fold(text[at + i]) == Fold(needle[i]);
    }
    if (equal) return at;
  }
  return std::string::npos;
}

// The captured text of "Time of Death is #2#." in `line`, if it matches: the
// line begins with the literal, ends with the first '.' after it.
std::optional<std::string> TimeOfDeathIn(const std::string& line) {
  static const std::string kLead = "Time of Death is ";
  if (line.size() < kLead.size() + 1 || FindFolded(line, kLead, 0) != 0) return std::nullopt;
  const std::size_t stop = line.find('.', kLead.size());
  if (stop != line.size() - 1) return std::nullopt;
  return line.substr(kLead.size(), stop - kLead.size());
}

// The captured count of "#*#This makes #1# Death#*#": between the first
// "This makes " and the first " Death" after it.
std::optional<std::string> DeathCountIn(const std::string& line) {
  static const std::string kLead = "This makes ";
  static const std::string kTail = " Death";
  const std::size_t lead = FindFolded(line, kLead, 0);
  if (lead == std::string::npos) return std::nullopt;
  const std::size_t from = lead + kLead.size();
  const std::size_t tail = FindFolded(line, kTail, from);
  if (tail == std::string::npos) return std::nullopt;
  return line.substr(from, tail - from);
}

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

// A stored value as a read gives it back: blanks trimmed at both ends and one
// pair of surrounding quotes taken off.
std::string ReadBack(std::string value) {
  value = Trim(std::move(value));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

struct Model {
  bool inZone = true;
  int character = 2;
  bool commandRegistered = true;
  std::optional<std::string> deathCount;   // as stored
  std::optional<std::string> timeOfDeath;  // as stored
  bool haveLocalTime = false;
};

std::vector<std::string> gChat;
std::string gDirectory;
std::string gSettingsFile;

void CollectChat(const char* line, void*) { gChat.emplace_back(line); }
void DropTrace(const char*, void*) {}

void RemoveFolder() {
  std::remove(gSettingsFile.c_str());
  rmdir((gDirectory + "/Macros").c_str());
  rmdir(gDirectory.c_str());
}

void SetUpOnce() {
  if (!gDirectory.empty()) return;
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string folder = std::string(base) + "/vesk-fuzz-intake-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) Fail("no temporary folder");
  gDirectory = folder;
  if (mkdir((gDirectory + "/Macros").c_str(), 0700) != 0) Fail("no Macros folder");
  gSettingsFile = gDirectory + "/Macros/Vesk.ini";
  std::atexit(RemoveFolder);
  HostSetChatSink(CollectChat, nullptr);
  HostSetTraceSink(DropTrace, nullptr);
  if (HostSetIniPath(gDirectory.c_str()) == 0) Fail("temporary folder path too long");
  DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
}

std::string FileBytes() {
  std::ifstream in(gSettingsFile, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string Read(const char* key, const char* defaultValue, DWORD size) {
  std::vector<char> buffer(size);
  GetPrivateProfileStringA("Ombrith", key, defaultValue, buffer.data(), size,
                           (gDirectory + "\\Macros\\Vesk.ini").c_str());
  return buffer.data();
}

std::string Cut(const std::string& text, std::size_t size) { return text.substr(0, size - 1); }

// The file holds the header and one line per written key, nothing else.
void CheckFile(const Model& model) {
  const std::string bytes = FileBytes();
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    if (i == bytes.size() || bytes[i] == '\r' || bytes[i] == '\n') {
      if (i > start) lines.push_back(bytes.substr(start, i - start));
      start = i + 1;
    }
  }
  const std::size_t keys =
      (model.deathCount ? 1 : 0) + (model.timeOfDeath ? 1 : 0) + (model.haveLocalTime ? 1 : 0);
  if (keys == 0) {
    Check(lines.empty(), "a settings file with no key written holds lines", bytes);
    return;
  }
  Check(lines.size() == keys + 1, "the settings file holds other lines than its keys", bytes);
  Check(lines[0] == "[Ombrith]", "the settings file does not begin with its section", bytes);
  std::set<std::string> seen;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string key = lines[i].substr(0, lines[i].find('='));
    Check(key == "DeathCount" || key == "TimeOfDeath" || key == "TimeOfDeathLocal",
          "a settings line with a foreign key", bytes);
    Check(seen.insert(key).second, "a key stands twice in the settings file", bytes);
  }
  if (model.deathCount) {
    Check(Read("DeathCount", "", 4096) == ReadBack(*model.deathCount),
          "DeathCount does not read back as captured", bytes);
  }
  if (model.timeOfDeath) {
    Check(Read("TimeOfDeath", "", 4096) == ReadBack(*model.timeOfDeath),
          "TimeOfDeath does not read back as captured", bytes);
  }
}

// "Www Mmm dd hh:mm:ss yyyy", read back without its line feed.
bool LooksLikeLocalTime(const std::string& text) {
  if (text.size() != 24) return false;
  const std::string shape = "aaa aaa _d dd:dd:dd dddd";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const char c = text[i];
    const bool digit = c >= '0' && c <= '9';
    switch (shape[i]) {
      case 'a':
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
        break;
      case 'd':
        if (!digit) return false;
        break;
      case '_':
        if (!digit && c != ' ') return false;
        break;
      default:
        if (c != shape[i]) return false;
    }
  }
  return true;
}

void FeedLine(Model& model, const char* line) {
  gChat.clear();
  Check(OnIncomingChat(line, 0) == 0, "OnIncomingChat gave a result other than 0");
  std::vector<std::string> expected;
  const bool open = model.inZone && model.character == 2;
  if (open && line != nullptr && std::strlen(line) < 2048) {
    const std::string text = line;
    if (const auto value = TimeOfDeathIn(text)) {
      model.timeOfDeath = OneLine(*value);
      model.haveLocalTime = true;
      expected.push_back("Ombrith ToD: " + *value);
    }
    if (const auto value = DeathCountIn(text)) {
      model.deathCount = OneLine(*value);
      expected.push_back("Ombrith Death:" + *value);
    }
  }
  Check(gChat == expected, "the chat echoes differ from the expected ones", line ? line : "");
  CheckFile(model);
}

void RunCommand(const Model& model, const std::string& command) {
  gChat.clear();
  const std::string word = command.substr(0, command.find_first_of(" \t"));
  bool ours = word.size() == 8;
  for (std::size_t i = 0; i < word.size() && ours; ++i) {
    ours = Fold(word[i]) == Fold("/ombrith"[i]);
  }
  ours = ours && model.commandRegistered;
  Check(HostRunCommand(command.c_str()) == (ours ? 1 : 0), "the wrong commands are registered");
  std::vector<std::string> expected;
  if (ours) {
    const std::string count = model.deathCount ? Cut(ReadBack(*model.deathCount), 20) : "-1";
    const std::string time = model.timeOfDeath ? Cut(ReadBack(*model.timeOfDeath), 100) : "";
    if (count == "-1") {
      expected.push_back("We Have not seen a death yet!");
    } else {
      expected.push_back("Ombrith is on death " + count + " last died " + time);
      const std::string local = Read("TimeOfDeathLocal", "", 100);
      Check(model.haveLocalTime ? LooksLikeLocalTime(local) : local.empty(),
            "TimeOfDeathLocal is not a local-time text", local);
      expected.push_back("Localtime: " + local);
    }
  }
  Check(gChat == expected, "the report differs from what the file holds", command);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  SetUpOnce();
  std::remove(gSettingsFile.c_str());
  Model model;
  HostSetInZone(1);
  HostSetCharacter(2);
  InitializePlugin();

  const std::string input(reinterpret_cast<const char*>(bytes), size);
  std::size_t position = 0;
  for (int step = 0; step < 64 && position <= input.size(); ++step) {
    const std::size_t end = std::min(input.find('\0', position), input.size());
    const std::string record = input.substr(position, end - position);
    position = end + 1;
    const char opcode = record.empty() ? 'L' : record[0];
    const std::string rest = record.empty() ? record : record.substr(1);
    const int digit = rest.empty() ? 0 : rest[0] - '0';
    switch (opcode) {
      case 'L':
        FeedLine(model, rest.c_str());
        break;
      case 'N':
        FeedLine(model, nullptr);
        break;
      case 'P': {
        const std::size_t length = std::strtoul(rest.c_str(), nullptr, 10) % 4096;
        std::string line = "Time of Death is ";
        if (length > line.size()) line.append(length - line.size() - 1, '7').append(".");
        FeedLine(model, line.c_str());
        break;
      }
      case 'R':
        RunCommand(model, rest);
        break;
      case 'Z':
        model.inZone = digit != 0;
        HostSetInZone(digit);
        break;
      case 'G':
        model.character = (digit >= 0 && digit <= 2) ? digit : 0;
        HostSetCharacter(model.character);
        break;
      case 'S':
        ShutdownPlugin();
        model.commandRegistered = false;
        break;
      case 'I':
        InitializePlugin();
        model.commandRegistered = true;
        break;
      default:
        FeedLine(model, record.c_str());
        break;
    }
  }
  return 0;
}
