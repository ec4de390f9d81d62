// The entry points the host finds in the plug-in by their plain names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "winprofile/WinApi.h"

#if defined(_WIN32)
#define PLUGIN_API __declspec(dllexport)
// The Windows loader calls DllMain through the module's entry; it is not exported.
#define PLUGIN_ENTRY_API
#else
#define PLUGIN_API __attribute__((visibility("default")))
// Elsewhere the host finds DllMain by name and calls it itself.
#define PLUGIN_ENTRY_API PLUGIN_API
#endif

// Size of the private copy a chat line is fed from: OnIncomingChat takes a
// line of at most kChatCopySize - 1 bytes whole and drops any longer one.
inline constexpr std::size_t kChatCopySize = 2048;

extern "C" {
// Library entry: traces load and unload. Always returns 1.
PLUGIN_ENTRY_API BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);
// Sets the settings path, registers "/ombrith" and the three chat events.
PLUGIN_API void InitializePlugin();
// Withdraws "/ombrith"; the chat events stay registered.
PLUGIN_API void ShutdownPlugin();
// Called by the host after each zone change; the plug-in keeps no zone
// state, so it does nothing.
PLUGIN_API void OnZoned();
// Called by the host on every frame; the plug-in does nothing on its own
// (exported because the host looks every entry point up by name).
PLUGIN_API void OnPulse();
// Hands one chat line to the matcher while the character is in a zone.
// Reads only `line`, and only during the call. Returns 0.
PLUGIN_API DWORD OnIncomingChat(const char* line, DWORD color);
}
