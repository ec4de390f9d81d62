// plugin-host's loader: opens a plug-in library, finds its entry points by
// name, and closes it again, handling process attach and detach where the
// platform's loader does not. Tested by tests/reliability/LoadCycleTest.cpp
// and every session of tests/session.
#pragma once

#include <cstdint>
#include <string>

// The entry points a plug-in exports under their plain names. They point into
// the loaded library, which owns them: valid only while it stays loaded.
struct PluginEntryPoints {
  void (*InitializePlugin)();                                              // set-up after load
  void (*ShutdownPlugin)();                                                // before unload
  void (*OnZoned)();                                                       // after a zone change
  void (*OnPulse)();                                                       // once per host pulse
  std::uint32_t (*OnIncomingChat)(const char* line, std::uint32_t color);  // one chat line
};

// One loaded plug-in library. Owns the library handle: Unload (or the
// destructor) closes it.
class PluginLibrary {
 public:
  PluginLibrary() = default;
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // Loads the library at `path`, finds the five entry points and (where the
  // platform's loader does not) calls DllMain with process attach. On failure
  // returns false with a one-line reason in `error`, and nothing stays loaded.
  bool Load(const std::string& path, std::string& error);
  // Calls DllMain with process detach where needed, then closes the library.
  // Does nothing when no library is loaded.
  void Unload();

  // Valid only while the library is loaded; the pointers point into it.
  const PluginEntryPoints& Entry() const { return entry_; }

 private:
  void* handle_ = nullptr;     // the platform's library handle, or null
  void* dllMain_ = nullptr;    // DllMain where the host must call it, or null
  PluginEntryPoints entry_{};  // entry points of the loaded library
};
