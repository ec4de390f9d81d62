// plugin-host's session: '/' lines are typed commands, ':' lines host
// controls, everything else incoming chat handed to the plug-in. Tested by the
// sessions of tests/session (cases.json).
#include "plugin-host/PluginHostSession.h"

#include <cerrno>
#include <sstream>
#include <utility>
#include <vector>

#include "chatlog/LogStamp.h"
#include "mq2main/HostControl.h"
#include "plugin-host/PluginHostReplay.h"

namespace {

constexpr int kHostMessageColor = 13;  // colour of the host's own chat lines
constexpr char kControlUsage[] =
    ":zone on|off, :char none|off|on, :pulse, :zoned, :init, :shutdown, :reload";

// Splits on whitespace and drops empty pieces, so blank text gives an empty vector and " zone  on"
// gives "zone" and "on".
std::vector<std::string> Words(const std::string& text) {
  std::istringstream stream(text);
  std::vector<std::string> words;
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

}  // namespace

// A last line without a line break still counts as read: only an end of input before the first
// byte returns false. An empty line returns true with `line` empty.
bool ReadSessionLine(std::FILE* input, std::string& line) {
  // Byte by byte, so that a NUL inside a line cannot hide its line break.
  line.clear();
  int ch = std::getc(input);
  if (ch == EOF) return false;
  bool cut = false;  // bytes past the limit were dropped
  for (; ch != EOF && ch != '\n'; ch = std::getc(input)) {
    if (line.size() < kSessionLineLimit) {
      line.push_back(static_cast<char>(ch));
    } else {
      cut = true;
    }
  }
  if (std::ferror(input)) return false;  // a line cut short by the error is not run
  // In a cut line the last kept byte is not the one before the line break, so a "\r" there is
  // content and stays.
  if (!cut && !line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

HostSession::HostSession(PluginLibrary& plugin, std::string pluginPath, bool chatOnly)
    : plugin_(plugin), pluginPath_(std::move(pluginPath)), chatOnly_(chatOnly) {}

bool HostSession::RunAll(std::FILE* input) {
  // Cleared so that an old errno is not taken for the cause of a read error; if the failing read
  // sets none, EIO stands in.
  errno = 0;
  for (std::string line; ReadSessionLine(input, line);) {
    if (!RunLine(line)) return false;
  }
  if (std::ferror(input)) readError_ = errno != 0 ? errno : EIO;
  return true;
}

bool HostSession::RunLine(const std::string& line) {
  ++lineNumber_;
  if (meter_ != nullptr) meter_->LineRead();
  if (!chatOnly_ && !line.empty() && line[0] == ':') return RunControl(line);
  if (!chatOnly_ && !line.empty() && line[0] == '/') {
    RunCommand(line);
  } else {
    // An empty line also comes here, as chat. The stamp is skipped by moving the pointer, which
    // keeps the terminating NUL; a NUL inside the line ends the chat early for the plug-in.
    const std::size_t stamp = cutLogStamps_ ? LogStampLength(line.data(), line.size()) : 0;
    plugin_.Entry().OnIncomingChat(line.c_str() + stamp, 0);
    if (meter_ != nullptr) meter_->LineFed();
  }
  return true;
}

void HostSession::RunCommand(const std::string& line) {
  if (HostRunCommand(line.c_str()) != 0) return;
  // Without a blank, find_first_of gives npos and substr keeps the whole line; "/foo bar" is
  // reported as "/foo".
  const std::string word = line.substr(0, line.find_first_of(" \t"));
  const std::string message = "Unknown command: " + word;
  WriteChatColor(message.c_str(), kHostMessageColor, 0);
}

// Argument counts must match exactly, so ":pulse now" is rejected. A rejected control still
// returns true; only a failed reload stops the session.
bool HostSession::RunControl(const std::string& line) {
  const std::vector<std::string> words = Words(line.substr(1));
  const std::string verb = words.empty() ? std::string() : words[0];
  // A lone ":" has no words; subtracting 1 there would wrap the unsigned size round.
  const std::size_t arguments = words.size() - (words.empty() ? 0 : 1);
  if (verb == "zone" && arguments == 1 && (words[1] == "on" || words[1] == "off")) {
    HostSetInZone(words[1] == "on" ? 1 : 0);
  } else if (verb == "char" && arguments == 1 &&
             (words[1] == "none" || words[1] == "off" || words[1] == "on")) {
    HostSetCharacter(words[1] == "none" ? 0 : words[1] == "off" ? 1 : 2);
  } else if (arguments == 0 && verb == "pulse") {
    plugin_.Entry().OnPulse();
  } else if (arguments == 0 && verb == "zoned") {
    plugin_.Entry().OnZoned();
  } else if (arguments == 0 && verb == "init") {
    plugin_.Entry().InitializePlugin();
  } else if (arguments == 0 && verb == "shutdown") {
    plugin_.Entry().ShutdownPlugin();
  } else if (arguments == 0 && verb == "reload") {
    // ShutdownPlugin has to run while its code is still loaded. After a failed Load the entry
    // points are no longer valid, so false must keep further lines from being run.
    plugin_.Entry().ShutdownPlugin();
    plugin_.Unload();
    HostClearCommands();  // a handler left behind would point into unloaded code
    std::string error;
    if (!plugin_.Load(pluginPath_, error)) {
      std::fprintf(stderr, "plugin-host: line %ld: :reload failed: %s\n", lineNumber_,
                   error.c_str());
      return false;
    }
    plugin_.Entry().InitializePlugin();
  } else {
    Reject(line);
  }
  return true;
}

void HostSession::Reject(const std::string& line) {
  ++rejectedLines_;
  std::fprintf(stderr, "plugin-host: line %ld: unknown control \"%s\" (expected %s)\n", lineNumber_,
               line.c_str(), kControlUsage);
  std::fflush(stderr);
}
