// plugin-host's settings directory: the per-user default, the full form of a
// given directory, and creating it with its Macros folder. Tested by the
// settings-directory sessions of tests/session (cases.json).
#pragma once

#include <string>

// The per-user default: $XDG_CONFIG_HOME/plugin-host or ~/.config/plugin-host,
// on Windows %APPDATA%\plugin-host. Returns false with a reason in `error`
// when the environment names no such place.
bool DefaultSettingsDirectory(std::string& directory, std::string& error);

// Turns `directory` into the full path the host hands to plug-ins: absolute,
// without a trailing separator, and on Windows in its DOS form (under Wine a
// Unix path such as /tmp/x becomes Z:\tmp\x). Returns false with a reason.
bool FullSettingsDirectory(const std::string& directory, std::string& full, std::string& error);

// Creates `directory` (with any missing parents) and its Macros folder when
// they are missing. Returns false with a reason in `error`.
bool CreateSettingsDirectory(const std::string& directory, std::string& error);
