// The stand-in host core library: the host items plug-ins use (settings
// directory, trace, commands, chat output, game state) and its own controls.
// Tested through tests/plugin and the sessions of tests/session.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "mq2main/HostControl.h"

char gszINIPath[kHostPathSize];
std::uint32_t gbInZone = 0;
CharacterData** ppCharData = nullptr;

namespace {

CharacterData gCharacter{};                  // the one character record
CharacterData* gCurrentCharacter = nullptr;  // what *ppCharData reads

// Command names compared without regard to ASCII case.
struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};
// A registered command: its handler and the words AddCommand was given.
struct Command {
  CommandHandler handler;  // gets the whole typed line
  int eq;                  // the host's words, kept only to be reported
  int parse;
  int inGame;
};
std::map<std::string, Command, NoCaseLess> gCommands;

int gChatColor = -1;   // colour of the current or last chat line; -1: none given
int gChatFilter = -1;  // its filter; -1: none given

HostLineSink gChatSink = nullptr;
void* gChatContext = nullptr;
HostLineSink gTraceSink = nullptr;
void* gTraceContext = nullptr;

void Emit(HostLineSink sink, void* context, std::FILE* fallback, const char* line) {
  if (sink != nullptr) {
    sink(line, context);
  } else {
    std::fprintf(fallback, "%s\n", line);
    std::fflush(fallback);
  }
}

// Formatted text of whatever length the arguments need. A text that fits
// `fixed` is made without allocating, so that a trace of memory running out
// can still be written; a longer one goes to the heap, and is cut to what
// `fixed` holds when the heap has no room for it. Never throws.
class Formatted {
 public:
  Formatted(const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(fixed_, sizeof fixed_, format, args);
    if (length >= static_cast<int>(sizeof fixed_)) {
      try {
        spill_.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(spill_.data(), spill_.size(), format, again);
        spill_.resize(static_cast<std::size_t>(length));
      } catch (const std::bad_alloc&) {
        spill_.clear();  // the cut text in fixed_ stands
      }
    } else if (length < 0) {
      fixed_[0] = '\0';
    }
    va_end(again);
  }
  const char* Text() const { return spill_.empty() ? fixed_ : spill_.c_str(); }

 private:
  char fixed_[2048];   // the whole text, or its beginning
  std::string spill_;  // the whole text when it is longer than fixed_ holds
};

}  // namespace

extern "C" {

void DebugSpewAlways(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const Formatted line(format, args);
  va_end(args);
  Emit(gTraceSink, gTraceContext, stderr, line.Text());
}

void AddCommand(const char* command, CommandHandler handler, int eq, int parse, int inGame) {
  gCommands[command] = Command{handler, eq, parse, inGame};
}

int RemoveCommand(const char* command) { return gCommands.erase(command) > 0 ? 1 : 0; }

void WriteChatf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const Formatted line(format, args);
  va_end(args);
  gChatColor = -1;
  gChatFilter = -1;
  Emit(gChatSink, gChatContext, stdout, line.Text());
}

void WriteChatColor(const char* line, int color, int filter) {
  gChatColor = color;
  gChatFilter = filter;
  Emit(gChatSink, gChatContext, stdout, line);
}

void HostSetChatSink(HostLineSink sink, void* context) {
  gChatSink = sink;
  gChatContext = context;
}

void HostSetTraceSink(HostLineSink sink, void* context) {
  gTraceSink = sink;
  gTraceContext = context;
}

int HostSetIniPath(const char* directory) {
  const std::size_t length = std::strlen(directory);
  if (length >= kHostPathSize) return 0;
  std::memcpy(gszINIPath, directory, length + 1);
  return 1;
}

void HostSetInZone(int inZone) { gbInZone = inZone != 0 ? 1 : 0; }

void HostSetCharacter(int state) {
  gCharacter.WordAt2DD0 = state == 2 ? 1 : 0;
  gCurrentCharacter = state == 0 ? nullptr : &gCharacter;
  ppCharData = &gCurrentCharacter;
}

int HostRunCommand(const char* line) {
  const std::size_t wordLength = std::strcspn(line, " \t");
  const auto found = gCommands.find(std::string(line, wordLength));
  if (found == gCommands.end()) return 0;
  std::string argument(line);  // the handler may write into its line
  found->second.handler(nullptr, argument.data());
  return 1;
}

void HostClearCommands() { gCommands.clear(); }

int HostCommandCount() { return static_cast<int>(gCommands.size()); }

int HostCommandWords(const char* command, int* eq, int* parse, int* inGame) {
  const auto found = gCommands.find(command);
  if (found == gCommands.end()) return 0;
  *eq = found->second.eq;
  *parse = found->second.parse;
  *inGame = found->second.inGame;
  return 1;
}

void HostChatLineColor(int* color, int* filter) {
  *color = gChatColor;
  *filter = gChatFilter;
}

}  // extern "C"
