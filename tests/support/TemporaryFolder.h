// A fresh, empty folder below the system's temporary folder for one test,
// removed with everything in it afterwards.
#pragma once

#include <filesystem>

// A new, empty folder with a name no other folder of this or any other test
// process has had, so that no cache keyed by path ever meets it again.
// Removed with everything in it when the object goes.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // True when nothing at all lies in the folder.
  bool IsEmpty() const;

 private:
  std::filesystem::path path_;  // the folder, absolute
};
