// The plug-in's lifecycle: DllMain traces, set-up of the settings path, the
// command and the events, shut-down, and the do-nothing entry points.
#include <cstring>
#include <string>
#include <vector>

#include "matcher/Forest.h"
#include "tests/plugin/PluginFixture.h"
#include "tests/support/CaseName.h"
#include "tools/ForestJson.h"

namespace {

using vizad::CaptureValue;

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

// The forest the three server messages make, as ForestJson prints it: the
// two that begin with a capture share it in slot 0, the time of death is
// filed under 'T' (84).
constexpr char kPluginForest[] =
    R"({"last_id":3,"slots":[{"slot":0,"nodes":[{"type":"capture","text":"*","events":[],)"
    R"("children":[{"type":"literal","text":"Your Anti-Camp flag has been set. It will release )"
    R"(in two hours.","events":[],"children":[{"type":"capture","text":"*","events":[3],)"
    R"("children":[]}]},{"type":"literal","text":"This makes ","events":[],"children":[{"type":)"
    R"("capture","text":"1","events":[],"children":[{"type":"literal","text":" Death","events":[],)"
    R"("children":[{"type":"capture","text":"*","events":[1],"children":[]}]}]}]}]}]},{"slot":84,)"
    R"("nodes":[{"type":"literal","text":"Time of Death is ","events":[],"children":[{"type":)"
    R"("capture","text":"2","events":[],"children":[{"type":"literal","text":".","events":[2],)"
    R"("children":[]}]}]}]}]})";

TEST_F(PluginTest, InitializeBuildsTheForestOfTheThreeServerMessages) {
  EXPECT_EQ(ForestJson(ChatMatcher), kPluginForest);
  EXPECT_EQ(HostCommandCount(), 1);
}

// Collects the user word of every event a traced walk accepts, and checks
// that each goes to the plug-in's handler.
class AcceptedUserWords : public vizad::WalkObserver {
 public:
  void Verdict(const vizad::CandidateVerdict& verdict) override {
    if (verdict.Reason != vizad::Refusal::None) return;
    for (const vizad::EventLink* link = verdict.Node->Events; link != nullptr; link = link->Next) {
      words.push_back(link->Event->UserData);
      EXPECT_EQ(link->Event->Callback, &DeathEventHandler);
    }
  }
  std::vector<std::uint32_t> words;  // in the order the walk accepted them
};

struct UserWordCase {
  const char* name;                  // the server message
  const char* line;                  // a line of it
  std::vector<std::uint32_t> words;  // user words of the events it satisfies
};

const UserWordCase kUserWordCases[] = {
    {"DeathCount", "This makes 3 Death", {1}},
    {"TimeOfDeath", "Time of Death is 10:30.", {2}},
    {"AntiCamp", "Your Anti-Camp flag has been set. It will release in two hours.", {4}},
    {"Noise", "nothing to see", {}},
};

TEST_F(PluginTest, EachServerMessageReachesTheHandlerWithItsUserWord) {
  for (const UserWordCase& c : kUserWordCases) {
    AcceptedUserWords observer;
    ChatMatcher.FeedLine(c.line, observer);
    EXPECT_EQ(observer.words, c.words) << c.name;
  }
}

// One chat line with the colour and filter the host was given for it.
struct ColouredLine {
  std::string text;  // the line
  int color;         // WriteChatColor's colour, -1 for WriteChatf
  int filter;        // WriteChatColor's filter, -1 for WriteChatf
};

void CollectColouredLine(const char* line, void* context) {
  ColouredLine coloured{line, 0, 0};
  HostChatLineColor(&coloured.color, &coloured.filter);
  static_cast<std::vector<ColouredLine>*>(context)->push_back(coloured);
}

TEST_F(PluginTest, HostReceivesTheCommandWordsAndTheReportColourAndFilter) {
  WriteSettingsFile("[Ombrith]\r\nDeathCount=7\r\nTimeOfDeath=10:30\r\n");
  std::vector<ColouredLine> report;
  HostSetChatSink(CollectColouredLine, &report);
  HostRunCommand("/ombrith");
  ASSERT_EQ(report.size(), 2u);
  int eq = -1, parse = -1, inGame = -1;
  ASSERT_EQ(HostCommandWords("/ombrith", &eq, &parse, &inGame), 1);
  struct HostWord {
    const char* what;  // which word the host received
    int actual;        // as the stand-in recorded it
    int expected;      // what the plug-in hands over
  };
  const HostWord words[] = {
      {"AddCommand eq", eq, 0},
      {"AddCommand parse", parse, 1},
      {"AddCommand inGame", inGame, 0},
      {"colour of the report line", report[0].color, 15},
      {"filter of the report line", report[0].filter, 0},
      {"colour of the local-time line", report[1].color, 15},
      {"filter of the local-time line", report[1].filter, 0},
  };
  for (const HostWord& word : words) EXPECT_EQ(word.actual, word.expected) << word.what;
}

TEST_F(PluginTest, RepeatedInitializeKeepsExactlyThreeEvents) {
  InitializePlugin();
  InitializePlugin();
  EXPECT_EQ(ChatMatcher.EventRecords().size(), 3u);
  EXPECT_EQ(ChatMatcher.LastIssuedID(), 3u);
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
