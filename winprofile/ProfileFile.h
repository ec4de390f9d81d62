// Reading a private-profile file whole and replacing it, atomically where the
// folder allows it. Tested by tests/winprofile/ProfileFileTest.cpp,
// ProfileFaultTest.cpp and ProfileReplaceTest.cpp.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>

#include "winprofile/ProfilePolicy.h"

namespace winprofile {

// The path with each '\' turned into '/', so that Windows-style paths work.
std::string HostPath(const char* windowsPath);

// Reads the file at `path` whole: empty when nothing is there (also for a
// dangling symbolic link). Nothing (no value) when what is there cannot be
// read as a profile file: a directory or other non-regular file, a link that
// ResolveLinks refuses, a file over kMaxFileSize, a read error, or too little
// memory to hold it.
std::optional<std::string> ReadWholeFile(const std::string& path);

// True when the symbolic link `link` (described by `linkInfo`, its lstat)
// may be followed: it is this user's, or its folder is one that no one else
// can add names to (neither sticky nor group- or world-writable), or it
// belongs to the folder's owner. The kernel's protected_symlinks rule, made
// here for every shared folder whatever the system's setting, so that an
// account that can add names to the player's folder cannot point the
// player's writes at another of the player's files.
bool MayFollow(const std::string& link, const struct stat& linkInfo);

// The file that a write at `path` replaces: the end of the chain of symbolic
// links that starts there (which need not exist yet), otherwise the path
// itself. Nothing for a chain that loops or cannot be read, or that passes a
// link MayFollow refuses.
std::optional<std::string> ResolveLinks(const std::string& path);

// Replaces the file at `path` (or creates it) with `bytes`. A symbolic link
// at `path` is kept and its target replaced, or created when it dangles. A
// read-only file (no write permission bit at all, or one this user may not
// write) is refused, as Windows refuses it.
//
// The new file is written beside the old one, flushed and renamed over it,
// so that the path always names either the old or the new file. Right before
// the rename the file is looked at again: a file made read-only meanwhile is
// refused, and the new file takes the mode, owner and group the old one has
// then. `lockHeld` tells that the caller holds the file's lock exclusively
// (ProfileLock::HeldExclusively): then the temporary file has the one fixed
// name ".NAME.tmp", which the lock holder owns (a leftover of a killed writer
// is simply overwritten), and leftovers of unlocked writers that are
// provably stale (".NAME.tmp-PID-N" of this user, ten minutes old, its
// process gone) are removed. Without the lock, a name unique to this process
// and call is used.
//
// The file is rewritten in place instead, as careful editors do, when it has
// more than one name (hard links, which a rename would part), when its owner
// or group cannot be given to a new file (a user writing another user's
// file), and when no temporary file can be made (a read-only folder holding a
// writable file). That is not atomic: a kill or crash in the middle leaves a
// mix of old and new bytes, and readers that do not take the lock may see
// one. The growth is written first, so that a full disk fails the write
// before any old byte is overwritten.
//
// Returns false, leaving the file as it was and no temporary file behind,
// when the write cannot be done.
bool ReplaceFile(const std::string& path, const std::string& bytes, bool lockHeld);

}  // namespace winprofile
