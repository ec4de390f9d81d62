// The few Windows types and functions the plug-in uses: the real ones on
// Windows, our own stand-ins elsewhere. Tested through every test of the
// plug-in, in both builds.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdint>

using BOOL = int;
using DWORD = std::uint32_t;
using HINSTANCE = void*;
using LPVOID = void*;
#define WINAPI

inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;
inline constexpr DWORD DLL_THREAD_ATTACH = 2;
inline constexpr DWORD DLL_THREAD_DETACH = 3;

// Reads `key` of `section` in the INI file `fileName` into `buffer` (cut to
// `size` - 1 bytes, always NUL-terminated), or `defaultValue` when the file,
// section or key is missing. Returns the number of bytes copied.
DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                               char* buffer, DWORD size, const char* fileName);
// Sets `key` of `section` in `fileName` to `value`, creating the file, section
// and key when missing and keeping every other line. Returns non-zero on success.
BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* fileName);
#endif
