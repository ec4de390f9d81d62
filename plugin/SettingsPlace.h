// Where the settings file really lives, and how the Windows build names and
// makes the files beside it (the lock file, the draft of a write): long-path
// names, the access rights of a new file, the regular-file check. Windows
// build only. Tested by tests/plugin/SettingsDraftTest.cpp and
// tests/reliability/HeldLockWindowsTest.cpp.
#pragma once

#if defined(_WIN32)
#include <string>

#include "winprofile/WinApi.h"

// `path` (in the ANSI code page) as a wide path that reaches any length:
// made absolute and normalised ("." and ".." resolved), then given the
// "\\?\" prefix ("\\?\UNC\" for a share). A path with the prefix already
// stays as it is.
std::wstring LongPath(const std::string& path);

// `path` without its "\\?\" prefix, as the platform's profile functions
// take it.
std::string ShortForm(const std::string& path);

// The full path of the settings file at SettingsPath where it really lives,
// symbolic links of its folders and of the file itself resolved; a file not
// made yet (a dangling link included): its folder resolved and its name.
// Every spelling of the file gives the same path. A link at the settings
// path that UntrustedSettingsLink refuses is not followed: then the link's
// own place. Empty when the path has no folder part.
std::string RealSettingsFile();

// True when the settings path's own name is a link in a folder that
// everyone may add names to. Another account may have put it there, and
// this build cannot tell who (Wine shows neither the link nor its owner),
// so such a link is never followed: reads and writes are refused instead
// (PlatformRefusal). A link in a folder of the player's alone is followed.
bool UntrustedSettingsLink();

// The path of ".NAME" + `suffix` beside RealSettingsFile (the lock file,
// the draft); empty when that is.
std::string RealSettingsSibling(const char* suffix);

// While an object of this class lives (one settings access: SettingsLock
// holds one), the places above are found once and then given again, so
// that an access does not ask the file system for them at every step.
class SettingsPlaceScope {
 public:
  SettingsPlaceScope();
  ~SettingsPlaceScope();
  SettingsPlaceScope(const SettingsPlaceScope&) = delete;
  SettingsPlaceScope& operator=(const SettingsPlaceScope&) = delete;
};

// True when `file` is an open handle of a file on disk that is no folder:
// not a FIFO, a device or a directory.
bool IsRegularFile(HANDLE file);

// True when the open `file` is the file named `path` itself (a LongPath),
// not one that a link at `path` leads to. Needed where the platform does
// not show links: Wine opens, and deletes, what a Unix link points at.
bool IsNamedBy(HANDLE file, const std::wstring& path);

// Opens the helper file `path` (a LongPath) beside the settings file for
// `access`, making it with `rights` when missing, never through a link:
// INVALID_HANDLE_VALUE when what is there is a link, not a regular file, or
// cannot be opened. `made` tells whether this call made it.
HANDLE OpenHelperFile(const std::wstring& path, DWORD access, SECURITY_ATTRIBUTES* rights,
                      DWORD attributes, bool& made);

// The access rights for a new file beside the settings file, made from
// those of the open file `like` (or, without one, for its owner alone): its
// owner may read and write, and everyone may read (and write) when everyone
// may read (and write) `like`. With `writersOnly`, everyone gets read only
// together with write, which makes the lock file one that only the file's
// writers can open. Rights of other accounts and groups are not carried
// over, so a new file is never more open than `like`.
class NewFileRights {
 public:
  NewFileRights(HANDLE like, bool writersOnly);
  NewFileRights(const NewFileRights&) = delete;
  NewFileRights& operator=(const NewFileRights&) = delete;

  // For CreateFileW; null when the rights could not be made (the folder's
  // then apply).
  SECURITY_ATTRIBUTES* Attributes() { return ready_ ? &attributes_ : nullptr; }

 private:
  alignas(DWORD) unsigned char acl_[256];                      // the ACL, two entries at most
  alignas(DWORD) unsigned char user_[SECURITY_MAX_SID_SIZE];   // this process's user
  alignas(DWORD) unsigned char world_[SECURITY_MAX_SID_SIZE];  // everyone
  SECURITY_DESCRIPTOR descriptor_;                             // owns nothing: points into acl_
  SECURITY_ATTRIBUTES attributes_;                             // points at descriptor_
  bool ready_ = false;                                         // the rights were made
};
#endif
