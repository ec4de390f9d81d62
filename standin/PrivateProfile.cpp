// Our own Windows private-profile (INI) functions for non-Windows builds.
// Placeholder: reads always give the default and writes do nothing.
#include <cstring>

#include "WinApi.h"

DWORD GetPrivateProfileStringA(const char*, const char*, const char* defaultValue, char* buffer,
                               DWORD size, const char*) {
  if (size == 0) return 0;
  std::strncpy(buffer, defaultValue != nullptr ? defaultValue : "", size - 1);
  buffer[size - 1] = '\0';
  return static_cast<DWORD>(std::strlen(buffer));
}

BOOL WritePrivateProfileStringA(const char*, const char*, const char*, const char*) { return 0; }
