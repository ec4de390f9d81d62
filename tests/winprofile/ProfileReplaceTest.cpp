// What a write keeps of the file it replaces: the mode it has right before
// the replace (a file made read-only meanwhile is kept), its owner and group
// when root writes a user's file, every hard-linked name; and which leftovers
// of unlocked writers a locked write removes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "tests/support/SyscallHooks.h"
#include "tests/support/Unprivileged.h"
#include "tests/winprofile/ProfileTestDir.h"
#include "winprofile/WinApi.h"

namespace {

namespace fs = std::filesystem;

constexpr char kOld[] = "[Ombrith]\r\nDeathCount=1\r\n";
constexpr char kNew[] = "[Ombrith]\r\nDeathCount=2\r\n";

// Each test starts from kOld, and Write() turns DeathCount=1 into 2, so comparing the file with
// kOld or kNew tells whether the write took effect.
class ProfileReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_.Put("Vesk.ini", kOld); }
  void TearDown() override { syscall_hooks::Reset(); }
  bool Write() const {
    return WritePrivateProfileStringA("Ombrith", "DeathCount", "2",
                                      dir_.ProfilePath("Vesk.ini").c_str()) != 0;
  }
  std::string File() const { return (dir_.Dir() / "Vesk.ini").string(); }
  struct stat Stat() const {
    // Zeroed so that a failed stat gives a mode of 0 instead of leftover memory.
    struct stat info {};
    ::stat(File().c_str(), &info);
    return info;
  }
  // Runs `change` on the file once, while the new bytes are being flushed.
  template <typename Change>
  void DuringTheWrite(Change change) {
    // `done` lives inside the stored lambda, which is why it is mutable: a second fsync in the
    // same write finds it true and leaves the file alone. The lambda keeps `this`, so TearDown
    // must reset the hook before the fixture goes.
    syscall_hooks::beforeFsync = [this, change, done = false](int) mutable {
      if (!done) change(File());
      done = true;
    };
  }
  ProfileTestDir dir_;
};

TEST_F(ProfileReplaceTest, AFileMadeReadOnlyDuringAWriteIsKeptAndTheWriteRefused) {
  DuringTheWrite([](const std::string& file) { ::chmod(file.c_str(), 0444); });
  EXPECT_FALSE(Write());
  EXPECT_EQ(Stat().st_mode & 07777, 0444u) << "the write undid the chmod";
  EXPECT_EQ(dir_.Get("Vesk.ini"), kOld);
  EXPECT_EQ(dir_.Listing(), ".Vesk.ini.lock Vesk.ini ");
}

// The last look at the file and the rename are two steps: a chmod between
// them (here, right before the rename runs) is not undone by the replace.
TEST_F(ProfileReplaceTest, AModeChangedRightBeforeTheRenameIsTheModeOfTheNewFile) {
  for (const mode_t mode : {0444, 0600, 0664}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(File().c_str(), 0644), 0);
    dir_.Put("Vesk.ini", kOld);
    syscall_hooks::beforeRename = [this, mode](const char*, const char* to) {
      if (File() == to) ::chmod(to, mode);
    };
    Write();
    syscall_hooks::beforeRename = nullptr;
    EXPECT_EQ(Stat().st_mode & 07777, mode) << "the replace undid the chmod";
  }
}

TEST_F(ProfileReplaceTest, AModeChangedDuringAWriteIsTheModeOfTheNewFile) {
  // The new bytes are already being flushed when the mode changes, so a mode copied at the start
  // of the write would undo this chmod.
  DuringTheWrite([](const std::string& file) { ::chmod(file.c_str(), 0640); });
  EXPECT_TRUE(Write());
  EXPECT_EQ(Stat().st_mode & 07777, 0640u);
  EXPECT_EQ(dir_.Get("Vesk.ini"), kNew);
}

TEST_F(ProfileReplaceTest, EveryHardLinkedNameSeesTheNewValue) {
  fs::create_hard_link(dir_.Dir() / "Vesk.ini", dir_.Dir() / "Second.ini");
  const ino_t inode = Stat().st_ino;
  EXPECT_TRUE(Write());
  EXPECT_EQ(dir_.Get("Vesk.ini"), kNew);
  EXPECT_EQ(dir_.Get("Second.ini"), kNew) << "the second name kept the old value";
  EXPECT_EQ(Stat().st_ino, inode);
  EXPECT_EQ(dir_.Listing(), ".Vesk.ini.lock Second.ini Vesk.ini ");
}

TEST_F(ProfileReplaceTest, RootWritingAUsersFileKeepsItsOwnerAndGroupSoTheUserCanWriteOn) {
  // Giving a file to another user takes root, so there is nothing to check without it.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, as CI runs";
  const passwd* nobody = UnprivilegedUser();
  ASSERT_NE(nobody, nullptr);
  ASSERT_TRUE(GiveToUnprivilegedUser(dir_.Dir()));
  ASSERT_EQ(::chmod(File().c_str(), 0644), 0);
  EXPECT_TRUE(Write());
  EXPECT_EQ(Stat().st_uid, nobody->pw_uid);
  EXPECT_EQ(Stat().st_gid, nobody->pw_gid);
  EXPECT_EQ(Stat().st_mode & 07777, 0644u);
  // With 0644 the owner alone may write to the file, so this second write depends on the owner
  // kept above.
  const std::string outcome = RunAsUnprivilegedUser([&] {
    EXPECT_NE(WritePrivateProfileStringA("Ombrith", "DeathCount", "3",
                                         dir_.ProfilePath("Vesk.ini").c_str()),
              0)
        << "the user's next write was refused";
  });
  EXPECT_EQ(outcome, "");
  EXPECT_EQ(dir_.Get("Vesk.ini"), "[Ombrith]\r\nDeathCount=3\r\n");
}

// Sets the last change of `name` in the test folder `seconds` into the past.
void Age(const ProfileTestDir& dir, const std::string& name, int seconds) {
  // utimes takes the access time and then the modification time; both are set to the same moment.
  const timeval then[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
  ASSERT_EQ(::utimes((dir.Dir() / name).c_str(), then), 0);
}

TEST_F(ProfileReplaceTest, ALockedWriteRemovesOnlyTheLeftoversProvablyStaleAndOurs) {
  const int gone = 999999;  // no such process here
  if (::kill(gone, 0) == 0 || errno != ESRCH) GTEST_SKIP() << "process 999999 exists";
  const std::string stale = ".Vesk.ini.tmp-999999-3";
  dir_.Put(stale, "[Ombrith]\r\n");
  Age(dir_, stale, 3600);
  // Kept: too fresh, its process alive, not a name of ours, another file's.
  dir_.Put(".Vesk.ini.tmp-999999-4", "");
  dir_.Put(".Vesk.ini.tmp-1-0", "");
  Age(dir_, ".Vesk.ini.tmp-1-0", 3600);
  dir_.Put(".Vesk.ini.tmp-x-1", "");
  Age(dir_, ".Vesk.ini.tmp-x-1", 3600);
  dir_.Put(".Other.ini.tmp-999999-1", "");
  Age(dir_, ".Other.ini.tmp-999999-1", 3600);
  EXPECT_TRUE(Write());
  EXPECT_EQ(dir_.Listing(),
            ".Other.ini.tmp-999999-1 .Vesk.ini.lock .Vesk.ini.tmp-1-0 .Vesk.ini.tmp-999999-4 "
            ".Vesk.ini.tmp-x-1 Vesk.ini ");
}

TEST_F(ProfileReplaceTest, AStaleLeftoverOfAnotherUserIsKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make another user's file";
  const int gone = 999999;
  if (::kill(gone, 0) == 0 || errno != ESRCH) GTEST_SKIP() << "process 999999 exists";
  const passwd* nobody = UnprivilegedUser();
  ASSERT_NE(nobody, nullptr);
  dir_.Put(".Vesk.ini.tmp-999999-3", "");
  ASSERT_EQ(
      ::chown((dir_.Dir() / ".Vesk.ini.tmp-999999-3").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  Age(dir_, ".Vesk.ini.tmp-999999-3", 3600);
  EXPECT_TRUE(Write());
  EXPECT_EQ(dir_.Listing(), ".Vesk.ini.lock .Vesk.ini.tmp-999999-3 Vesk.ini ");
}

}  // namespace
