// The plug-in's shared state and internal operations, used across its files.
// Tested by tests/plugin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <initializer_list>

#include "matcher/Vizad.h"
#include "mq2main/MQ2Main.h"
#include "plugin/Exports.h"

// Module name used in the debug traces.
inline constexpr char kModuleName[] = "MQ2Vesk";
// Settings file below the host's directory, and its one section.
inline constexpr char kSettingsFileSuffix[] = "\\Macros\\Vesk.ini";
inline constexpr char kSettingsSection[] = "Ombrith";

// Full path of the settings file; empty when the host's directory text does
// not fit, and then no settings file is read or written. Holds any directory
// text of the host's buffer followed by the suffix and the NUL.
extern char SettingsPath[kHostPathSize + sizeof(kSettingsFileSuffix) - 1];
// The plug-in's one matcher, with '#' as capture delimiter.
extern vizad::Vizad ChatMatcher;

// Whether InitializePlugin left part of its set-up undone (memory ran out):
// then the chat intake and the pulse call CompleteSetUp first.
bool SetUpPending();
// Registers "/ombrith" and the chat events where that is not done yet; the
// chat events all or none. Throws what the host or the matcher throws,
// leaving the rest for the next call.
void CompleteSetUp();

// Handler of every registered chat event: records death counts and times of
// death in the settings file and echoes them. Keeps no pointer to `Values`.
// A record that fails (memory running out) is dropped and traced; nothing
// leaves the handler.
void DeathEventHandler(std::uint32_t ID, std::uint32_t UserData, vizad::CaptureValue* Values);
// Handler of "/ombrith": reports the stored death record in the chat window.
// A report that fails is dropped and traced; nothing leaves the handler.
void ReportCommand(void* player, char* line);

// Writes the local calendar time of `moment` as the 25-character text
// "Www Mmm dd hh:mm:ss yyyy\n" (day 1..9 space-padded) into `text`. Returns
// false, leaving `text` empty, when the conversion is not available.
bool FormatLocalTime(std::time_t moment, char (&text)[26]);

// Stores a time of death heard at `moment`: `value` (on one line) as
// TimeOfDeath and the local time of `moment` as TimeOfDeathLocal, written
// empty when it cannot be had, so that a time of death is never paired with
// the local time of an earlier death.
void RecordTimeOfDeath(const char* value, std::time_t moment);

// One key of the settings section to store, in a settings write.
struct SettingWrite {
  const char* key;    // the key
  const char* value;  // its new text, on one line
  // Written only when the key holds a non-empty value now: the step that
  // empties a value before the key it belongs with is changed.
  bool onlyWhenSet = false;
};

// One key of the settings section to read, in a settings read.
struct SettingRead {
  const char* key;           // the key
  const char* defaultValue;  // read when the key, section or file is missing
  char* buffer;              // receives the value, cut to `size` - 1 bytes and NUL-terminated
  std::uint32_t size;        // the size of `buffer`, at least 1
};

// A settings write: `writes` in their order, under one hold of the settings
// file's cross-process lock, so that game clients sharing the file never
// interleave their read-change-replace cycles. Writes kept from earlier go
// first. When another holder keeps the lock busy (2 s at most, or not at all
// while writes are kept already), nothing is written: the writes are kept in
// memory, replacing kept ones of the same keys, and traced; they are applied
// at the next settings access, host pulse or shutdown that gets the lock. A
// process that ends without ShutdownPlugin loses them (the Windows DLL's
// unloading tries once more, without waiting). Every write that fails is
// traced, and after a step that fails the later steps of its write are not
// made (so a local time never stands beside a time of death that is not
// stored). The Windows build writes a draft that a rename puts in the file's
// place, so a kill mid-write leaves the old file or the new one
// (SettingsDraft.h). Does nothing without a settings path.
void WriteSettings(std::initializer_list<SettingWrite> writes);

// A settings read: `reads` under one hold of the lock, after the kept writes
// are applied. When the lock stays busy the file is read without it and the
// kept values are shown in place of the stored ones. Gives the defaults
// without a settings path.
void ReadSettings(std::initializer_list<SettingRead> reads);

// Applies the kept writes when the lock can be had within `waitMilliseconds`.
// With `finalAttempt` (shutdown) writes that still cannot be applied are
// given up and traced; otherwise they stay kept.
void ApplyKeptSettings(int waitMilliseconds, bool finalAttempt);

// The count of writes kept because the lock was busy.
std::size_t KeptSettingsCount();
