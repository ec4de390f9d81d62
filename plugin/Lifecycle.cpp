// The plug-in's lifecycle entry points: load and unload traces, set-up of the
// settings path, the "/ombrith" command and the chat events, and shut-down.
// Each entry point runs its work guarded (plugin/EntryGuard.h); a set-up that
// failed for want of memory is completed at the next chat line or pulse.
// Tested by tests/plugin/LifecycleTest.cpp and
// tests/reliability/LoadCycleTest.cpp.
#include <cstdio>
#include <cstring>

#include "plugin/EntryGuard.h"
#include "plugin/Exports.h"
#include "plugin/Plugin.h"
#include "winprofile/ProfilePolicy.h"

char SettingsPath[kHostPathSize + sizeof(kSettingsFileSuffix) - 1];
vizad::Vizad ChatMatcher('#');

namespace {

// The chat events, registered in this order.
struct ChatEvent {
  const char* pattern;     // the server message, with its capture fields
  std::uint32_t userData;  // handed back to the handler (unused by it)
};
constexpr ChatEvent kChatEvents[] = {
    {"#*#This makes #1# Death#*#", 1},
    {"Time of Death is #2#.", 2},
    {"#*#Your Anti-Camp flag has been set. It will release in two hours.#*#", 4},
};

bool gStarted = false;           // between InitializePlugin and ShutdownPlugin
bool gCommandAdded = false;      // "/ombrith" is registered with the host
bool gEventsRegistered = false;  // ChatMatcher holds all of kChatEvents

constexpr char kSetUpDropped[] =
    "the set-up of \"/ombrith\" and the chat events (tried again at the next line or pulse)";

// Builds SettingsPath from the host's directory. A directory text that is not
// terminated within the host's buffer, or a path that does not fit, leaves
// the path empty rather than cut. So does an empty directory text: the path
// would then name a Macros folder at the root of the current drive, a file
// that is not the host's.
void SetSettingsPath() {
  const std::size_t dirLength = strnlen(gszINIPath, kHostPathSize);
  SettingsPath[0] = '\0';
  if (dirLength == 0 || dirLength == kHostPathSize) return;
  const int written = std::snprintf(SettingsPath, sizeof(SettingsPath), "%.*s%s",
                                    static_cast<int>(dirLength), gszINIPath, kSettingsFileSuffix);
  if (written < 0 || static_cast<std::size_t>(written) >= sizeof(SettingsPath)) {
    SettingsPath[0] = '\0';
  }
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  RunGuarded("a load or unload trace", [reason] {
    if (reason == DLL_PROCESS_ATTACH) {
      DebugSpewAlways("%s Module Loaded", kModuleName);
    } else if (reason == DLL_PROCESS_DETACH) {
      RunGuarded("the writes kept for unload", [] {
        ApplyKeptSettings(0, true);  // writes heard after shutdown that found the lock busy
      });
      DebugSpewAlways("%s Module Unloaded", kModuleName);
    }
  });
  return 1;
}

bool SetUpPending() { return gStarted && !(gCommandAdded && gEventsRegistered); }

void CompleteSetUp() {
  if (!gCommandAdded) {
    AddCommand("/ombrith", ReportCommand, 0, 1, 0);
    gCommandAdded = true;
  }
  if (!gEventsRegistered) {
    ChatMatcher.Clear();
    try {
      for (const ChatEvent& event : kChatEvents) {
        ChatMatcher.RegisterEvent(event.pattern, DeathEventHandler, event.userData);
      }
    } catch (...) {
      ChatMatcher.Clear();  // all of the events or none
      throw;
    }
    gEventsRegistered = true;
  }
}

void InitializePlugin() {
  // Kept writes belong to the settings path they were heard under.
  RunGuarded("the writes kept from before",
             [] { ApplyKeptSettings(winprofile::kShutdownLockWaitMilliseconds, true); });
  SetSettingsPath();
  gStarted = true;
  gCommandAdded = false;
  gEventsRegistered = false;
  RunGuarded(kSetUpDropped, CompleteSetUp);
}

void ShutdownPlugin() {
  RunGuarded("the withdrawal of \"/ombrith\"", [] { RemoveCommand("/ombrith"); });
  gStarted = false;
  gCommandAdded = false;
  RunGuarded("the writes kept for shutdown",
             [] { ApplyKeptSettings(winprofile::kShutdownLockWaitMilliseconds, true); });
}

void OnZoned() {}

// Writes kept while the settings file was busy go in as soon as it is free.
void OnPulse() {
  RunGuarded("the kept writes of this pulse", [] { ApplyKeptSettings(0, false); });
  if (SetUpPending()) RunGuarded(kSetUpDropped, CompleteSetUp);
}
