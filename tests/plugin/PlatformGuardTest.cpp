// The checks made before the settings file is handed to the platform's
// private-profile functions (Windows build, run under Wine): what those
// functions would mishandle is refused, traced, and leaves every file as it
// was. Also pins the longest path the functions record under.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/plugin/PluginFixture.h"
#if defined(_WIN32)
#include "plugin/SettingsPlace.h"
#endif
#include "tests/support/FileText.h"
#include "winprofile/ProfilePolicy.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

constexpr char kRecord[] = "[Mine]\r\nKeep=1\r\n[Ombrith]\r\nDeathCount=3\r\n";

class PlatformGuardTest : public PluginTest {
 protected:
  // Points the plug-in at `directory`, made with its Macros folder when
  // `make` says so.
  void UseDirectory(const fs::path& directory, bool make = true) {
    if (make) fs::create_directories(directory / "Macros");
    ShutdownPlugin();
    ASSERT_EQ(HostSetIniPath(directory.string().c_str()), 1);
    InitializePlugin();
  }
};

#if defined(_WIN32)

TEST_F(PlatformGuardTest, AReadOnlyFileIsNeitherRewrittenNorReportedAsRecorded) {
  WriteSettingsFile(kRecord);
  ASSERT_TRUE(SetFileAttributesA(SettingsPath, FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(Hear("This makes 4 Death"), Lines{"Ombrith Death:4"});  // the echo stays
  SetFileAttributesA(SettingsPath, FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(FileText(SettingsFile()), kRecord);
  EXPECT_EQ(Traced("DeathCount was not recorded"), 1);
  EXPECT_EQ(Traced("it is read-only"), 1);
}

TEST_F(PlatformGuardTest, AFileOverTheSizeLimitIsNeitherCutNorRead) {
  WriteSettingsFile(kRecord);
  fs::resize_file(SettingsFile(), winprofile::kMaxFileSize + 1);  // sparse: the head stays
  EXPECT_EQ(Hear("This makes 4 Death"), Lines{"Ombrith Death:4"});
  EXPECT_EQ(Traced("DeathCount was not recorded"), 1);
  EXPECT_EQ(Type("/ombrith"), Lines{"We Have not seen a death yet!"});
  EXPECT_EQ(Traced("DeathCount reads as missing"), 1);
  EXPECT_EQ(fs::file_size(SettingsFile()), winprofile::kMaxFileSize + 1);
  EXPECT_EQ(FileText(SettingsFile()).substr(0, sizeof kRecord - 1), kRecord);
}

// A folder name that ends in a dot or a blank: Windows drops the ending, so
// the platform's functions would write into the folder without it.
TEST_F(PlatformGuardTest, AFolderNameThePlatformRewritesIsRefusedAndNoOtherFolderWritten) {
  for (const char* name : {"Game.", "Game ", "Game. ."}) {
    SCOPED_TRACE(name);
    trace_.clear();
    fs::create_directories(folder_.Path() / "Game" / "Macros");
    UseDirectory(folder_.Path() / name, false);  // Windows cannot make it
    EXPECT_EQ(Hear("This makes 4 Death"), Lines{"Ombrith Death:4"});
    EXPECT_EQ(Traced("ends in a dot or a blank"), 1);
    EXPECT_FALSE(fs::exists(folder_.Path() / "Game" / "Macros" / "Vesk.ini"));
  }
}

TEST_F(PlatformGuardTest, FoldersNamedDotAndDotDotAreNoRewrittenName) {
  fs::create_directories(folder_.Path() / "Game" / "Macros");
  UseDirectory(folder_.Path() / "Game" / "." / ".." / "Game");
  Hear("This makes 4 Death");
  EXPECT_EQ(Traced("not recorded"), 0);
  EXPECT_EQ(Setting("DeathCount"), "4");
}

// The directory of `length` characters below the test's folder, made of
// nested folders so that every name stays short.
fs::path DirectoryOfLength(const fs::path& base, std::size_t length) {
  std::string path = base.string();
  while (path.size() + 1 < length) {
    const std::size_t room = length - path.size() - 1;
    path += '\\';
    path += std::string(std::min<std::size_t>(room, 40), 'd');
  }
  return path;
}

// The platform's functions record nothing from a path of 260 characters on
// (Wine 8.0), at 260 and 261 at times while reporting success. They write
// the copy ".Vesk.ini.new" beside the file, 5 characters longer than the
// settings path: the guard refuses a settings path whose copy would pass
// the limit, and leaves the ones below alone.
TEST_F(PlatformGuardTest, ThePathLengthLimitIsWhereThePlatformStopsRecordingTheCopy) {
  const std::size_t suffix = std::strlen(kSettingsFileSuffix);
  const std::size_t longestCopy = 259;
  const std::size_t longest = longestCopy - std::strlen("..new");
  ASSERT_GT(longest - suffix, folder_.Path().string().size() + 2);
  UseDirectory(DirectoryOfLength(folder_.Path(), longest - suffix));
  ASSERT_EQ(std::strlen(SettingsPath), longest);
  Hear("This makes 4 Death");
  EXPECT_EQ(Traced("not recorded"), 0);
  EXPECT_EQ(Setting("DeathCount"), "4");

  UseDirectory(DirectoryOfLength(folder_.Path(), longest + 1 - suffix));
  ASSERT_EQ(std::strlen(SettingsPath), longest + 1);
  // The platform itself, unguarded, on a path of the copy's length: nothing lands.
  const std::string copyLength = std::string(SettingsPath) + "12345";
  WritePrivateProfileStringA(kSettingsSection, "Probe", "1", copyLength.c_str());
  EXPECT_FALSE(fs::exists(fs::path(copyLength))) << "the platform records here: raise the limit";
  Hear("This makes 5 Death");
  EXPECT_EQ(Traced("DeathCount was not recorded"), 1);
  EXPECT_EQ(Traced("its path is too long"), 1);
  EXPECT_FALSE(fs::exists(fs::path(SettingsPath)));
}

// From about 245 characters on, the lock file's path passes the length the
// platform's A functions take; the lock file is reached all the same (a long
// path), so every client meets it, and the named stand-in that each Wine
// prefix keeps apart is never used. Where the platform's functions cannot
// take the path, the write is refused and traced, still under the lock.
TEST_F(PlatformGuardTest, LongPathsStillMeetTheLockFile) {
  // The host's directory text holds 259 characters at most: 275 with the suffix.
  for (const std::size_t wanted : {240, 250, 254, 258, 262, 270, 275}) {
    trace_.clear();
    const std::size_t suffix = std::strlen(kSettingsFileSuffix);
    UseDirectory(DirectoryOfLength(folder_.Path(), wanted - suffix));
    const std::size_t length = std::strlen(SettingsPath);  // within a character of `wanted`
    SCOPED_TRACE(length);
    ASSERT_GE(length + 1, wanted);
    Hear("This makes 4 Death");
    EXPECT_EQ(Traced("named lock stands in"), 0);
    const std::string lockFile = std::string(SettingsPath).insert(length - 8, ".") + ".lock";
    EXPECT_NE(GetFileAttributesW(LongPath(lockFile).c_str()), INVALID_FILE_ATTRIBUTES)
        << "no lock file at " << lockFile.size() << " characters";
    if (length <= 254) {
      EXPECT_EQ(Setting("DeathCount"), "4");
    } else {
      EXPECT_EQ(Traced("its path is too long"), 1);
    }
    EXPECT_EQ(KeptSettingsCount(), 0u);
  }
}

#else

// Elsewhere the profile functions are our own and refuse these themselves:
// the write is traced as failed all the same.
TEST_F(PlatformGuardTest, AFileOverTheSizeLimitIsNeitherCutNorReportedAsRecorded) {
  WriteSettingsFile(kRecord);
  fs::resize_file(SettingsFile(), winprofile::kMaxFileSize + 1);
  EXPECT_EQ(Hear("This makes 4 Death"), Lines{"Ombrith Death:4"});
  EXPECT_EQ(Traced("DeathCount was not recorded"), 1);
  EXPECT_EQ(fs::file_size(SettingsFile()), winprofile::kMaxFileSize + 1);
}

#endif

}  // namespace
