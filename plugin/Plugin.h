// The plug-in's shared state and internal operations, used across its files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "matcher/Vizad.h"
#include "mq2main/MQ2Main.h"
#include "plugin/Exports.h"

#if !defined(_WIN32)
#include <optional>

#include "winprofile/ProfileLock.h"
#endif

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

// Handler of every registered chat event: records death counts and times of
// death in the settings file and echoes them. Keeps no pointer to `Values`.
void DeathEventHandler(std::uint32_t ID, std::uint32_t UserData, vizad::CaptureValue* Values);
// Handler of "/ombrith": reports the stored death record in the chat window.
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

// Holds the settings file's cross-process lock while it lives, so that game
// clients sharing one settings file never interleave their reads and writes
// (each a read-change-replace of the whole file): a named mutex derived from
// the settings path on Windows, the lock of our own profile functions
// elsewhere. Waits 2 s at most for a stuck holder, then goes on without it.
// Nests: only the outermost object locks (the plug-in runs on the host's one
// thread); nothing is locked without a settings path. ReadSetting and
// WriteSetting take it themselves; hold one around several accesses that
// belong together.
class SettingsLock {
 public:
  SettingsLock();
  ~SettingsLock();
  SettingsLock(const SettingsLock&) = delete;
  SettingsLock& operator=(const SettingsLock&) = delete;

 private:
#if defined(_WIN32)
  void* mutex_ = nullptr;  // the named mutex's handle, closed by the destructor; null when unused
  bool owned_ = false;     // the wait gave this object the mutex, released by the destructor
#else
  std::optional<winprofile::ProfileLock> lock_;  // the profile functions' lock, when taken
#endif
};

// Reads `key` of the settings section into `buffer` (default when absent or
// when there is no settings path).
void ReadSetting(const char* key, const char* defaultValue, char* buffer, std::uint32_t size);
// Writes `value` to `key` of the settings section; does nothing without a
// settings path.
void WriteSetting(const char* key, const char* value);
