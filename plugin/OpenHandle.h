// A Windows file handle closed when its holder goes (also when running out
// of memory unwinds: an open handle would keep a removed file), and the
// sharing every open of the settings' files grants. Windows build only.
#pragma once

#if defined(_WIN32)
#include "winprofile/WinApi.h"

// Others may read, write, rename and remove the file while it is open: a
// reader of the settings never stands in a writer's way.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct OpenHandle {
  HANDLE handle;  // owned; INVALID_HANDLE_VALUE when the open failed
  ~OpenHandle() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
#endif
