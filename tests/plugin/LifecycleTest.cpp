// The plug-in's lifecycle: DllMain traces, set-up of the settings path, the
// command and the events, shut-down, and the do-nothing entry points.
#include <cstring>
#include <string>
#include <vector>

#include "tests/plugin/PluginFixture.h"
#include "tests/support/CaseName.h"

namespace {

using vizad::CaptureValue;
using vizad::EventRecord;

using Lines = std::vector<std::string>;

struct DllMainCase {
  const char* name;  // the reason
  DWORD reason;      // handed to DllMain
  Lines trace;       // trace lines it writes
};

const DllMainCase kDllMainCases[] = {
    {"ProcessAttach", DLL_PROCESS_ATTACH, {"MQ2Vesk Module Loaded"}},
    {"ProcessDetach", DLL_PROCESS_DETACH, {"MQ2Vesk Module Unloaded"}},
    {"ThreadAttach", DLL_THREAD_ATTACH, {}},
    {"ThreadDetach", DLL_THREAD_DETACH, {}},
};

class DllMainTest : public PluginTest, public ::testing::WithParamInterface<DllMainCase> {};

TEST_P(DllMainTest, TracesLoadAndUnloadAndAlwaysSucceeds) {
  const DllMainCase& c = GetParam();
  trace_.clear();
  int reserved = 0;
  EXPECT_EQ(DllMain(reinterpret_cast<HINSTANCE>(&reserved), c.reason, &reserved), 1);
  EXPECT_EQ(trace_, c.trace);
  EXPECT_EQ(chat_, Lines{});
}

INSTANTIATE_TEST_SUITE_P(Reasons, DllMainTest, ::testing::ValuesIn(kDllMainCases), CaseName());

TEST_F(PluginTest, InitializeRegistersTheThreeEventsInOrder) {
  ASSERT_EQ(ChatMatcher.EventRecords().size(), 3u);
  struct Expected {
    const char* pattern;     // registered pattern
    std::uint32_t userData;  // its user word
  };
  const Expected expected[] = {
      {"#*#This makes #1# Death#*#", 1},
      {"Time of Death is #2#.", 2},
      {"#*#Your Anti-Camp flag has been set. It will release in two hours.#*#", 4},
  };
  std::uint32_t id = 1;
  for (const Expected& event : expected) {
    ASSERT_EQ(ChatMatcher.EventRecords().count(id), 1u) << id;
    const EventRecord* record = ChatMatcher.EventRecords().at(id);
    EXPECT_STREQ(record->Pattern, event.pattern);
    EXPECT_EQ(record->UserData, event.userData);
    EXPECT_EQ(record->Callback, &DeathEventHandler);
    ++id;
  }
  EXPECT_EQ(HostCommandCount(), 1);
}

TEST_F(PluginTest, RepeatedInitializeKeepsExactlyThreeEvents) {
  InitializePlugin();
  InitializePlugin();
  EXPECT_EQ(ChatMatcher.EventRecords().size(), 3u);
  EXPECT_EQ(ChatMatcher.LastID, 3u);
  EXPECT_EQ(HostCommandCount(), 1);
  EXPECT_EQ(Hear("This makes 2 Death"), Lines{"Ombrith Death:2"});  // recorded once
}

TEST_F(PluginTest, ShutdownWithdrawsTheCommandButKeepsTheEvents) {
  ShutdownPlugin();
  EXPECT_EQ(HostRunCommand("/ombrith"), 0);
  EXPECT_EQ(HostCommandCount(), 0);
  EXPECT_EQ(ChatMatcher.EventRecords().size(), 3u);
}

TEST_F(PluginTest, LineAfterShutdownIsStillRecorded) {
  ShutdownPlugin();
  EXPECT_EQ(Hear("This makes 9 Death"), Lines{"Ombrith Death:9"});
  EXPECT_EQ(Setting("DeathCount"), "9");
  InitializePlugin();  // back to the running state
  EXPECT_EQ(Type("/ombrith"), (Lines{"Ombrith is on death 9 last died ", "Localtime: "}));
}

TEST_F(PluginTest, ZonedAndPulseDoNothing) {
  OnZoned();
  OnPulse();
  EXPECT_EQ(chat_, Lines{});
  EXPECT_EQ(trace_, Lines{});
  EXPECT_TRUE(std::filesystem::is_empty(folder_.Path() / "Macros"));
  EXPECT_EQ(ChatMatcher.EventRecords().size(), 3u);
}

TEST_F(PluginTest, SettingsPathIsTheHostDirectoryAndMacrosVeskIni) {
  EXPECT_EQ(std::string(SettingsPath), folder_.Path().string() + "\\Macros\\Vesk.ini");
}

TEST_F(PluginTest, LongestHostDirectoryIsNeverCut) {
  const std::string directory(kHostPathSize - 1, 'd');
  ASSERT_EQ(HostSetIniPath(directory.c_str()), 1);
  InitializePlugin();
  EXPECT_EQ(std::string(SettingsPath), directory + "\\Macros\\Vesk.ini");
}

// The current folder becomes a fresh one for the test, so that a settings
// file written under a relative or cut name would show up there.
class UnterminatedHostPathTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(current_.Path());
    std::memset(gszINIPath, 'x', kHostPathSize);  // no NUL anywhere in the buffer
    InitializePlugin();
  }
  void TearDown() override {
    std::filesystem::current_path(saved_);
    PluginTest::TearDown();
  }
  TemporaryFolder current_;      // the current folder during the test
  std::filesystem::path saved_;  // the current folder before it
};

TEST_F(UnterminatedHostPathTest, ReadsAndWritesNoSettingsFileAnywhere) {
  EXPECT_STREQ(SettingsPath, "");
  // The echoes still show; the writes go nowhere.
  EXPECT_EQ(Hear("This makes 5 Death"), Lines{"Ombrith Death:5"});
  EXPECT_EQ(Hear("Time of Death is 10:30."), Lines{"Ombrith ToD: 10:30"});
  EXPECT_EQ(Type("/ombrith"), Lines{"We Have not seen a death yet!"});
  EXPECT_TRUE(current_.IsEmpty());
  EXPECT_TRUE(std::filesystem::is_empty(folder_.Path() / "Macros"));
}

}  // namespace
