// A fresh, empty directory for one test, removed afterwards, with helpers to
// put bytes in files and read them back. Paths handed to the profile
// functions use '\' before the file name, as the plug-in's paths do.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/FileText.h"
#include "tests/support/TemporaryFolder.h"

class ProfileTestDir {
 public:
  const std::filesystem::path& Dir() const { return folder_.Path(); }

  // The path of `name` in this directory, as the profile functions take it.
  std::string ProfilePath(const std::string& name) const { return Dir().string() + "\\" + name; }

  // Writes `bytes` to `name` exactly, creating or replacing it.
  void Put(const std::string& name, const std::string& bytes) const {
    std::FILE* f = std::fopen((Dir() / name).string().c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  // The bytes of `name`, or nothing when there is no such file.
  std::optional<std::string> Get(const std::string& name) const {
    return ReadFileBytes(Dir() / name);
  }

  // The listing entry of the lock file that our profile functions' first
  // write of `name` leaves beside it; the platform's functions leave none.
  static std::string LockEntry(const std::string& name) {
#if defined(_WIN32)
    (void)name;
    return "";
#else
    return "." + name + ".lock ";
#endif
  }

  // The sorted names of everything in the directory, each followed by a space.
  std::string Listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Dir())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::string listing;
    for (const std::string& name : names) listing += name + " ";
    return listing;
  }

 private:
  TemporaryFolder folder_;  // a name never used before, so no cached file is ever met again
};
