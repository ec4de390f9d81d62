// A Macros folder that its writer may add names to but not list (mode
// 0300): every write still takes the lock, so another holder keeps it out.
// Runs as the user "nobody" where the tests run as root, so that the mode
// binds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/plugin/PluginFixture.h"
#include "tests/support/FileText.h"
#include "tests/support/LockFileHolder.h"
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
    LockFileHolder holder(macros / ".Vesk.ini.lock");
    EXPECT_TRUE(holder.Held()) << "no lock file was made in the folder";
    Hear("This makes 5 Death");
    EXPECT_EQ(KeptSettingsCount(), 1u) << "a write went ahead without the lock";
    holder.Release();
    OnPulse();
    EXPECT_EQ(KeptSettingsCount(), 0u);
    EXPECT_EQ(Setting("DeathCount"), "5");
    fs::permissions(macros, fs::perms::owner_all);
  });
  EXPECT_EQ(outcome, "");
}

}  // namespace
