// Reading a private-profile file whole and replacing it, atomically where the
// folder allows it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace winprofile {

// The largest profile file read or written. A settings file holds a few
// hundred bytes a section; 32 MiB leaves room for any user's own sections,
// while a write (the file and its rewritten copy) still fits in a 32-bit
// game process. A larger file reads as missing and refuses writes.
inline constexpr std::size_t kMaxFileSize = std::size_t{32} << 20;

// The path with each '\' turned into '/', so that Windows-style paths work.
std::string HostPath(const char* windowsPath);

// Reads the file at `path` whole: empty when nothing is there (also for a
// dangling symbolic link). Nothing (no value) when what is there cannot be
// read as a profile file: a directory or other non-regular file, a file over
// kMaxFileSize, a read error, or too little memory to hold it.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Replaces the file at `path` (or creates it) with `bytes`. A symbolic link
// at `path` is kept and its target replaced, or created when it dangles. A
// read-only file (no write permission bit at all, or one this user may not
// write) is refused, as Windows refuses it.
//
// The new file is written beside the old one, flushed and renamed over it,
// so that the path always names either the old or the new file. When the
// caller holds the file's lock exclusively (ProfileLock), the temporary file
// has the one fixed name ".NAME.tmp", which the lock holder owns: a leftover
// of a killed writer is simply overwritten. Without the lock, a name unique
// to this process and call is used.
//
// When no temporary file can be made (a read-only folder holding a writable
// file), the file is rewritten in place instead, which is not atomic: a kill
// or crash in the middle leaves a mix of old and new bytes, and readers that
// do not take the lock may see one. The growth is written first, so that a
// full disk fails the write before any old byte is overwritten.
//
// Returns false, leaving the file as it was and no temporary file behind,
// when the write cannot be done.
bool ReplaceFile(const std::string& path, const std::string& bytes);

}  // namespace winprofile
