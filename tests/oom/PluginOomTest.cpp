// The plug-in under failing allocations: a whole session through the entry
// points the host calls (load, start, chat lines with captures, the
// "/ombrith" report, a pulse, shut-down, a reload and unload) is run once for every allocation
// it makes, with that allocation failing, once or from then on. After each
// run nothing may have reached the host, the matcher's forest must pass the
// forest check with all of the chat events or none, the settings file must
// hold only values the session heard, in their pairs, and no temporary file;
// whatever the run lost must be in the trace; and once memory is back the
// next lines are recorded and reported, with no block left behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "mq2main/HostControl.h"
#include "plugin/Exports.h"
#include "plugin/Plugin.h"
#include "tests/oom/FailingAllocator.h"
#include "tests/support/CaseName.h"
#include "tests/support/ForestCheck.h"
#include "tests/support/TemporaryFolder.h"
#include "winprofile/WinApi.h"

namespace {

using failing_allocator::Mode;

constexpr char kDeathLine[] = "Ombrith falls! This makes 7 Deaths so far.";
constexpr char kSecondDeathLine[] = "This makes 8 Deaths";
constexpr char kTimeLine[] = "Time of Death is Thu Dec 24 17:00:00 2026.";
constexpr char kAntiCampLine[] = "Your Anti-Camp flag has been set. It will release in two hours.";

// The session's steps, each one call the host makes.
struct Step {
  const char* name;
  void (*call)();
  bool throughHost;  // the call goes through the host's own code, which may itself fail
};
const Step kSteps[] = {
    {"load", [] { DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr); }, false},
    {"start", [] { InitializePlugin(); }, false},
    {"death count", [] { OnIncomingChat(kDeathLine, 0); }, false},
    {"time of death", [] { OnIncomingChat(kTimeLine, 0); }, false},
    {"report", [] { HostRunCommand("/ombrith"); }, true},
    {"anti-camp", [] { OnIncomingChat(kAntiCampLine, 0); }, false},
    {"pulse", [] { OnPulse(); }, false},
    {"shut-down", [] { ShutdownPlugin(); }, false},
    {"reload", [] { InitializePlugin(); }, false},
    {"second death count", [] { OnIncomingChat(kSecondDeathLine, 0); }, false},
    {"second report", [] { HostRunCommand("/ombrith"); }, true},
    {"unload", [] { DllMain(nullptr, DLL_PROCESS_DETACH, nullptr); }, false},
};

// Lines the host was given, kept in buffers reserved before any run so that
// collecting them leaves the count of live blocks as it was.
struct Collected {
  std::vector<std::string> lines;
  Collected() { lines.reserve(4096); }
};
Collected chat;
Collected trace;

void Collect(const char* line, void* context) {
  const failing_allocator::Pause pause;  // the test's own bookkeeping
  auto* collected = static_cast<Collected*>(context);
  if (collected->lines.size() < collected->lines.capacity()) collected->lines.emplace_back(line);
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

bool AnyContains(const std::vector<std::string>& lines, const char* part) {
  for (const std::string& line : lines) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

std::string Setting(const char* key) {
  char value[512];
  GetPrivateProfileStringA(kSettingsSection, key, "<absent>", value, sizeof value, SettingsPath);
  return value;
}

// What one run left, written while allocations succeed again.
struct Outcome {
  bool struck = false;  // the armed failure happened during the run
  std::string problem;  // the first thing wrong, or empty
  std::string heard;    // the chat but reports, and the settings the run left
  std::string reports;  // the "/ombrith" reports the run gave
  bool traced = false;  // the trace says something was dropped or not recorded
  std::int64_t leftBlocks = 0;

  Outcome() {
    problem.reserve(kTextRoom);
    heard.reserve(kTextRoom);
    reports.reserve(kTextRoom);
  }
  static constexpr std::size_t kTextRoom = 1 << 16;
};

class PluginSession {
 public:
  explicit PluginSession(const TemporaryFolder& folder) : folder_(folder) {}

  // One run with allocation `failAt` failing in `mode` (0: none).
  Outcome Run(std::uint64_t failAt, Mode mode) {
    Outcome outcome;
    const std::int64_t baseline = failing_allocator::Live();
    Fresh();
    std::string problem;
    if (failAt != 0) failing_allocator::Arm(failAt, mode);
    for (const Step& step : kSteps) {
      try {
        step.call();
      } catch (...) {
        // Only the host's own code may throw here: every plug-in entry point
        // catches, and the command handler cannot even let anything pass.
        if (!step.throughHost && problem.empty()) {
          const failing_allocator::Pause pause;
          problem = std::string("an exception reached the host from the ") + step.name;
        }
      }
    }
    outcome.struck = failing_allocator::Disarm();
    if (problem.empty()) problem = Check(outcome.heard, outcome.reports);
    outcome.traced = AnyContains(trace.lines, "was dropped") ||
                     AnyContains(trace.lines, "was not recorded") ||
                     AnyContains(trace.lines, "reads as missing");
    if (problem.empty()) problem = Recover();
    outcome.problem.assign(problem, 0, Outcome::kTextRoom - 1);
    problem = std::string();
    ShutdownPlugin();
    HostClearCommands();
    Fresh();
    outcome.leftBlocks = failing_allocator::Live() - baseline;
    return outcome;
  }

 private:
  std::filesystem::path SettingsFile() const { return folder_.Path() / "Macros" / "Vesk.ini"; }

  // No settings file, no lines: every run starts alike.
  void Fresh() {
    std::error_code ignored;
    std::filesystem::remove(SettingsFile(), ignored);
    chat.lines.clear();
    trace.lines.clear();
  }

  // The state the run left: the matcher, the folder and the file, and the
  // trace of what it lost. Fills `heard` with the chat and the settings,
  // `reports` with the reports' lines (a local time as "<set>").
  std::string Check(std::string& heard, std::string& reports) {
    const std::string forest = ForestProblem(ChatMatcher);
    if (!forest.empty()) return "the forest: " + forest;
    const std::size_t events = ChatMatcher.EventRecords().size();
    if (events != 0 && events != 3) {
      return "the matcher holds " + std::to_string(events) + " of the 3 chat events";
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path() / "Macros")) {
      // The settings file, and the lock file and last-good copy the Windows
      // build keeps beside it.
      const std::string name = entry.path().filename().string();
      if (name != "Vesk.ini" && name != ".Vesk.ini.lock" && name != ".Vesk.ini.last-good") {
        return "a file left in the settings folder: " + name;
      }
#if defined(_WIN32)
      // Between accesses the plug-in holds none of them open: a handle left
      // open after a failed allocation would keep the file (and its folder)
      // for as long as the process lives.
      const HANDLE alone =
          CreateFileW(entry.path().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (alone == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) {
        return "a file in the settings folder is left open: " + name;
      }
      if (alone != INVALID_HANDLE_VALUE) CloseHandle(alone);
#endif
    }
    const std::string count = Setting("DeathCount");
    const std::string time = Setting("TimeOfDeath");
    const std::string local = Setting("TimeOfDeathLocal");
    if (count != "<absent>" && count != "7" && count != "8") return "DeathCount is " + count;
    if (time != "<absent>" && time != "Thu Dec 24 17:00:00 2026") return "TimeOfDeath is " + time;
    static const std::regex kLocal(
        "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 123][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}");
    if (local != "<absent>" && !local.empty()) {
      if (!std::regex_match(local, kLocal)) return "TimeOfDeathLocal is " + local;
      if (time == "<absent>") return "a local time of death without its time of death";
    }
    std::string said;
    for (const std::string& line : chat.lines) {
      if (line.starts_with("Localtime: ")) {
        reports += line.size() > 11 ? "Localtime: <set>\n" : line + "\n";
      } else if (line.starts_with("Ombrith is on death") || line.starts_with("We Have not")) {
        reports += line + "\n";
      } else {
        said += line + "\n";
      }
    }
    heard = said + "DeathCount=" + count + " TimeOfDeath=" + time +
            " TimeOfDeathLocal=" + (local.empty() || local == "<absent>" ? local : "<set>");
    return std::string();
  }

  // With memory back: the set-up completes at the next pulse at the latest,
  // and the next lines are recorded and reported.
  std::string Recover() {
    OnPulse();
    if (ChatMatcher.EventRecords().size() != 3) return "the chat events are not registered again";
    if (HostCommandCount() != 1) return "\"/ombrith\" is not registered again";
    OnIncomingChat("This makes 9 Deaths", 0);
    OnIncomingChat("Time of Death is later.", 0);
    if (Setting("DeathCount") != "9") return "a later death count is not recorded";
    if (Setting("TimeOfDeath") != "later") return "a later time of death is not recorded";
    chat.lines.clear();
    HostRunCommand("/ombrith");
    if (chat.lines.empty() || chat.lines[0] != "Ombrith is on death 9 last died later") {
      return "a later report reads \"" + Joined(chat.lines) + "\"";
    }
    return std::string();
  }

  const TemporaryFolder& folder_;
};

struct SweepCase {
  std::string name;
  Mode mode;
};

void PrintTo(const SweepCase& sweep, std::ostream* out) { *out << sweep.name; }

class PluginUnderFailingAllocations : public ::testing::TestWithParam<SweepCase> {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(folder_.Path() / "Macros");
    ASSERT_EQ(HostSetIniPath(folder_.Path().string().c_str()), 1);
    HostSetChatSink(Collect, &chat);
    HostSetTraceSink(Collect, &trace);
    HostSetInZone(1);
    HostSetCharacter(2);
  }
  void TearDown() override {
    HostSetChatSink(nullptr, nullptr);
    HostSetTraceSink(nullptr, nullptr);
  }

  TemporaryFolder folder_;
};

TEST_P(PluginUnderFailingAllocations, dropsWhatFailsTracesItAndRecordsTheNextLines) {
  PluginSession session(folder_);
  // Two whole runs first: the first fills what the program keeps for good
  // (the host's and the platform's one-time set-up), the second is the
  // reference of what a session hears.
  session.Run(0, Mode::kOnce);
  const Outcome whole = session.Run(0, Mode::kOnce);
  ASSERT_EQ(whole.problem, "");
  ASSERT_EQ(whole.leftBlocks, 0);
  std::uint64_t points = 0;
  std::uint64_t lossy = 0;  // runs that heard less than the whole run
  std::uint64_t hidden =
      0;  // of those, runs whose only loss is a report the platform read as empty
  for (std::uint64_t n = 1;; ++n) {
    const Outcome outcome = session.Run(n, GetParam().mode);
    if (!outcome.struck) break;
    ++points;
    ASSERT_EQ(outcome.problem, "") << "allocation " << n << " failing";
    ASSERT_EQ(outcome.leftBlocks, 0) << "allocation " << n << " failing leaves blocks behind";
    if (outcome.heard == whole.heard && outcome.reports == whole.reports) continue;
    ++lossy;
    if (outcome.traced) continue;
    // A settings read that runs out of memory gives the key's default, as
    // the platform's function does, and the plug-in cannot tell: counted.
    EXPECT_EQ(outcome.heard, whole.heard) << "allocation " << n << " failing lost, untraced";
    ++hidden;
  }
  std::printf(
      "[ sweep    ] the plug-in's session, %s: %llu failure points, %llu lost a line or "
      "a command, %llu of them only a report the platform read as missing\n",
      GetParam().name.c_str(), static_cast<unsigned long long>(points),
      static_cast<unsigned long long>(lossy), static_cast<unsigned long long>(hidden));
  EXPECT_GT(points, 10u) << "the session allocates, so the sweep must have struck";
}

INSTANTIATE_TEST_SUITE_P(BothModes, PluginUnderFailingAllocations,
                         ::testing::Values(SweepCase{"failing once", Mode::kOnce},
                                           SweepCase{"failing from then on", Mode::kFromThenOn}),
                         CaseName());

}  // namespace
