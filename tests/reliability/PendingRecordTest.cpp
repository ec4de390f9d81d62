// A record given up at shutdown because another client held the lock the
// whole time (a holder stopped for good) is not lost: it waits in a pending
// file beside the settings file, and the next client to get the lock
// records it and removes the file. Both builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include "plugin/SettingsPlace.h"
#else
#include <optional>

#include "tests/support/LockFileHolder.h"
#endif

#include "tests/plugin/PluginFixture.h"
#include "tests/support/FileText.h"

namespace {

namespace fs = std::filesystem;

constexpr char kRecord[] = "[Mine]\r\nKeep=1\r\n[Ombrith]\r\nDeathCount=3\r\n";

class PendingRecordTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    WriteSettingsFile(kRecord);
  }
  void TearDown() override {
    Release();
    PluginTest::TearDown();
  }
  // Another client takes the lock and keeps it until Release.
  void Hold() {
#if defined(_WIN32)
    holder_ =
        CreateFileW(LongPath(RealSettingsSibling(".lock")).c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
    ASSERT_NE(holder_, INVALID_HANDLE_VALUE);
    OVERLAPPED at{};
    ASSERT_TRUE(
        LockFileEx(holder_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at));
#else
    holder_.emplace(folder_.Path() / "Macros" / ".Vesk.ini.lock");
    ASSERT_TRUE(holder_->Held());
#endif
  }
  void Release() {
#if defined(_WIN32)
    if (holder_ != INVALID_HANDLE_VALUE) CloseHandle(holder_);
    holder_ = INVALID_HANDLE_VALUE;
#else
    holder_.reset();
#endif
  }
  // The pending files in the Macros folder.
  std::vector<fs::path> PendingFiles() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder_.Path() / "Macros")) {
      if (entry.path().filename().string().rfind(".Vesk.ini.pending-", 0) == 0) {
        found.push_back(entry.path());
      }
    }
    return found;
  }

#if defined(_WIN32)
  HANDLE holder_ = INVALID_HANDLE_VALUE;
#else
  std::optional<LockFileHolder> holder_;  // the other client, while it holds the lock
#endif
};

TEST_F(PendingRecordTest, ARecordGivenUpAtShutdownIsRecordedByTheNextLockHolder) {
  Hold();
  Hear("This makes 4 Death");
  Hear("Time of Death is 10:30.");
  ShutdownPlugin();  // waits its bound for the lock, then gives the record up
  EXPECT_EQ(Traced("left in a pending file beside it"), 1);
  EXPECT_EQ(FileText(SettingsFile()), kRecord) << "a write went ahead without the lock";
  ASSERT_EQ(PendingFiles().size(), 1u);

  Release();  // the stalled client is gone; the next session starts
  InitializePlugin();
  const std::vector<std::string> report = Type("/ombrith");
  ASSERT_EQ(report.size(), 2u);
  EXPECT_EQ(report[0], "Ombrith is on death 4 last died 10:30");
  EXPECT_EQ(Setting("Keep", "Mine"), "1");
  EXPECT_EQ(Traced("left pending is recorded now"), 1);
  EXPECT_TRUE(PendingFiles().empty()) << "the merged pending file stayed";
}

// A file in the pending form that is not this user's own, or is cut, or is
// not a regular file, is neither recorded nor removed.
TEST_F(PendingRecordTest, APendingFileNotInTheFormIsLeftAlone) {
  const fs::path macros = folder_.Path() / "Macros";
  std::ofstream(macros / ".Vesk.ini.pending-1-0", std::ios::binary)
      << "MQ2Vesk pending record\n=DeathCount=9";  // its last line cut short
  std::ofstream(macros / ".Vesk.ini.pending-1-1", std::ios::binary) << "=DeathCount=9\n";
  fs::create_directory(macros / ".Vesk.ini.pending-1-2");
  Hear("This makes 4 Death");
  EXPECT_EQ(Setting("DeathCount"), "4");
  EXPECT_EQ(PendingFiles().size(), 3u);
}

}  // namespace
