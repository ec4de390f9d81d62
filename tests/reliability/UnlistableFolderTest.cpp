// A Macros folder that its writer may add names to but not list (mode
// 0300): every write still takes the lock, so another holder keeps it out.
// Runs as the user "nobody" where the tests run as root, so that the mode
// binds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/plugin/PluginFixture.h"
#include "tests/support/FileText.h"
#include "tests/support/Unprivileged.h"

namespace {

namespace fs = std::filesystem;

TEST_F(PluginTest, AFolderTheWriterCannotListStillLocksEveryWrite) {
  WriteSettingsFile("[Ombrith]\r\nDeathCount=3\r\n");
  ASSERT_TRUE(GiveToUnprivilegedUser(folder_.Path()));
  const std::string outcome = RunAsUnprivilegedUser([&] {
    const fs::path macros = folder_.Path() / "Macros";
    fs::permissions(macros, static_cast<fs::perms>(0300));
    Hear("This makes 4 Death");
    EXPECT_EQ(Setting("DeathCount"), "4");
    // Another client holds the lock: the next record waits for it.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
      const int lock = ::open((macros / ".Vesk.ini.lock").c_str(), O_RDWR);
      const char state = lock >= 0 && ::flock(lock, LOCK_EX) == 0 ? 'y' : 'n';
      (void)!::write(ready[1], &state, 1);
      ::pause();
      ::_exit(0);
    }
    char state = 'n';
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    EXPECT_EQ(state, 'y') << "no lock file was made in the folder";
    Hear("This makes 5 Death");
    EXPECT_EQ(KeptSettingsCount(), 1u) << "a write went ahead without the lock";
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    OnPulse();
    EXPECT_EQ(KeptSettingsCount(), 0u);
    EXPECT_EQ(Setting("DeathCount"), "5");
    fs::permissions(macros, fs::perms::owner_all);
  });
  EXPECT_EQ(outcome, "");
}

}  // namespace
