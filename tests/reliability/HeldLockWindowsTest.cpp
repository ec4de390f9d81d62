// The Windows build's settings lock held by another client (here another
// handle of this process on the lock file, which Windows treats as another
// holder): the record is kept, traced once and written once the lock is
// free, and a lock held through shutdown gives the record up with a trace.
// That later accesses try the lock once instead of waiting again is counted
// in SettingsLockTest.cpp (the same rule of plugin/Settings.cpp picks the
// wait in both builds; here the tries of LockFileEx cannot be counted).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/SettingsLock.h"
#include "tests/plugin/PluginFixture.h"
#include "tests/support/FileText.h"
#include "tests/support/Stopwatch.h"

#if defined(_WIN32)
namespace {

using Lines = std::vector<std::string>;
constexpr char kRecord[] = "[Ombrith]\r\nDeathCount=3\r\n";

class HeldLockTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    WriteSettingsFile(kRecord);
  }
  void TearDown() override {
    Release();
    PluginTest::TearDown();
  }
  // Takes the lock as another client holds it.
  void Hold() {
    holder_ = CreateFileA(RealSettingsSibling(".lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_ALWAYS, 0, nullptr);
    ASSERT_NE(holder_, INVALID_HANDLE_VALUE);
    OVERLAPPED at{};
    ASSERT_TRUE(
        LockFileEx(holder_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at));
  }
  void Release() {
    if (holder_ == INVALID_HANDLE_VALUE) return;
    CloseHandle(holder_);  // closing the handle releases its lock
    holder_ = INVALID_HANDLE_VALUE;
  }

  HANDLE holder_ = INVALID_HANDLE_VALUE;
};

TEST_F(HeldLockTest, AHeldLockKeepsTheRecordsTracedOnceUntilItIsFree) {
  Hold();
  const double seconds =
      Seconds([&] { EXPECT_EQ(Hear("This makes 4 Death"), Lines{"Ombrith Death:4"}); });
  EXPECT_GE(seconds, 1.5) << "the lock was not waited for";
  EXPECT_EQ(KeptSettingsCount(), 1u) << "the access came back without keeping the record";
  for (int n = 5; n < 25; ++n) Hear(("This makes " + std::to_string(n) + " Death").c_str());
  EXPECT_EQ(FileText(SettingsFile()), kRecord) << "a write went ahead without the lock";
  EXPECT_EQ(Traced("is busy; the record is kept"), 1);
  EXPECT_EQ(Type("/ombrith").at(0), "Ombrith is on death 24 last died ");

  Release();
  OnPulse();
  EXPECT_EQ(KeptSettingsCount(), 0u);
  EXPECT_EQ(Setting("DeathCount"), "24");
  EXPECT_EQ(Traced("free again"), 1);
}

TEST_F(HeldLockTest, ALockHeldThroughShutdownGivesTheRecordUpAndSaysSo) {
  Hold();
  Hear("This makes 4 Death");
  // Shutdown comes back while the lock is still held here: it gave up.
  const double seconds = Seconds([] { ShutdownPlugin(); });
  EXPECT_GE(seconds, 4.0) << "shutdown did not wait its longer wait";
  EXPECT_EQ(FileText(SettingsFile()), kRecord);
  EXPECT_EQ(Traced("stayed busy; 1 kept write is given up"), 1);
}

}  // namespace
#endif
