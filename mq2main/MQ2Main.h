// The host core library (MQ2Main) as the plug-in sees it: the settings
// directory, the debug trace, slash commands, chat output and the game state
// that gates chat intake. Our stand-in library defines and exports these.
// Tested through tests/plugin and the sessions of tests/session;
// tests/plugin/check_dll_tables.py checks what the DLL imports.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#if defined(MQ2MAIN_BUILDING)
#define MQ2MAIN_API __declspec(dllexport)
#else
#define MQ2MAIN_API __declspec(dllimport)
#endif
#else
#define MQ2MAIN_API __attribute__((visibility("default")))
#endif

// Size of the host's settings-directory buffer, the longest Windows path.
inline constexpr std::size_t kHostPathSize = 260;

// The host's record of the current character. Only the word at 0x2DD0 is read
// by plug-ins; its meaning is the host's.
struct CharacterData {
  std::uint8_t Unknown0000[0x2DD0];  // host data not used by plug-ins
  std::uint32_t WordAt2DD0;          // non-zero while chat may be handled
  std::uint8_t Unknown2DD4[0x100];   // further host data
};
static_assert(offsetof(CharacterData, WordAt2DD0) == 0x2DD0,
              "plug-ins read the gate word at byte offset 0x2DD0");
static_assert(sizeof(CharacterData::WordAt2DD0) == 4, "the gate word is 32 bits");

// A slash-command handler: the player's spawn record (opaque here) and the
// whole typed line.
using CommandHandler = void (*)(void* player, char* line);

extern "C" {

// The host's settings directory, NUL-terminated within its buffer.
MQ2MAIN_API extern char gszINIPath[kHostPathSize];
// Non-zero while the character is in a zone.
MQ2MAIN_API extern std::uint32_t gbInZone;
// Address of the host's pointer to the current character record (or null).
MQ2MAIN_API extern CharacterData** ppCharData;

// Formats printf-style and writes one debug trace line.
MQ2MAIN_API void DebugSpewAlways(const char* format, ...);
// Registers `handler` for `command`; the host keeps the command text's copy.
MQ2MAIN_API void AddCommand(const char* command, CommandHandler handler, int eq, int parse,
                            int inGame);
// Withdraws `command`; returns non-zero when it was registered.
MQ2MAIN_API int RemoveCommand(const char* command);
// Formats printf-style and writes one line to the chat window.
MQ2MAIN_API void WriteChatf(const char* format, ...);
// Writes `line` unchanged to the chat window in `color`.
MQ2MAIN_API void WriteChatColor(const char* line, int color, int filter);

}  // extern "C"
