// What our own profile functions do with POSIX file-system features that
// Windows does not have: symbolic links, file modes, FIFOs. Read-only folders
// and files, and the temporary files of other writers: ProfileFaultTest.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/winprofile/ProfileTestDir.h"
#include "winprofile/WinApi.h"

namespace {

TEST(ProfilePosixTest, WriteThroughASymbolicLinkReplacesItsTargetAndKeepsTheLink) {
  ProfileTestDir dir;
  std::filesystem::create_directory(dir.Dir() / "real");
  dir.Put("real/Vesk.ini", "[Ombrith]\r\nDeathCount=1\r\n");
  std::filesystem::create_symlink("real/Vesk.ini", dir.Dir() / "Vesk.ini");
  const std::string path = dir.ProfilePath("Vesk.ini");
  ASSERT_NE(WritePrivateProfileStringA("Ombrith", "DeathCount", "2", path.c_str()), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.Dir() / "Vesk.ini"));
  EXPECT_EQ(dir.Get("real/Vesk.ini"), "[Ombrith]\r\nDeathCount=2\r\n");
  // The listing covers the top folder alone. It shows no lock file, because the lock lies beside
  // the real file, in "real".
  EXPECT_EQ(dir.Listing(), "Vesk.ini real ");
}

TEST(ProfilePosixTest, RewrittenFileKeepsItsMode) {
  ProfileTestDir dir;
  dir.Put("Vesk.ini", "[Ombrith]\r\nDeathCount=1\r\n");
  const auto file = (dir.Dir() / "Vesk.ini").string();
  // Under the common umask 022 a newly created file gets 0644 or 0600, so 0640 shows that the old
  // mode was carried over.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_NE(
      WritePrivateProfileStringA("Ombrith", "DeathCount", "2", dir.ProfilePath("Vesk.ini").c_str()),
      0);
  struct stat info;
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask drops the file-type bits from st_mode and keeps the permission, set-id and sticky
  // bits.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(ProfilePosixTest, AFifoAtTheSettingsPathNeitherBlocksNorTakesAWrite) {
  ProfileTestDir dir;
  const auto fifo = (dir.Dir() / "Vesk.ini").string();
  // A plain open of a FIFO for reading waits until some process opens it for writing. None does
  // here, so a read that opened it that way would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string path = dir.ProfilePath("Vesk.ini");
  char buffer[20];
  // The result 2 is the length of the default "-1" without its NUL.
  EXPECT_EQ(
      GetPrivateProfileStringA("Ombrith", "DeathCount", "-1", buffer, sizeof buffer, path.c_str()),
      2u);
  EXPECT_STREQ(buffer, "-1");
  EXPECT_EQ(WritePrivateProfileStringA("Ombrith", "DeathCount", "5", path.c_str()), 0);
  // The refused write leaves its lock file, and the FIFO keeps its name.
  EXPECT_EQ(dir.Listing(), ".Vesk.ini.lock Vesk.ini ");
}

}  // namespace
