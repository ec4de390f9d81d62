// "/ombrith": the report lines for each kind of stored death record.
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/plugin/PluginFixture.h"
#include "tests/support/CaseName.h"

namespace {

using Lines = std::vector<std::string>;

// Expected when DeathCount is missing or is stored as exactly "-1", even if times are stored
// beside it.
const char kNotSeen[] = "We Have not seen a death yet!";

struct ReportCase {
  const char* name;                     // what the stored record is
  // nullopt leaves the file out altogether, while an empty string creates a file of zero bytes;
  // both must give the same report.
  std::optional<std::string> settings;  // the whole settings file, if there is one
  Lines report;                         // the chat lines of "/ombrith"
};

// Longer than the 19 characters the report shows of a death count: these 25 digits come out as
// 1234567890123456789.
const std::string k25 = "1234567890123456789012345";
const std::string k150(150, 't');

// Must stay below k25 and k150, which its rows use while they are built. The rows also pin that
// the count is compared as text, not as a number: "-1" means no death, but " -1" and "-01" are
// shown as they stand, and an empty count still yields a report.
const ReportCase kReportCases[] = {
    {"NoSettingsFile", std::nullopt, {kNotSeen}},
    {"EmptySettingsFile", "", {kNotSeen}},
    {"OtherSectionOnly", "[Elsewhere]\r\nDeathCount=3\r\n", {kNotSeen}},
    {"StoredMinusOne",
     "[Ombrith]\r\nDeathCount=-1\r\nTimeOfDeath=10:30\r\nTimeOfDeathLocal=x\r\n",
     {kNotSeen}},
    {"MinusOneWithLeadingSpace",
     "[Ombrith]\r\nDeathCount=\" -1\"\r\n",
     {"Ombrith is on death  -1 last died ", "Localtime: "}},
    {"MinusOneWithLeadingZero",
     "[Ombrith]\r\nDeathCount=-01\r\n",
     {"Ombrith is on death -01 last died ", "Localtime: "}},
    {"LeadingZero",
     "[Ombrith]\r\nDeathCount=01\r\n",
     {"Ombrith is on death 01 last died ", "Localtime: "}},
    {"EmptyDeathCount",
     "[Ombrith]\r\nDeathCount=\r\n",
     {"Ombrith is on death  last died ", "Localtime: "}},
    {"DeathCountWithoutTimes",
     "[Ombrith]\r\nDeathCount=5\r\n",
     {"Ombrith is on death 5 last died ", "Localtime: "}},
    {"FullRecord",
     "[Ombrith]\r\nDeathCount=7\r\nTimeOfDeath=10:30\r\nTimeOfDeathLocal=Mon Jan  5 08:09:10 "
     "2026\r\n",
     {"Ombrith is on death 7 last died 10:30", "Localtime: Mon Jan  5 08:09:10 2026"}},
    {"DeathCountOf25CharactersCutTo19",
     "[Ombrith]\r\nDeathCount=" + k25 + "\r\n",
     {"Ombrith is on death 1234567890123456789 last died ", "Localtime: "}},
    {"TimesCutTo99Characters",
     "[Ombrith]\r\nDeathCount=2\r\nTimeOfDeath=" + k150 + "\r\nTimeOfDeathLocal=" + k150 + "\r\n",
     {"Ombrith is on death 2 last died " + k150.substr(0, 99), "Localtime: " + k150.substr(0, 99)}},
    {"PercentSignsShownLiterally",
     "[Ombrith]\r\nDeathCount=%s%n\r\nTimeOfDeath=%d%%\r\n",
     {"Ombrith is on death %s%n last died %d%%", "Localtime: "}},
};

class ReportTest : public PluginTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ReportTest, ReportsTheStoredRecord) {
  const ReportCase& c = GetParam();
  if (c.settings) WriteSettingsFile(*c.settings);
  EXPECT_EQ(Type("/ombrith"), c.report);
  // The second run shows that words after the command change nothing, and also that the first
  // report left the stored record as it was.
  EXPECT_EQ(Type("/ombrith with any words after it"), c.report);
}

INSTANTIATE_TEST_SUITE_P(StoredRecords, ReportTest, ::testing::ValuesIn(kReportCases), CaseName());

TEST_F(PluginTest, ReportReadsBackWhatTheMessagesRecorded) {
  Hear("This makes 12 Death");
  Hear("Time of Death is 10:30.");
  const Lines report = Type("/ombrith");
  ASSERT_EQ(report.size(), 2u);
  EXPECT_EQ(report[0], "Ombrith is on death 12 last died 10:30");
  // The whole line has to match, and the pattern has no line feed, so one left over from the
  // stored local time would fail here.
  EXPECT_TRUE(std::regex_match(report[1], std::regex(std::string("Localtime: ") + kLocalTimeForm)))
      << report[1];
}

TEST_F(PluginTest, ReportWritesNothing) {
  Type("/ombrith");
  // Checked before the test writes a file of its own, since afterwards it would prove nothing.
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
  WriteSettingsFile("[Ombrith]\r\nDeathCount=4\r\n");
  Type("/ombrith");
  EXPECT_EQ(Setting("TimeOfDeath"), kAbsent);
}

}  // namespace
