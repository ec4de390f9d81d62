// Captured text of every kind of byte: shown in the chat window and stored
// in the settings file as it came, never read as a format, and never able to
// add a line, key or section to the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/plugin/PluginFixture.h"
#include "tests/support/CaseName.h"
#include "tests/support/FileText.h"

namespace {

using Lines = std::vector<std::string>;

// The file's non-empty lines, split at CR and at LF.
Lines FileLines(const std::filesystem::path& path) {
  const std::string text = FileText(path);
  Lines lines;
  std::string line;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

struct OddValue {
  const char* name;
  std::string value;  // holds no '.', so that it also fits the time-of-death message
};

const OddValue kOddValues[] = {
    {"percent signs", "100%"},
    {"printf conversions", "%s%n%x%d%%%p%1$s"},
    {"a lone percent", "%"},
    {"high bytes", "\x80\x81\x9f\xa0\xe9\xfe\xff"},
    {"control bytes inside",
     "a\x01\x02\x07\x08\x1b\x1a\x7f"
     "b"},
    {"a tab inside", "a\tb"},
    {"backslashes and brackets", "\\[Ombrith]\\=x"},
    {"a long value", std::string(1500, '9')},
};

class CapturedTextTest : public PluginTest, public ::testing::WithParamInterface<OddValue> {};

TEST_P(CapturedTextTest, ReachesTheChatAndTheFileUnchanged) {
  const std::string& value = GetParam().value;
  EXPECT_EQ(Hear(("This makes " + value + " Death").c_str()), Lines{"Ombrith Death:" + value});
  EXPECT_EQ(Hear(("Time of Death is " + value + ".").c_str()), Lines{"Ombrith ToD: " + value});
  EXPECT_EQ(Setting("DeathCount"), value);
  EXPECT_EQ(Setting("TimeOfDeath"), value);
  const std::string text = FileText(SettingsFile());
  EXPECT_NE(text.find("DeathCount=" + value), std::string::npos);
  EXPECT_NE(text.find("TimeOfDeath=" + value), std::string::npos);
  // The report shows the stored text cut to its read buffers, never formatted.
  const Lines report = Type("/ombrith");
  ASSERT_EQ(report.size(), 2u);
  EXPECT_EQ(report[0],
            "Ombrith is on death " + value.substr(0, 19) + " last died " + value.substr(0, 99));
}

INSTANTIATE_TEST_SUITE_P(OddValues, CapturedTextTest, ::testing::ValuesIn(kOddValues), CaseName());

struct Injection {
  const char* name;
  std::string value;   // the captured text, with line breaks
  std::string stored;  // what reads back: each CR and LF a space, blanks trimmed
};

const Injection kInjections[] = {
    {"a new section", "1\r\n[Other]\r\nKey=v", "1  [Other]  Key=v"},
    {"a second time of death", "2\nTimeOfDeath=hacked", "2 TimeOfDeath=hacked"},
    {"a bare carriage return", "3\rTimeOfDeathLocal=x", "3 TimeOfDeathLocal=x"},
    {"the section again", "\n[Ombrith]\nDeathCount=99", "[Ombrith] DeathCount=99"},
    {"only line breaks", "\r\n\r\n", ""},
};

class LineBreakTest : public PluginTest, public ::testing::WithParamInterface<Injection> {};

TEST_P(LineBreakTest, CapturedLineBreaksAddNoLineKeyOrSection) {
  const Injection& injection = GetParam();
  ASSERT_EQ(Hear("Time of Death is 10:30."), Lines{"Ombrith ToD: 10:30"});
  const std::string local = Setting("TimeOfDeathLocal");

  // The echo shows the line as it came; the file gets one line for the key.
  EXPECT_EQ(Hear(("This makes " + injection.value + " Death").c_str()),
            Lines{"Ombrith Death:" + injection.value});
  EXPECT_EQ(Setting("DeathCount"), injection.stored);
  EXPECT_EQ(Setting("TimeOfDeath"), "10:30");
  EXPECT_EQ(Setting("TimeOfDeathLocal"), local);
  EXPECT_EQ(Setting("Key", "Other"), kAbsent);
  Lines lines = FileLines(SettingsFile());
  ASSERT_EQ(lines.size(), 4u) << FileText(SettingsFile());
  EXPECT_EQ(lines[0], "[Ombrith]");

  // The same through the time of death, whose text ends at the first '.'.
  std::string timeValue = injection.value;
  EXPECT_EQ(Hear(("Time of Death is " + timeValue + ".").c_str()),
            Lines{"Ombrith ToD: " + timeValue});
  EXPECT_EQ(Setting("TimeOfDeath"), injection.stored);
  EXPECT_EQ(Setting("DeathCount"), injection.stored);
  lines = FileLines(SettingsFile());
  EXPECT_EQ(lines.size(), 4u) << FileText(SettingsFile());
  for (const std::string& line : lines) {
    EXPECT_TRUE(line == "[Ombrith]" || line.rfind("DeathCount=", 0) == 0 ||
                line.rfind("TimeOfDeath=", 0) == 0 || line.rfind("TimeOfDeathLocal=", 0) == 0)
        << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Injections, LineBreakTest, ::testing::ValuesIn(kInjections), CaseName());

}  // namespace
