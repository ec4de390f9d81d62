// The stand-in host's own controls, used by plugin-host and by the tests:
// where chat and trace lines go, the game state, and running typed commands.
#pragma once

#include "mq2main/MQ2Main.h"

extern "C" {

// Receives one finished chat or trace line (without a line break).
using HostLineSink = void (*)(const char* line, void* context);

// Sends chat lines to `sink` (null: to standard output, a line each).
MQ2MAIN_API void HostSetChatSink(HostLineSink sink, void* context);
// Sends debug trace lines to `sink` (null: to standard error, a line each).
MQ2MAIN_API void HostSetTraceSink(HostLineSink sink, void* context);

// Sets the settings directory text; returns 0 (and changes nothing) when it
// does not fit the host's buffer.
MQ2MAIN_API int HostSetIniPath(const char* directory);
// Sets gbInZone, which the chat intake tests first: 0 means the character
// is not in a zone and every chat line is dropped.
MQ2MAIN_API void HostSetInZone(int inZone);
// Character state: 0 no record, 1 a record whose word at 0x2DD0 is 0, 2 a
// record whose word at 0x2DD0 is set.
MQ2MAIN_API void HostSetCharacter(int state);

// Runs a typed line: the handler registered for its first word (compared
// without regard to ASCII case) gets the whole line. Returns 0 when no
// handler is registered for it.
MQ2MAIN_API int HostRunCommand(const char* line);
// Withdraws every registered command; the host does this when it unloads the
// plug-in whose handlers they were.
MQ2MAIN_API void HostClearCommands();
// Number of registered commands.
MQ2MAIN_API int HostCommandCount();
// The three words AddCommand was given with `command` (eq, parse, inGame).
// Returns 0, leaving them unchanged, when the command is not registered.
MQ2MAIN_API int HostCommandWords(const char* command, int* eq, int* parse, int* inGame);

// The colour and filter of the chat line being written, or else of the last
// one: what WriteChatColor was given, or -1 and -1 for a WriteChatf line and
// before any line. A chat sink may read it for the line it receives.
MQ2MAIN_API void HostChatLineColor(int* color, int* filter);

}  // extern "C"
