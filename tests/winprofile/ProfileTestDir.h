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

class ProfileTestDir {
 public:
  ProfileTestDir() {
    static unsigned serial = 0;  // distinct names, so no cached file is ever met again
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
      dir_ =
          base / ("vesk-profile-" + std::to_string(ProcessId()) + "-" + std::to_string(serial++));
      if (std::filesystem::create_directory(dir_)) break;
    }
  }
  ~ProfileTestDir() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  ProfileTestDir(const ProfileTestDir&) = delete;
  ProfileTestDir& operator=(const ProfileTestDir&) = delete;

  const std::filesystem::path& Dir() const { return dir_; }

  // The path of `name` in this directory, as the profile functions take it.
  std::string ProfilePath(const std::string& name) const { return dir_.string() + "\\" + name; }

  // Writes `bytes` to `name` exactly, creating or replacing it.
  void Put(const std::string& name, const std::string& bytes) const {
    std::FILE* f = std::fopen((dir_ / name).string().c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  // The bytes of `name`, or nothing when there is no such file.
  std::optional<std::string> Get(const std::string& name) const {
    std::FILE* f = std::fopen((dir_ / name).string().c_str(), "rb");
    if (f == nullptr) return std::nullopt;
    std::string bytes;
    char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
    std::fclose(f);
    return bytes;
  }

  // The sorted names of everything in the directory, each followed by a space.
  std::string Listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::string listing;
    for (const std::string& name : names) listing += name + " ";
    return listing;
  }

 private:
  static unsigned long ProcessId();

  std::filesystem::path dir_;  // the directory, removed with everything in it
};

#if defined(_WIN32)
#include <windows.h>
inline unsigned long ProfileTestDir::ProcessId() { return GetCurrentProcessId(); }
#else
#include <unistd.h>
inline unsigned long ProfileTestDir::ProcessId() { return static_cast<unsigned long>(getpid()); }
#endif
