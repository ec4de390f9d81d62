// What our own profile functions do with POSIX file-system features that
// Windows does not have: symbolic links, file modes, unwritable folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
  EXPECT_EQ(dir.Listing(), "Vesk.ini real ");
}

TEST(ProfilePosixTest, RewrittenFileKeepsItsMode) {
  ProfileTestDir dir;
  dir.Put("Vesk.ini", "[Ombrith]\r\nDeathCount=1\r\n");
  const auto file = (dir.Dir() / "Vesk.ini").string();
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_NE(
      WritePrivateProfileStringA("Ombrith", "DeathCount", "2", dir.ProfilePath("Vesk.ini").c_str()),
      0);
  struct stat info;
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(ProfilePosixTest, WriteIntoAnUnwritableFolderFailsAndKeepsTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  ProfileTestDir dir;
  std::filesystem::create_directory(dir.Dir() / "Macros");
  dir.Put("Macros/Vesk.ini", "[Ombrith]\r\nDeathCount=1\r\n");
  const auto macros = (dir.Dir() / "Macros").string();
  ASSERT_EQ(::chmod(macros.c_str(), 0555), 0);
  EXPECT_EQ(WritePrivateProfileStringA("Ombrith", "DeathCount", "2",
                                       dir.ProfilePath("Macros\\Vesk.ini").c_str()),
            0);
  ::chmod(macros.c_str(), 0755);
  EXPECT_EQ(dir.Get("Macros/Vesk.ini"), "[Ombrith]\r\nDeathCount=1\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(macros),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(ProfilePosixTest, AFifoAtTheSettingsPathNeitherBlocksNorTakesAWrite) {
  ProfileTestDir dir;
  const auto fifo = (dir.Dir() / "Vesk.ini").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string path = dir.ProfilePath("Vesk.ini");
  char buffer[20];
  EXPECT_EQ(
      GetPrivateProfileStringA("Ombrith", "DeathCount", "-1", buffer, sizeof buffer, path.c_str()),
      2u);
  EXPECT_STREQ(buffer, "-1");
  EXPECT_EQ(WritePrivateProfileStringA("Ombrith", "DeathCount", "5", path.c_str()), 0);
  EXPECT_EQ(dir.Listing(), "Vesk.ini ");
}

TEST(ProfilePosixTest, AWriteRemovesTemporaryFilesOfKilledWritersButNotOfRunningOnes) {
  ProfileTestDir dir;
  dir.Put("Vesk.ini", "[Ombrith]\r\nDeathCount=1\r\n");
  const pid_t finished = ::fork();  // a process id that no longer runs
  if (finished == 0) ::_exit(0);
  ASSERT_GT(finished, 0);
  ASSERT_EQ(::waitpid(finished, nullptr, 0), finished);
  const std::string abandoned = ".Vesk.ini.tmp-" + std::to_string(finished) + "-0";
  const std::string running = ".Vesk.ini.tmp-" + std::to_string(::getpid()) + "-999";
  dir.Put(abandoned, "[Ombrith]\r\nDeath");  // what a kill mid-write leaves
  dir.Put(running, "[Ombrith]\r\n");
  dir.Put(".Other.ini.tmp-" + std::to_string(finished) + "-0", "");
  ASSERT_NE(
      WritePrivateProfileStringA("Ombrith", "DeathCount", "2", dir.ProfilePath("Vesk.ini").c_str()),
      0);
  EXPECT_EQ(dir.Get("Vesk.ini"), "[Ombrith]\r\nDeathCount=2\r\n");
  EXPECT_EQ(dir.Listing(),
            ".Other.ini.tmp-" + std::to_string(finished) + "-0 " + running + " Vesk.ini ");
}

}  // namespace
