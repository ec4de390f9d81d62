// Reading a private-profile file whole and replacing it atomically.
#pragma once

#include <optional>
#include <string>

namespace winprofile {

// What reading a file found.
struct FileBytes {
  bool exists = false;  // false when nothing is at the path
  std::string bytes;    // the whole file when it exists
};

// The path with each '\' turned into '/', so that Windows-style paths work.
std::string HostPath(const char* windowsPath);

// Reads the regular file at `path`. Nothing (no value) when something is
// there that cannot be read as a regular file, e.g. a directory.
std::optional<FileBytes> ReadWholeFile(const std::string& path);

// Replaces the file at `path` (or creates it) with `bytes`: writes a new
// file in the same directory, flushes it to disk and renames it over the
// old one, so that the path always names either the old or the new file.
// A symbolic link at `path` is kept and its target replaced. Returns false,
// leaving nothing behind, when any step fails.
bool ReplaceFile(const std::string& path, const std::string& bytes);

}  // namespace winprofile
