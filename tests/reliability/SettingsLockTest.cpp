// The plug-in's settings accesses when the lock is not to be had: a stalled
// holder (the record is kept, traced, and written at the next access, pulse
// or shutdown; given up at shutdown after its wait, and lost when the
// process ends first), no lock support at all (traced, kept), a
// kill between the steps of one time of death, and failed writes traced.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/plugin/PluginFixture.h"
#include "tests/support/FileText.h"
#include "tests/support/Stopwatch.h"
#include "tests/support/SyscallHooks.h"

namespace {

using Lines = std::vector<std::string>;

constexpr char kRecord[] =
    "[Ombrith]\r\nDeathCount=3\r\nTimeOfDeath=9:00\r\nTimeOfDeathLocal=Mon Jan  5 09:00:00 "
    "2026\r\n";

class SettingsLockTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    WriteSettingsFile(kRecord);
  }
  void TearDown() override {
    ReleaseHolder();
    syscall_hooks::Reset();
    PluginTest::TearDown();
  }

  // A child process takes the settings file's lock (an flock on its lock
  // file), as a stalled game client holds it, and lets go when killed or
  // after `seconds` (0: never).
  void StallHolder(int seconds = 0) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    holder_ = ::fork();
    ASSERT_GE(holder_, 0);
    if (holder_ == 0) {
      const int lock = ::open((folder_.Path() / "Macros" / ".Vesk.ini.lock").c_str(),
                              O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
      if (lock < 0 || ::flock(lock, LOCK_EX) != 0) ::_exit(1);
      (void)!::write(ready[1], "x", 1);
      if (seconds > 0) {
        ::sleep(static_cast<unsigned>(seconds));
      } else {
        ::pause();
      }
      ::_exit(0);
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
  }
  // The holder still holds the lock: an access that came back while this
  // is so gave up waiting on its own, without the lock.
  bool HolderStillHolds() const { return holder_ > 0 && ::waitpid(holder_, nullptr, WNOHANG) == 0; }
  void ReleaseHolder() {
    if (holder_ <= 0) return;
    ::kill(holder_, SIGKILL);
    ::waitpid(holder_, nullptr, 0);
    holder_ = -1;
  }
  pid_t holder_ = -1;
};

TEST_F(SettingsLockTest, AStalledHolderMakesTheRecordKeptTracedAndWrittenAtTheNextAccess) {
  StallHolder();
  double seconds =
      Seconds([&] { EXPECT_EQ(Hear("Time of Death is 10:30."), Lines{"Ombrith ToD: 10:30"}); });
  EXPECT_GE(seconds, 1.5) << "the lock was not waited for";
  EXPECT_TRUE(HolderStillHolds()) << "the access came back only when the holder let go";
  EXPECT_EQ(FileText(SettingsFile()), kRecord) << "a write went ahead without the lock";
  EXPECT_EQ(Traced("is busy; the record is kept"), 1);
  // While records are kept, later accesses do not wait again: each tries the
  // lock once (a wait is a run of tries).
  syscall_hooks::lockTries = 0;
  EXPECT_EQ(Hear("This makes 4 Death"), Lines{"Ombrith Death:4"});
  EXPECT_EQ(syscall_hooks::lockTries, 1) << "the write access waited for the lock again";
  syscall_hooks::lockTries = 0;
  EXPECT_EQ(Type("/ombrith"),
            (Lines{"Ombrith is on death 4 last died 10:30", Type("/ombrith").at(1)}));
  EXPECT_EQ(syscall_hooks::lockTries, 2) << "a report's read access waited for the lock again";
  EXPECT_EQ(KeptSettingsCount(), 4u);
  EXPECT_EQ(FileText(SettingsFile()), kRecord);
  EXPECT_EQ(Traced("is busy; the record is kept"), 1) << "traced on every line";

  ReleaseHolder();
  const Lines report = Type("/ombrith");
  ASSERT_EQ(report.size(), 2u);
  EXPECT_EQ(report[0], "Ombrith is on death 4 last died 10:30");
  EXPECT_EQ(Setting("DeathCount"), "4");
  EXPECT_EQ(Setting("TimeOfDeath"), "10:30");
  EXPECT_TRUE(std::regex_match(Setting("TimeOfDeathLocal"), std::regex(kLocalTimeForm)));
  EXPECT_EQ(KeptSettingsCount(), 0u);
  EXPECT_EQ(Traced("free again"), 1);
}

TEST_F(SettingsLockTest, KeptRecordsGoInAtTheFirstPulseThatFindsTheLockFree) {
  StallHolder();
  Hear("This makes 4 Death");
  OnPulse();  // still busy: kept, without waiting
  EXPECT_EQ(KeptSettingsCount(), 1u);
  ReleaseHolder();
  OnPulse();
  EXPECT_EQ(KeptSettingsCount(), 0u);
  EXPECT_EQ(Setting("DeathCount"), "4");
}

TEST_F(SettingsLockTest, ShutdownWaitsLongerForTheLockAndWritesTheKeptRecord) {
  StallHolder(3);  // stalled for 3 s, then going on
  Hear("This makes 4 Death");
  ShutdownPlugin();
  EXPECT_EQ(Setting("DeathCount"), "4");
  EXPECT_EQ(Traced("given up"), 0);
}

TEST_F(SettingsLockTest, ShutdownGivesUpAKeptRecordAfterItsWaitAndSaysSo) {
  StallHolder();
  Hear("This makes 4 Death");
  const double seconds = Seconds([] { ShutdownPlugin(); });
  EXPECT_GE(seconds, 4.0) << "shutdown did not wait its longer wait";
  EXPECT_TRUE(HolderStillHolds()) << "shutdown came back only when the holder let go";
  EXPECT_EQ(FileText(SettingsFile()), kRecord);
  EXPECT_EQ(Traced("stayed busy; 1 kept write is given up"), 1);
  EXPECT_EQ(KeptSettingsCount(), 0u);
}

TEST_F(SettingsLockTest, AKeptRecordIsLostWhenTheProcessEndsWithoutShutdown) {
  StallHolder();
  const pid_t client = ::fork();
  ASSERT_GE(client, 0);
  if (client == 0) {
    Hear("This makes 4 Death");
    ::_exit(KeptSettingsCount() == 1 ? 0 : 1);  // ends without ShutdownPlugin
  }
  int status = 0;
  ASSERT_EQ(::waitpid(client, &status, 0), client);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ReleaseHolder();
  EXPECT_EQ(Setting("DeathCount"), "3");
}

TEST_F(SettingsLockTest, WhereNoLockCanBeHadItIsTracedOnceAndTheRecordKeptUntilOneCan) {
  syscall_hooks::flockFails = true;
  syscall_hooks::recordLocksFail = true;
  Hear("This makes 4 Death");
  Hear("Time of Death is 10:30.");
  EXPECT_EQ(FileText(SettingsFile()), kRecord) << "a write went ahead without the lock";
  EXPECT_EQ(Traced("cannot be locked (its file system offers no lock)"), 1);
  syscall_hooks::Reset();
  OnPulse();
  EXPECT_EQ(Setting("DeathCount"), "4");
  EXPECT_EQ(Setting("TimeOfDeath"), "10:30");
}

TEST_F(SettingsLockTest, AKillBetweenTheStepsOfATimeOfDeathNeverPairsItWithTheLastLocalTime) {
  const std::string oldLocal = Setting("TimeOfDeathLocal");
  bool finished = false;
  for (int kill = 1; !finished && kill < 20; ++kill) {
    WriteSettingsFile(kRecord);
    const pid_t client = ::fork();
    ASSERT_GE(client, 0);
    if (client == 0) {
      int flushes = 0;  // dies at the kill-th flush, before it runs
      syscall_hooks::beforeFsync = [&](int) {
        if (++flushes == kill) ::_exit(9);
      };
      Hear("Time of Death is 10:30.");
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(client, &status, 0), client);
    finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const std::string timeOfDeath = Setting("TimeOfDeath");
    const std::string local = Setting("TimeOfDeathLocal");
    SCOPED_TRACE("killed at flush " + std::to_string(kill));
    EXPECT_TRUE(timeOfDeath == "9:00" || timeOfDeath == "10:30") << timeOfDeath;
    if (timeOfDeath == "10:30") {
      EXPECT_NE(local, oldLocal) << "paired with the last death";
    } else {
      EXPECT_TRUE(local == oldLocal || local.empty()) << local;
    }
  }
  EXPECT_TRUE(finished);
  EXPECT_TRUE(std::regex_match(Setting("TimeOfDeathLocal"), std::regex(kLocalTimeForm)));
}

TEST_F(SettingsLockTest, EveryWriteThatFailsIsTracedAndTheEchoStillShows) {
  ASSERT_EQ(::chmod(SettingsFile().c_str(), 0444), 0);  // read-only, even for root
  EXPECT_EQ(Hear("This makes 4 Death"), Lines{"Ombrith Death:4"});
  EXPECT_EQ(Hear("Time of Death is 10:30."), Lines{"Ombrith ToD: 10:30"});
  EXPECT_EQ(FileText(SettingsFile()), kRecord);
  EXPECT_EQ(Traced("DeathCount was not recorded"), 1);
  EXPECT_EQ(Traced("TimeOfDeath was not recorded"), 1);
  EXPECT_EQ(Traced("TimeOfDeathLocal was not recorded"), 2);  // emptied first, then the new time
  ::chmod(SettingsFile().c_str(), 0644);
}

}  // namespace
