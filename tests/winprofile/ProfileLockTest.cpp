// The lock of our profile functions: where it lives (the real file's folder,
// whatever link leads there), its fallback to record locks where flock fails,
// what happens where no lock at all can be had, and nesting within a thread.
// Faults come from tests/support/SyscallHooks.h.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/LockFileHolder.h"
#include "tests/support/SyscallHooks.h"
#include "tests/winprofile/ProfileTestDir.h"
#include "winprofile/ProfileFile.h"
#include "winprofile/ProfileLock.h"
#include "winprofile/WinApi.h"

namespace {

namespace fs = std::filesystem;
using winprofile::LockState;
using winprofile::ProfileLock;

// A child process that holds the exclusive profile lock of `path` until it
// is killed.
LockFileHolder HoldLock(const std::string& path) {
  // The lambda runs in the child and its result tells whether the lock was obtained. Callers must
  // check Held() before relying on it, or a later probe would prove nothing.
  return LockFileHolder::Running([&path] {
    // Kept for the child's life: it only waits to be killed.
    const auto* lock = new ProfileLock(path, ProfileLock::Mode::Exclusive);
    // The lock object is not deleted here, since its destructor would give the lock up as soon as
    // the lambda returned.
    return lock->State() == LockState::Held;
  });
}

// The temporary lock is gone when the function returns, so a result of Held leaves nothing locked.
// Call it with no other ProfileLock on the file alive in this thread: a nested lock takes over the
// outer one's state instead of trying for itself.
LockState StateWithoutWaiting(const std::string& path) {
  return ProfileLock(path, ProfileLock::Mode::Exclusive, 0).State();
}

class ProfileLockTest : public ::testing::Test {
 protected:
  // The hooks are global, so a fault left switched on would reach the next test. TearDown also
  // runs after a failed ASSERT, which a reset at the end of a test body would not.
  void TearDown() override { syscall_hooks::Reset(); }
  ProfileTestDir dir_;
};

TEST_F(ProfileLockTest, ASymbolicallyLinkedFileIsLockedWhereTheRealFileLives) {
  fs::create_directories(dir_.Dir() / "A" / "Macros");
  fs::create_directories(dir_.Dir() / "B" / "Macros");
  dir_.Put("B/Macros/Vesk.ini", "[Ombrith]\r\n");
  // A relative target is resolved from the link's own folder, A/Macros, hence two steps up before
  // going down into B.
  fs::create_symlink("../../B/Macros/Vesk.ini", dir_.Dir() / "A" / "Macros" / "Vesk.ini");
  const std::string viaA = dir_.ProfilePath("A\\Macros\\Vesk.ini");
  const std::string viaB = dir_.ProfilePath("B\\Macros\\Vesk.ini");
  // Both directions are tried. A lock placed beside the name as given would lie in A/Macros for
  // one path and in B/Macros for the other, and the probe would report Held instead of Busy.
  for (const auto& [holder, other] : {std::pair{viaA, viaB}, std::pair{viaB, viaA}}) {
    // The holder's scope is one turn of the loop, so its lock is free again before the next turn
    // starts a holder for the other name.
    const LockFileHolder held = HoldLock(winprofile::HostPath(holder.c_str()));
    ASSERT_TRUE(held.Held());
    EXPECT_EQ(StateWithoutWaiting(winprofile::HostPath(other.c_str())), LockState::Busy)
        << holder << " and " << other << " took two different locks";
  }
}

TEST_F(ProfileLockTest, WritersThroughALinkAndThroughTheRealNameLoseNoUpdate) {
  fs::create_directories(dir_.Dir() / "A");
  fs::create_directories(dir_.Dir() / "B");
  dir_.Put("B/Vesk.ini", "[Keep]\r\nMine=1\r\n");
  fs::create_symlink("../B/Vesk.ini", dir_.Dir() / "A" / "Vesk.ini");
  constexpr int kWrites = 150;
  pid_t writers[2];
  const char* names[2] = {"A\\Vesk.ini", "B\\Vesk.ini"};
  for (int w = 0; w < 2; ++w) {
    writers[w] = ::fork();
    ASSERT_GE(writers[w], 0);
    // The child must end in _exit: falling out of the block would run the rest of the test a
    // second time, and a normal exit could flush output buffers copied from the parent.
    if (writers[w] == 0) {
      const std::string path = dir_.ProfilePath(names[w]);
      const std::string key = "Writer" + std::to_string(w);
      bool ok = true;
      for (int n = 1; n <= kWrites; ++n) {
        // The write stands before "&& ok", so it runs even after an earlier failure, and one
        // failure is still remembered to the end.
        ok = WritePrivateProfileStringA("Ombrith", key.c_str(), std::to_string(n).c_str(),
                                        path.c_str()) != 0 &&
             ok;
      }
      ::_exit(ok ? 0 : 1);
    }
  }
  for (const pid_t writer : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write failed";
  }
  // Whichever writer came first made its key first.
  const std::string last = std::to_string(kWrites);
  const std::string head = "[Keep]\r\nMine=1\r\n[Ombrith]\r\n";
  const std::string zero = "Writer0=" + last + "\r\n";
  const std::string one = "Writer1=" + last + "\r\n";
  const std::string file = dir_.Get("B/Vesk.ini").value_or("<missing>");
  // Each write rewrites the whole file. A writer working from bytes read before the other's final
  // write would put back an older number, such as Writer1=149, so both keys must stand at 150.
  EXPECT_TRUE(file == head + zero + one || file == head + one + zero) << file;
  // A rename onto the link's own name would have turned it into a regular file and split the two
  // names.
  EXPECT_TRUE(fs::is_symlink(dir_.Dir() / "A" / "Vesk.ini"));
}

TEST_F(ProfileLockTest, WhereFlockFailsARecordLockOnALockFileExcludesOtherProcesses) {
  syscall_hooks::flockFails = true;  // inherited by the holder
  dir_.Put("Vesk.ini", "[Ombrith]\r\nDeathCount=1\r\n");
  const std::string path = winprofile::HostPath(dir_.ProfilePath("Vesk.ini").c_str());
  {
    // The holder has to be another process, because record locks belong to a process and do not
    // conflict within it. The block ends the holder, so that the probe after it finds the lock
    // free.
    const LockFileHolder held = HoldLock(path);
    ASSERT_TRUE(held.Held());
    EXPECT_EQ(StateWithoutWaiting(path), LockState::Busy);
    EXPECT_EQ(WritePrivateProfileStringA("Ombrith", "DeathCount", "2",
                                         dir_.ProfilePath("Vesk.ini").c_str()),
              0)
        << "a write went ahead while another process held the lock";
  }
  EXPECT_EQ(StateWithoutWaiting(path), LockState::Held);
  ASSERT_NE(WritePrivateProfileStringA("Ombrith", "DeathCount", "3",
                                       dir_.ProfilePath("Vesk.ini").c_str()),
            0);
  EXPECT_EQ(dir_.Get("Vesk.ini"), "[Ombrith]\r\nDeathCount=3\r\n");
  EXPECT_EQ(dir_.Listing(), ".Vesk.ini.lock Vesk.ini ");
}

TEST_F(ProfileLockTest, WhereNoLockAtAllCanBeHadTheStateSaysSoAndNothingIsWritten) {
  syscall_hooks::flockFails = true;
  syscall_hooks::recordLocksFail = true;
  dir_.Put("Vesk.ini", "[Ombrith]\r\nDeathCount=1\r\n");
  // This lock stays alive during the write below, so the write nests inside it and takes over the
  // state Unavailable.
  const ProfileLock lock(winprofile::HostPath(dir_.ProfilePath("Vesk.ini").c_str()),
                         ProfileLock::Mode::Exclusive, 0);
  EXPECT_EQ(lock.State(), LockState::Unavailable);
  EXPECT_STREQ(lock.Why(), "its file system offers no lock");
  EXPECT_EQ(WritePrivateProfileStringA("Ombrith", "DeathCount", "2",
                                       dir_.ProfilePath("Vesk.ini").c_str()),
            0);
  EXPECT_EQ(dir_.Get("Vesk.ini"), "[Ombrith]\r\nDeathCount=1\r\n");
}

TEST_F(ProfileLockTest, NestedLocksTakeTheOutermostStateWithoutWaitingAgain) {
  dir_.Put("Vesk.ini", "[Ombrith]\r\nDeathCount=1\r\n");
  const std::string path = winprofile::HostPath(dir_.ProfilePath("Vesk.ini").c_str());
  {
    const ProfileLock outer(path, ProfileLock::Mode::Exclusive, 0);
    ASSERT_EQ(outer.State(), LockState::Held);
    // The inner lock asks for shared access but inherits the exclusive one already held.
    const ProfileLock inner(path, ProfileLock::Mode::Shared);
    EXPECT_EQ(inner.State(), LockState::Held);
    EXPECT_TRUE(inner.HeldExclusively());
  }
  const LockFileHolder held = HoldLock(path);
  ASSERT_TRUE(held.Held());
  // The child holds the lock, so this attempt gives up after its short wait. The object stays
  // alive as the outer lock of the write that follows.
  const ProfileLock outer(path, ProfileLock::Mode::Exclusive, 50);
  EXPECT_EQ(outer.State(), LockState::Busy);
  // Cleared after the outer lock's own attempts, so that the count shows the write's tries alone.
  syscall_hooks::lockTries = 0;
  const bool written = WritePrivateProfileStringA("Ombrith", "DeathCount", "2",
                                                  dir_.ProfilePath("Vesk.ini").c_str()) != 0;
  EXPECT_FALSE(written);
  EXPECT_EQ(syscall_hooks::lockTries, 0) << "the nested lock tried the lock again";
  EXPECT_EQ(dir_.Get("Vesk.ini"), "[Ombrith]\r\nDeathCount=1\r\n");
}

TEST_F(ProfileLockTest, AMissingFolderIsToldApartFromABusyLock) {
  // No file can be made in a folder that is not there, so waiting longer would not help; the
  // separate state lets a caller see that.
  EXPECT_EQ(StateWithoutWaiting((dir_.Dir() / "missing" / "Vesk.ini").string()),
            LockState::NoFolder);
}

}  // namespace
