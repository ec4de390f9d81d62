// Reads and writes of the plug-in's settings section, through the Windows
// private-profile functions, skipped when there is no settings path.
#include <cstring>

#include "plugin/Plugin.h"
#include "winprofile/WinApi.h"

void ReadSetting(const char* key, const char* defaultValue, char* buffer, std::uint32_t size) {
  if (SettingsPath[0] == '\0') {
    std::strncpy(buffer, defaultValue, size - 1);
    buffer[size - 1] = '\0';
    return;
  }
  GetPrivateProfileStringA(kSettingsSection, key, defaultValue, buffer, size, SettingsPath);
}

void WriteSetting(const char* key, const char* value) {
  if (SettingsPath[0] == '\0') return;
  WritePrivateProfileStringA(kSettingsSection, key, value, SettingsPath);
}
