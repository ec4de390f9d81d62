// The private-profile functions against the file system: missing folders,
// a directory where the file should be, large and binary files, and what a
// write leaves behind. Runs against our functions and, under Wine, the real ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/winprofile/ProfileTestDir.h"
#include "winprofile/WinApi.h"

namespace {

// The default "-1" doubles as the sign that nothing was found, whether the file, the section or
// the key is missing, so no test here may store "-1" itself. A longer value comes back cut to 99
// bytes, the buffer less its NUL.
std::string ReadValue(const std::string& path, const char* section, const char* key) {
  char buffer[100];
  GetPrivateProfileStringA(section, key, "-1", buffer, sizeof buffer, path.c_str());
  return buffer;
}

TEST(ProfileFileTest, WriteIntoAMissingFolderFailsAndCreatesNothing) {
  ProfileTestDir dir;
  const std::string path = dir.ProfilePath("Macros\\Vesk.ini");
  EXPECT_EQ(WritePrivateProfileStringA("Ombrith", "DeathCount", "5", path.c_str()), 0);
  EXPECT_EQ(ReadValue(path, "Ombrith", "DeathCount"), "-1");
  // An empty listing also rules out a newly made Macros folder and a stray lock file.
  EXPECT_EQ(dir.Listing(), "");
}

TEST(ProfileFileTest, BackslashesSeparateFolders) {
  ProfileTestDir dir;
  std::filesystem::create_directory(dir.Dir() / "Macros");
  const std::string path = dir.ProfilePath("Macros\\Vesk.ini");
  EXPECT_NE(WritePrivateProfileStringA("Ombrith", "DeathCount", "5", path.c_str()), 0);
  // Looked up with a forward slash, so a single file whose name contains the backslash would not
  // pass.
  EXPECT_EQ(dir.Get("Macros/Vesk.ini"), "[Ombrith]\r\nDeathCount=5\r\n");
  EXPECT_EQ(ReadValue(path, "Ombrith", "DeathCount"), "5");
}

TEST(ProfileFileTest, ADirectoryAtTheSettingsPathReadsAsMissingAndRefusesWrites) {
  ProfileTestDir dir;
  std::filesystem::create_directory(dir.Dir() / "Vesk.ini");
  const std::string path = dir.ProfilePath("Vesk.ini");
  EXPECT_EQ(ReadValue(path, "Ombrith", "DeathCount"), "-1");
  EXPECT_EQ(WritePrivateProfileStringA("Ombrith", "DeathCount", "5", path.c_str()), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir.Dir() / "Vesk.ini"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.Dir() / "Vesk.ini"));
  EXPECT_EQ(dir.Listing(), ProfileTestDir::LockEntry("Vesk.ini") + "Vesk.ini ");
}

TEST(ProfileFileTest, ManyWritesLeaveOnlyTheSettingsFile) {
  ProfileTestDir dir;
  const std::string path = dir.ProfilePath("Vesk.ini");
  // Two writes a round make 100 in all, so a temporary file left behind by any of them would show
  // in the listing. The last round stores 49.
  for (int i = 0; i < 50; ++i) {
    const std::string value = std::to_string(i);
    ASSERT_NE(WritePrivateProfileStringA("Ombrith", "DeathCount", value.c_str(), path.c_str()), 0);
    ASSERT_NE(WritePrivateProfileStringA("Ombrith", "TimeOfDeath", value.c_str(), path.c_str()), 0);
  }
  EXPECT_EQ(dir.Get("Vesk.ini"), "[Ombrith]\r\nDeathCount=49\r\nTimeOfDeath=49\r\n");
  EXPECT_EQ(dir.Listing(), ProfileTestDir::LockEntry("Vesk.ini") + "Vesk.ini ");
}

// A file of many sections, with the plug-in's section last.
std::string LargeFile(int sections) {
  std::string bytes;
  for (int i = 0; i < sections; ++i) {
    bytes += "[Section" + std::to_string(i) + "]\r\nKey=" + std::string(200, 'x') + "\r\n";
  }
  return bytes + "[Ombrith]\r\nDeathCount=12\r\n";
}

TEST(ProfileFileTest, LargeFileIsReadAndRewrittenWhole) {
  ProfileTestDir dir;
  const std::string bytes = LargeFile(20000);  // about 4 MB
  dir.Put("Vesk.ini", bytes);
  const std::string path = dir.ProfilePath("Vesk.ini");
  EXPECT_EQ(ReadValue(path, "Ombrith", "DeathCount"), "12");
  EXPECT_NE(WritePrivateProfileStringA("Ombrith", "DeathCount", "13", path.c_str()), 0);
  std::string expected = bytes;
  // The bytes end in "12\r\n", so the value starts four from the end. Nothing else may differ,
  // because LargeFile already has the form a rewrite gives: CRLF line ends and no blanks to trim.
  expected.replace(expected.size() - 4, 2, "13");
  EXPECT_EQ(dir.Get("Vesk.ini"), expected);
}

TEST(ProfileFileTest, BinaryFileNeitherCrashesNorHidesTheKeysAfterIt) {
  std::string garbage;
  // Setting the lowest bit makes every byte odd: i = 0 gives 11, i = 1 gives 48 | 1 = 49. That
  // rules out line feeds (10) as well, but carriage returns (13), '[' (91), ']' (93) and '=' (61)
  // do occur, so the garbage holds line ends and pieces of headers and keys.
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 37 + 11) % 256 | 1);  // no NUL
  ProfileTestDir dir;
  dir.Put("Vesk.ini", garbage + "\n[Ombrith]\nDeathCount=7\n");
  const std::string path = dir.ProfilePath("Vesk.ini");
  EXPECT_EQ(ReadValue(path, "Ombrith", "DeathCount"), "7");
  // A new key forces the garbage through a rewrite too, which may change its line ends, so the
  // keys are compared and not the file's bytes.
  EXPECT_NE(WritePrivateProfileStringA("Ombrith", "TimeOfDeath", "1:00", path.c_str()), 0);
  EXPECT_EQ(ReadValue(path, "Ombrith", "DeathCount"), "7");
  EXPECT_EQ(ReadValue(path, "Ombrith", "TimeOfDeath"), "1:00");
}

}  // namespace
