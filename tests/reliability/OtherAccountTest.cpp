// Another account sharing the player's Macros folder, and what it can and
// cannot do to the player's records: it cannot stop a record by locking
// what it may only read, it cannot open the lock file unless it may write
// the settings, and a link it puts in a folder others can write is not
// followed. The other account is a child process that becomes the user
// "nobody"; the player is the test process. Needs root to become another
// user (CI runs as root); skipped elsewhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/plugin/PluginFixture.h"
#include "tests/support/FileText.h"
#include "tests/support/Unprivileged.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

constexpr char kRecord[] = "[Mine]\r\nKeep=1\r\n[Ombrith]\r\nDeathCount=3\r\n";

class OtherAccountTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    if (::geteuid() != 0 || UnprivilegedUser() == nullptr) {
      GTEST_SKIP() << "needs root, to be another account in a child";
    }
    fs::permissions(folder_.Path(), static_cast<fs::perms>(0755));
    fs::permissions(Macros(), static_cast<fs::perms>(0755));
    WriteSettingsFile(kRecord);
    fs::permissions(SettingsFile(), static_cast<fs::perms>(0644));
  }
  void TearDown() override {
    Stop();
    PluginTest::TearDown();
  }
  fs::path Macros() const { return folder_.Path() / "Macros"; }

  // Runs `body` in a child that becomes "nobody" and stays, keeping what it
  // opened, until Stop. The result is what `body` returned.
  bool AsOtherAccount(const std::function<bool()>& body) {
    int ready[2];
    if (::pipe(ready) != 0) return false;
    std::fflush(nullptr);
    other_ = ::fork();
    if (other_ == 0) {
      const passwd* nobody = UnprivilegedUser();
      const bool became = ::setgroups(0, nullptr) == 0 && ::setgid(nobody->pw_gid) == 0 &&
                          ::setuid(nobody->pw_uid) == 0;
      const char outcome = became && body() ? 'y' : 'n';
      (void)!::write(ready[1], &outcome, 1);
      ::pause();
      ::_exit(0);
    }
    char outcome = 'n';
    const bool read = ::read(ready[0], &outcome, 1) == 1;
    ::close(ready[0]);
    ::close(ready[1]);
    return read && outcome == 'y';
  }
  void Stop() {
    if (other_ <= 0) return;
    ::kill(other_, SIGKILL);
    ::waitpid(other_, nullptr, 0);
    other_ = -1;
  }
  mode_t ModeOf(const fs::path& path) const {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
  }

  pid_t other_ = -1;
};

// The folder's own lock (which any reader can take) and the lock file, which
// a reader cannot open: neither delays the player's record.
TEST_F(OtherAccountTest, AnAccountThatCanOnlyReadTheFolderCannotStopARecord) {
  Hear("This makes 4 Death");  // the first write makes the lock file
  const fs::path lockFile = Macros() / ".Vesk.ini.lock";
  ASSERT_TRUE(AsOtherAccount([&] {
    const int folder = ::open(Macros().c_str(), O_RDONLY | O_DIRECTORY);
    const bool folderLocked = folder >= 0 && ::flock(folder, LOCK_EX | LOCK_NB) == 0;
    const bool lockFileOpened = ::open(lockFile.c_str(), O_RDONLY) >= 0;
    return folderLocked && !lockFileOpened;
  })) << "the other account could open the lock file, or not lock the folder";
  EXPECT_EQ(Hear("This makes 5 Death"), Lines{"Ombrith Death:5"});
  EXPECT_EQ(KeptSettingsCount(), 0u) << "the record waited for a reader's lock";
  EXPECT_EQ(Setting("DeathCount"), "5");
  EXPECT_EQ(Traced("busy"), 0);
}

// The lock file gives read permission only beside write permission, so
// exactly the settings file's writers can open it.
TEST_F(OtherAccountTest, TheLockFileOpensOnlyForTheSettingsFilesWriters) {
  struct Case {
    mode_t settings;  // the settings file's mode
    mode_t lock;      // the lock file's
  };
  for (const Case c :
       {Case{0644, 0600}, Case{0600, 0600}, Case{0664, 0660}, Case{0666, 0666}, Case{0444, 0000}}) {
    SCOPED_TRACE(c.settings);
    fs::remove(Macros() / ".Vesk.ini.lock");
    ASSERT_EQ(::chmod(SettingsFile().c_str(), c.settings), 0);
    Hear("This makes 6 Death");
    EXPECT_EQ(ModeOf(Macros() / ".Vesk.ini.lock"), c.lock);
  }
}

// A link the other account puts at the settings path, to a private file of
// the player's: where others can add names to the folder, only the
// player's own links (or the folder owner's) are followed.
TEST_F(OtherAccountTest, ALinkAnotherAccountPutInASharedFolderIsNeitherWrittenNorRead) {
  const fs::path victim = folder_.Path() / "private.ini";
  const std::string secret = "[Secret]\r\nDeathCount=77\r\n";
  for (const int folderMode : {01777, 0777, 01733}) {
    SCOPED_TRACE(folderMode);
    trace_.clear();
    std::ofstream(victim, std::ios::binary | std::ios::trunc) << secret;
    fs::permissions(victim, static_cast<fs::perms>(0600));
    fs::remove(SettingsFile());
    fs::permissions(Macros(), static_cast<fs::perms>(folderMode));
    ASSERT_TRUE(
        AsOtherAccount([&] { return ::symlink(victim.c_str(), SettingsFile().c_str()) == 0; }));
    Stop();
    EXPECT_EQ(Hear("This makes 4 Death"), Lines{"Ombrith Death:4"});
    // The report shows the record kept in memory, nothing of the victim's.
    EXPECT_EQ(Type("/ombrith").at(0), "Ombrith is on death 4 last died ");
    ShutdownPlugin();
    InitializePlugin();
    EXPECT_EQ(FileText(victim), secret) << "the player's file was written through the link";
    EXPECT_EQ(ModeOf(victim), 0600u);
    EXPECT_EQ(Traced("a link of another account's in a shared folder"), 1);
    fs::remove(SettingsFile());
  }
}

// The player's own link in a shared folder is followed as before.
TEST_F(OtherAccountTest, ThePlayersOwnLinkInASharedFolderIsFollowed) {
  const fs::path real = folder_.Path() / "real.ini";
  std::ofstream(real, std::ios::binary) << kRecord;
  fs::remove(SettingsFile());
  fs::create_symlink(real, SettingsFile());
  fs::permissions(Macros(), static_cast<fs::perms>(01777));
  Hear("This makes 4 Death");
  EXPECT_EQ(FileText(real), "[Mine]\r\nKeep=1\r\n[Ombrith]\r\nDeathCount=4\r\n");
  EXPECT_TRUE(fs::is_symlink(SettingsFile()));
}

}  // namespace
