// The death record: the event handler that stores death counts and times of
// death, the "/ombrith" report, and the local-time text. Tested by
// tests/plugin/RecordTest.cpp and tests/reliability.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plugin/EntryGuard.h"
#include "plugin/Plugin.h"

namespace {

// Settings keys, their read buffers and defaults.
constexpr char kDeathCountKey[] = "DeathCount";
constexpr char kTimeOfDeathKey[] = "TimeOfDeath";
constexpr char kTimeOfDeathLocalKey[] = "TimeOfDeathLocal";
constexpr std::uint32_t kDeathCountSize = 20;
constexpr std::uint32_t kTimeSize = 100;
constexpr char kNoDeathCount[] = "-1";

// A captured value as it may be stored: every CR and LF becomes a space, so a
// value can never add lines, keys or sections to the settings file.
std::string OneLine(const char* value) {
  std::string text(value);
  for (char& ch : text) {
    if (ch == '\r' || ch == '\n') ch = ' ';
  }
  return text;
}

}  // namespace

bool FormatLocalTime(std::time_t moment, char (&text)[26]) {
  static constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  text[0] = '\0';
  if (moment == static_cast<std::time_t>(-1)) return false;
  std::tm local{};
#if defined(_WIN32)
  const std::tm* converted = std::localtime(&moment);
  if (converted == nullptr) return false;
  local = *converted;
#else
  if (localtime_r(&moment, &local) == nullptr) return false;
#endif
  const int year = local.tm_year + 1900;
  if (local.tm_wday < 0 || local.tm_wday > 6 || local.tm_mon < 0 || local.tm_mon > 11 || year < 0 ||
      year > 9999) {
    return false;  // outside the fixed layout
  }
  char formatted[64];
  const int written = std::snprintf(formatted, sizeof(formatted), "%s %s %2d %02d:%02d:%02d %04d\n",
                                    kWeekdays[local.tm_wday], kMonths[local.tm_mon], local.tm_mday,
                                    local.tm_hour, local.tm_min, local.tm_sec, year);
  if (written != 25) return false;
  std::memcpy(text, formatted, 26);
  return true;
}

void RecordTimeOfDeath(const char* value, std::time_t moment) {
  char localTime[26];
  FormatLocalTime(moment, localTime);  // left empty when there is no local time
  // Each step is a whole write of the file, so a kill can fall between two:
  // the previous death's local time goes first, and the file never pairs the
  // new time of death with it.
  WriteSettings({{kTimeOfDeathLocalKey, "", true},
                 {kTimeOfDeathKey, OneLine(value).c_str()},
                 {kTimeOfDeathLocalKey, localTime}});
}

void DeathEventHandler(std::uint32_t, std::uint32_t, vizad::CaptureValue* Values) {
  // Guarded here as well as at the chat intake, so that a record that fails
  // drops only itself and not the other calls of its line.
  RunGuarded("the record of a chat line", [Values] {
    for (const vizad::CaptureValue* pair = Values; pair != nullptr; pair = pair->Next) {
      const long which = std::strtol(pair->Name, nullptr, 10);
      if (which == 1) {
        WriteChatf("Ombrith Death:%s", pair->Value);
        WriteSettings({{kDeathCountKey, OneLine(pair->Value).c_str()}});
      } else if (which == 2) {
        RecordTimeOfDeath(pair->Value, std::time(nullptr));
        WriteChatf("Ombrith ToD: %s", pair->Value);
      }
    }
  });
}

namespace {

// The "/ombrith" report: the stored record, or word that none is known yet.
void ReportDeathRecord() {
  char deathCount[kDeathCountSize];
  char timeOfDeath[kTimeSize];
  char timeOfDeathLocal[kTimeSize];
  // One record, not parts of two.
  ReadSettings({{kDeathCountKey, kNoDeathCount, deathCount, sizeof(deathCount)},
                {kTimeOfDeathKey, "", timeOfDeath, sizeof(timeOfDeath)},
                {kTimeOfDeathLocalKey, "", timeOfDeathLocal, sizeof(timeOfDeathLocal)}});
  if (std::strcmp(deathCount, kNoDeathCount) == 0) {
    WriteChatf("We Have not seen a death yet!");
    return;
  }
  char message[2048];
  std::snprintf(message, sizeof(message), "Ombrith is on death %s last died %s", deathCount,
                timeOfDeath);
  WriteChatColor(message, 15, 0);
  std::snprintf(message, sizeof(message), "Localtime: %s", timeOfDeathLocal);
  WriteChatColor(message, 15, 0);
}

}  // namespace

void ReportCommand(void*, char*) { RunGuarded("the \"/ombrith\" report", ReportDeathRecord); }
