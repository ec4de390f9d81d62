// plugin-host's loader: dlopen/dlsym on POSIX systems, LoadLibrary and
// GetProcAddress on Windows, where the loader itself calls DllMain. Tested by
// tests/reliability/LoadCycleTest.cpp and every session of tests/session.
#include "plugin-host/PluginHostLoader.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

#if defined(_WIN32)

void* OpenLibrary(const std::string& path, std::string& error) {
  // A bare name would be looked for along the DLL search path; the host
  // means the file, so load it by its full path.
  char full[MAX_PATH * 4];
  const DWORD length = GetFullPathNameA(path.c_str(), sizeof(full), full, nullptr);
  HMODULE module = length > 0 && length < sizeof(full) ? LoadLibraryA(full) : nullptr;
  if (module == nullptr) {
    const DWORD code = GetLastError();
    char reason[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                   reason, sizeof(reason), nullptr);
    std::string text = reason;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
      text.pop_back();
    }
    error = "cannot load " + path + ": " + (text.empty() ? "Windows error" : text) + " (" +
            std::to_string(code) + ")";
  }
  return reinterpret_cast<void*>(module);
}

void* FindSymbol(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void CloseLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

#else

// The library entry the host calls itself here: module, reason, reserved.
using DllMainFunction = int (*)(void* module, std::uint32_t reason, void* reserved);
constexpr std::uint32_t kProcessDetach = 0;  // the Windows reason codes
constexpr std::uint32_t kProcessAttach = 1;

void* OpenLibrary(const std::string& path, std::string& error) {
  // A name without a slash would be searched for on the library path; the
  // host means a file, so make it one.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    error = "cannot load " + path + ": " + (reason != nullptr ? reason : "unknown error");
  }
  return handle;
}

void* FindSymbol(void* handle, const char* name) { return dlsym(handle, name); }

void CloseLibrary(void* handle) { dlclose(handle); }

#endif

}  // namespace

PluginLibrary::~PluginLibrary() { Unload(); }

bool PluginLibrary::Load(const std::string& path, std::string& error) {
  Unload();
  void* handle = OpenLibrary(path, error);
  if (handle == nullptr) return false;

  struct Wanted {
    const char* name;  // exported name
    void** slot;       // where its address goes
  };
  PluginEntryPoints found{};
  const Wanted wanted[] = {
      {"InitializePlugin", reinterpret_cast<void**>(&found.InitializePlugin)},
      {"ShutdownPlugin", reinterpret_cast<void**>(&found.ShutdownPlugin)},
      {"OnZoned", reinterpret_cast<void**>(&found.OnZoned)},
      {"OnPulse", reinterpret_cast<void**>(&found.OnPulse)},
      {"OnIncomingChat", reinterpret_cast<void**>(&found.OnIncomingChat)},
  };
  for (const Wanted& entry : wanted) {
    void* address = FindSymbol(handle, entry.name);
    if (address == nullptr) {
      error = path + " does not export the entry point " + entry.name;
      CloseLibrary(handle);
      return false;
    }
    std::memcpy(entry.slot, &address, sizeof(address));
  }
  handle_ = handle;
  entry_ = found;
#if !defined(_WIN32)
  dllMain_ = FindSymbol(handle, "DllMain");  // optional: a library may have none
  if (dllMain_ != nullptr) {
    reinterpret_cast<DllMainFunction>(dllMain_)(handle_, kProcessAttach, nullptr);
  }
#endif
  return true;
}

void PluginLibrary::Unload() {
  if (handle_ == nullptr) return;
#if !defined(_WIN32)
  if (dllMain_ != nullptr) {
    reinterpret_cast<DllMainFunction>(dllMain_)(handle_, kProcessDetach, nullptr);
  }
#endif
  CloseLibrary(handle_);
  handle_ = nullptr;
  dllMain_ = nullptr;
  entry_ = PluginEntryPoints{};
}
