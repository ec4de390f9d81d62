// The three chat messages: what each echoes and which settings keys it
// writes, and which it leaves alone.
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "tests/plugin/PluginFixture.h"
#include "tests/support/CaseName.h"

namespace {

using Lines = std::vector<std::string>;

// A key's expected state after the line: kAbsent, an exact value, or (for
// kLocalTime) a local-time text of the moment the line was handled.
const char kLocalTime[] = "<local time>";

// One line heard in a fresh settings folder, with the state of all three keys afterwards, so a key
// written by the wrong message shows up as something other than kAbsent.
struct RecordCase {
  const char* name;              // what the line is
  const char* line;              // the chat line heard
  Lines echo;                    // chat lines it produces
  const char* deathCount;        // DeathCount afterwards
  const char* timeOfDeath;       // TimeOfDeath afterwards
  const char* timeOfDeathLocal;  // TimeOfDeathLocal afterwards
};

// The full stop that ends a time of death is not part of the captured value: "Time of Death is
// 10:30." stores "10:30". The echo keeps CR and LF as they came while the file gets one space for
// each, so "1\r\n[Elsewhere]" is stored as "1", two spaces and "[Elsewhere]".
const RecordCase kRecordCases[] = {
    {"DeathCount", "This makes 12 Death", {"Ombrith Death:12"}, "12", kAbsent, kAbsent},
    {"DeathCountInsideALongerLine",
     "Ombrith falls! This makes 3 Deaths so far.",
     {"Ombrith Death:3"},
     "3",
     kAbsent,
     kAbsent},
    {"TimeOfDeath",
     "Time of Death is 10:30.",
     {"Ombrith ToD: 10:30"},
     kAbsent,
     "10:30",
     kLocalTime},
    {"TimeOfDeathWithSpaces",
     "Time of Death is Tue Dec 22 14:58:03 2026.",
     {"Ombrith ToD: Tue Dec 22 14:58:03 2026"},
     kAbsent,
     "Tue Dec 22 14:58:03 2026",
     kLocalTime},
    {"PercentInDeathCount",
     "This makes %s%d%n Death",
     {"Ombrith Death:%s%d%n"},
     "%s%d%n",
     kAbsent,
     kAbsent},
    {"PercentInTimeOfDeath",
     "Time of Death is 100%.",
     {"Ombrith ToD: 100%"},
     kAbsent,
     "100%",
     kLocalTime},
    {"CarriageReturnsAndLineFeedsStoredAsSpaces",
     "This makes 1\r\n[Elsewhere]\r\nKey=2 Death",
     {"Ombrith Death:1\r\n[Elsewhere]\r\nKey=2"},
     "1  [Elsewhere]  Key=2",
     kAbsent,
     kAbsent},
    {"TimeOfDeathWithALineFeed",
     "Time of Death is 10\n30.",
     {"Ombrith ToD: 10\n30"},
     kAbsent,
     "10 30",
     kLocalTime},
};

class RecordTest : public PluginTest, public ::testing::WithParamInterface<RecordCase> {
 protected:
  // Checks one key against its expected state; `before`..`after` bound the
  // moment the line was handled.
  void ExpectKey(const char* key, const char* expected, std::time_t before, std::time_t after) {
    const std::string value = Setting(key);
    // This compares addresses, not text: a row asks for the local-time check only by naming the
    // kLocalTime array itself. Any other pointer, kAbsent included, is compared as an exact value.
    if (expected != kLocalTime) {
      EXPECT_EQ(value, expected) << key;
      return;
    }
    // The value is written with its line feed; whether it is read back is
    // the settings store's choice.
    std::string text = value;
    // At most one line feed is dropped, so the pattern, which has none and must match the whole
    // text, fits whether or not the store gave it back.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    EXPECT_TRUE(std::regex_match(text, std::regex(kLocalTimeForm))) << key << " = " << value;
    bool fromTheMoment = false;
    // The clock may tick while the line is handled, so every second from before to after, both
    // included, is a valid answer. With before 1700000000 and after 1700000001, two texts are
    // tried and either one passes.
    for (std::time_t moment = before; moment <= after; ++moment) {
      // The text is 25 characters, line feed included, plus the terminating zero.
      char local[26];
      ASSERT_TRUE(FormatLocalTime(moment, local));
      // FormatLocalTime ends its text with a line feed, so the one taken off above is put back for
      // the comparison.
      fromTheMoment = fromTheMoment || text + "\n" == local;
    }
    EXPECT_TRUE(fromTheMoment) << key << " = " << value << " is not the local time of the line";
  }
};

// The clock is read on both sides of Hear, which gives ExpectKey the bounds for the local time.
TEST_P(RecordTest, EchoesAndWritesOnlyItsOwnKeys) {
  const RecordCase& c = GetParam();
  const std::time_t before = std::time(nullptr);
  EXPECT_EQ(Hear(c.line), c.echo);
  const std::time_t after = std::time(nullptr);
  ExpectKey("DeathCount", c.deathCount, before, after);
  ExpectKey("TimeOfDeath", c.timeOfDeath, before, after);
  ExpectKey("TimeOfDeathLocal", c.timeOfDeathLocal, before, after);
  // Only the row with line breaks in its capture could make this key: written raw, its text would
  // open a section [Elsewhere] holding Key=2.
  EXPECT_EQ(Setting("Key", "Elsewhere"), kAbsent) << "a capture added to the file's structure";
}

INSTANTIATE_TEST_SUITE_P(Messages, RecordTest, ::testing::ValuesIn(kRecordCases), CaseName());

struct SilentCase {
  const char* name;  // what the line is
  const char* line;  // a line that records nothing
};

// The last two rows are near misses: a time of death counts only when the full stop is the very
// last character, so neither a missing stop nor a blank after it records anything.
const SilentCase kSilentCases[] = {
    {"AntiCamp", "Your Anti-Camp flag has been set. It will release in two hours."},
    {"AntiCampInsideALongerLine",
     "[Server] Your Anti-Camp flag has been set. It will release in two hours. Goodbye."},
    {"Noise", "You say, 'Is anyone camping the old keep tonight?'"},
    {"TimeOfDeathWithoutItsFullStop", "Time of Death is 10:30"},
    {"TimeOfDeathWithATrailingBlank", "Time of Death is 10:30. "},
};

class SilentTest : public PluginTest, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentTest, ShowsNothingAndWritesNothing) {
  EXPECT_EQ(Hear(GetParam().line), Lines{});
  // The folder starts without a settings file, so its absence shows that no key at all was
  // written.
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
}

INSTANTIATE_TEST_SUITE_P(Lines, SilentTest, ::testing::ValuesIn(kSilentCases), CaseName());

// The times are set to values no message would produce here, so a rewrite of either one would be
// noticed.
TEST_F(PluginTest, DeathCountLeavesTheTimesAsTheyWere) {
  WriteSettingsFile(
      "[Ombrith]\r\nDeathCount=1\r\nTimeOfDeath=09:00\r\nTimeOfDeathLocal=earlier\r\n");
  Hear("This makes 2 Death");
  EXPECT_EQ(Setting("DeathCount"), "2");
  EXPECT_EQ(Setting("TimeOfDeath"), "09:00");
  EXPECT_EQ(Setting("TimeOfDeathLocal"), "earlier");
}

TEST_F(PluginTest, TimeOfDeathLeavesTheDeathCountAsItWas) {
  WriteSettingsFile("[Ombrith]\r\nDeathCount=8\r\nTimeOfDeath=09:00\r\n");
  Hear("Time of Death is 11:15.");
  EXPECT_EQ(Setting("DeathCount"), "8");
  EXPECT_EQ(Setting("TimeOfDeath"), "11:15");
  // The earlier record has no local time, so a value here can only come from this message.
  EXPECT_NE(Setting("TimeOfDeathLocal"), kAbsent);
}

TEST_F(PluginTest, TimeOfDeathWithoutALocalTimeEmptiesTheEarlierLocalTime) {
  WriteSettingsFile(
      "[Ombrith]\r\nDeathCount=3\r\nTimeOfDeath=09:00\r\nTimeOfDeathLocal=Mon Jan  5 08:09:10 "
      "2026\r\n");
  // Called directly because a chat line cannot carry its own moment. -1 is a moment that
  // FormatLocalTime refuses to convert.
  RecordTimeOfDeath("11:15", static_cast<std::time_t>(-1));  // what time() gives without a clock
  EXPECT_EQ(Setting("TimeOfDeath"), "11:15");
  // Empty, not kAbsent: the key stays in the file with no value. Keeping the old text would pair
  // the new 11:15 with the local time of an earlier death.
  EXPECT_EQ(Setting("TimeOfDeathLocal"), "");
  EXPECT_EQ(Type("/ombrith"), (Lines{"Ombrith is on death 3 last died 11:15", "Localtime: "}));
}

// Two messages of each kind are enough to show that the last one wins and that reading a key does
// not return the first value stored.
TEST_F(PluginTest, LaterMessagesReplaceEarlierValues) {
  Hear("This makes 1 Death");
  Hear("This makes 2 Death");
  Hear("Time of Death is 01:00.");
  Hear("Time of Death is 02:00.");
  EXPECT_EQ(Setting("DeathCount"), "2");
  EXPECT_EQ(Setting("TimeOfDeath"), "02:00");
}

TEST_F(PluginTest, EchoesEvenWhenTheSettingsFolderIsMissing) {
  // This remove deletes only an empty folder, so it has to come before anything is recorded.
  std::filesystem::remove(folder_.Path() / "Macros");
  EXPECT_EQ(Hear("This makes 4 Death"), Lines{"Ombrith Death:4"});
  EXPECT_EQ(Hear("Time of Death is 12:00."), Lines{"Ombrith ToD: 12:00"});
  // Neither value could be stored, and the report reads the settings rather than what was just
  // echoed, so it finds no death.
  EXPECT_EQ(Type("/ombrith"), Lines{"We Have not seen a death yet!"});
}

}  // namespace
