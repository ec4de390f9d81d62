// Faults around the settings file: a missing or unusable settings directory,
// a settings path that is a directory, and files that are corrupt, binary,
// huge, CRLF or without a final line feed. The chat echoes always show, the
// report is honest (what the file holds, or the defaults) and a write keeps
// every other line.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tests/plugin/PluginFixture.h"
#include "tests/support/CaseName.h"
#include "tests/support/FileText.h"
#if !defined(_WIN32)
#include "tests/support/Unprivileged.h"
#endif

namespace {

using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

const Lines kNoDeathYet{"We Have not seen a death yet!"};

class SettingsFaultTest : public PluginTest {
 protected:
  // Points the host at `directory` and initialises again.
  void UseDirectory(const fs::path& directory) {
    ASSERT_EQ(HostSetIniPath(directory.string().c_str()), 1);
    InitializePlugin();
  }
  void HearBoth() {
    EXPECT_EQ(Hear("This makes 5 Death"), Lines{"Ombrith Death:5"});
    EXPECT_EQ(Hear("Time of Death is 10:30."), Lines{"Ombrith ToD: 10:30"});
  }
};

TEST_F(SettingsFaultTest, MissingSettingsDirectoryShowsEchoesAndReportsDefaults) {
  UseDirectory(folder_.Path() / "missing");
  HearBoth();
  EXPECT_EQ(Type("/ombrith"), kNoDeathYet);
  EXPECT_FALSE(fs::exists(folder_.Path() / "missing"));
}

TEST_F(SettingsFaultTest, MissingMacrosFolderShowsEchoesAndReportsDefaults) {
  fs::remove(folder_.Path() / "Macros");
  HearBoth();
  EXPECT_EQ(Type("/ombrith"), kNoDeathYet);
  EXPECT_TRUE(folder_.IsEmpty());  // the plug-in creates no folders
}

TEST_F(SettingsFaultTest, SettingsDirectoryThatIsARegularFileIsLeftAlone) {
  const fs::path file = folder_.Path() / "not-a-folder";
  std::ofstream(file, std::ios::binary) << "keep me\n";
  UseDirectory(file);
  HearBoth();
  EXPECT_EQ(Type("/ombrith"), kNoDeathYet);
  EXPECT_EQ(FileText(file), "keep me\n");
}

TEST_F(SettingsFaultTest, SettingsPathThatIsADirectoryIsLeftAlone) {
  fs::create_directory(SettingsFile());
  std::ofstream(SettingsFile() / "inside", std::ios::binary) << "x";
  HearBoth();
  EXPECT_EQ(Type("/ombrith"), kNoDeathYet);
  EXPECT_TRUE(fs::is_directory(SettingsFile()));
  EXPECT_EQ(FileText(SettingsFile() / "inside"), "x");
}

TEST_F(SettingsFaultTest, LongestHostDirectoryThatNoFileSystemCanHoldIsHandled) {
  // The whole buffer but its NUL, as one name below the root: longer than any
  // file system allows a name to be.
  const fs::path root = folder_.Path().root_path();
  const fs::path directory = root / std::string(kHostPathSize - 1 - root.string().size(), 'd');
  ASSERT_EQ(directory.string().size(), kHostPathSize - 1);
  UseDirectory(directory);
  HearBoth();
  EXPECT_EQ(Type("/ombrith"), kNoDeathYet);
  std::error_code ignored;
  EXPECT_FALSE(fs::exists(directory, ignored));
  EXPECT_TRUE(fs::is_empty(folder_.Path() / "Macros"));
}

#if !defined(_WIN32)
TEST_F(SettingsFaultTest, WritableSettingsFileInAReadOnlyMacrosFolderRecordsInPlace) {
  WriteSettingsFile("[Keep]\r\nA=1\r\n[Ombrith]\r\nDeathCount=3\r\nTimeOfDeath=9:00\r\n");
  ASSERT_TRUE(GiveToUnprivilegedUser(folder_.Path()));
  const std::string outcome = RunAsUnprivilegedUser([&] {
    fs::permissions(folder_.Path() / "Macros", fs::perms::owner_read | fs::perms::owner_exec);
    HearBoth();
    const Lines report = Type("/ombrith");
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(report[0], "Ombrith is on death 5 last died 10:30");
    EXPECT_EQ(Setting("A", "Keep"), "1");
    fs::permissions(folder_.Path() / "Macros", fs::perms::owner_all);
    EXPECT_TRUE(fs::is_regular_file(SettingsFile()));
    EXPECT_EQ(
        std::distance(fs::directory_iterator(folder_.Path() / "Macros"), fs::directory_iterator()),
        1);
  });
  EXPECT_EQ(outcome, "");
}

TEST_F(SettingsFaultTest, ReadOnlySettingsFileKeepsTheOldRecord) {
  WriteSettingsFile("[Ombrith]\r\nDeathCount=3\r\nTimeOfDeath=9:00\r\n");
  const std::string before = FileText(SettingsFile());
  ASSERT_TRUE(GiveToUnprivilegedUser(folder_.Path()));
  const std::string outcome = RunAsUnprivilegedUser([&] {
    fs::permissions(SettingsFile(), fs::perms::owner_read);
    fs::permissions(folder_.Path() / "Macros", fs::perms::owner_read | fs::perms::owner_exec);
    HearBoth();
    // Honest: the record the file still holds, not the values that were heard.
    EXPECT_EQ(Type("/ombrith"), (Lines{"Ombrith is on death 3 last died 9:00", "Localtime: "}));
    fs::permissions(folder_.Path() / "Macros", fs::perms::owner_all);
    EXPECT_EQ(FileText(SettingsFile()), before);
  });
  EXPECT_EQ(outcome, "");
}
#endif

// A settings file as found, and what the report and the keys show.
struct FoundFile {
  const char* name;
  std::string content;
  Lines report;                   // "/ombrith" before anything is heard
  std::vector<std::string> kept;  // lines that must still stand after a write
  std::vector<std::pair<std::string, std::string>> otherKeys;  // section.key -> value
};

const FoundFile kFoundFiles[] = {
    {"CRLF",
     "[Other]\r\nA=1\r\n[Ombrith]\r\nDeathCount=3\r\nTimeOfDeath=10:30\r\n",
     {"Ombrith is on death 3 last died 10:30", "Localtime: "},
     {"[Other]", "A=1", "[Ombrith]", "TimeOfDeath=10:30"},
     {{"Other", "A"}}},
    {"no final line feed",
     "[Ombrith]\nTimeOfDeath=9:15",
     kNoDeathYet,
     {"[Ombrith]", "TimeOfDeath=9:15"},
     {}},
    {"bare carriage returns",
     "[Ombrith]\rDeathCount=4\r[Next]\rB=2",
     {"Ombrith is on death 4 last died ", "Localtime: "},
     {"[Next]", "B=2"},
     {{"Next", "B"}}},
    {"binary bytes",
     "\x01\x02\xff\xfe junk\n[Ombrith]\nDeathCount=2\n\x80\x90 more junk\n[Z]\nk=\x7f\n",
     {"Ombrith is on death 2 last died ", "Localtime: "},
     {"[Ombrith]", "[Z]", "k=\x7f"},
     {{"Z", "k"}}},
    {"corrupt headers",
     "[Ombrith\nDeathCount=4\n[]\n=\n==\nno equals sign\n[Ombrith]]\n[Ombrith]\nTimeOfDeath=t\n",
     kNoDeathYet,
     {"[Ombrith]", "TimeOfDeath=t"},
     {}},
    {"duplicate sections and keys",
     "[Ombrith]\nDeathCount=1\nDeathCount=2\n[Ombrith]\nDeathCount=3\nTimeOfDeath=x\n",
     {"Ombrith is on death 1 last died ", "Localtime: "},
     {"DeathCount=2", "DeathCount=3", "TimeOfDeath=x"},
     {}},
};

class FoundFileTest : public PluginTest, public ::testing::WithParamInterface<FoundFile> {};

TEST_P(FoundFileTest, ReportsWhatIsThereAndAWriteKeepsEveryOtherLine) {
  const FoundFile& found = GetParam();
  WriteSettingsFile(found.content);
  std::vector<std::string> otherValues;
  for (const auto& [section, key] : found.otherKeys) {
    otherValues.push_back(Setting(key.c_str(), section.c_str()));
  }
  EXPECT_EQ(Type("/ombrith"), found.report);
  EXPECT_EQ(Hear("This makes 8 Death"), Lines{"Ombrith Death:8"});
  EXPECT_EQ(Setting("DeathCount"), "8");
  const std::string after = FileText(SettingsFile());
  for (const std::string& line : found.kept) {
    EXPECT_NE(after.find(line), std::string::npos) << "lost: " << line << "\nfile:\n" << after;
  }
  for (std::size_t i = 0; i < found.otherKeys.size(); ++i) {
    EXPECT_EQ(Setting(found.otherKeys[i].second.c_str(), found.otherKeys[i].first.c_str()),
              otherValues[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, FoundFileTest, ::testing::ValuesIn(kFoundFiles), CaseName());

TEST_F(PluginTest, HugeSettingsFileKeepsEveryOtherSectionOnAWrite) {
  std::string content;
  for (int i = 0; i < 20000; ++i) {
    content += "[Section" + std::to_string(i) + "]\r\nKey=" + std::string(80, 'v') +
               std::to_string(i) + "\r\n";
  }
  content += "[Ombrith]\r\nDeathCount=6\r\n";
  WriteSettingsFile(content);
  EXPECT_EQ(Type("/ombrith"), (Lines{"Ombrith is on death 6 last died ", "Localtime: "}));
  EXPECT_EQ(Hear("This makes 7 Death"), Lines{"Ombrith Death:7"});
  EXPECT_EQ(Setting("DeathCount"), "7");
  for (int i : {0, 1, 9999, 19999}) {
    EXPECT_EQ(Setting("Key", ("Section" + std::to_string(i)).c_str()),
              std::string(80, 'v') + std::to_string(i));
  }
  EXPECT_EQ(FileText(SettingsFile()).size(), content.size());
}

TEST_F(PluginTest, StoredValueLongerThanAnyBufferIsReportedCut) {
  WriteSettingsFile("[Ombrith]\r\nDeathCount=" + std::string(100000, '4') +
                    "\r\nTimeOfDeath=" + std::string(100000, 't') + "\r\n");
  EXPECT_EQ(Type("/ombrith"), (Lines{"Ombrith is on death " + std::string(19, '4') + " last died " +
                                         std::string(99, 't'),
                                     "Localtime: "}));
}

// No directory text at all, or one that fills the host's whole buffer: the
// current folder is a fresh one, so a write under any other name shows there.
class NoDirectoryTextTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    saved_ = fs::current_path();
    fs::current_path(current_.Path());
  }
  void TearDown() override {
    fs::current_path(saved_);
    PluginTest::TearDown();
  }

  // With the directory text already set: the chat is still echoed, the report
  // gives the defaults, and no file appears anywhere.
  void ExpectNoSettingsFile() {
    InitializePlugin();
    EXPECT_STREQ(SettingsPath, "");
    EXPECT_EQ(Hear("This makes 5 Death"), Lines{"Ombrith Death:5"});
    EXPECT_EQ(Hear("Time of Death is 10:30."), Lines{"Ombrith ToD: 10:30"});
    EXPECT_EQ(Type("/ombrith"), kNoDeathYet);
    EXPECT_TRUE(current_.IsEmpty());
    EXPECT_TRUE(fs::is_empty(folder_.Path() / "Macros"));
  }

  TemporaryFolder current_;
  fs::path saved_;
};

TEST_F(NoDirectoryTextTest, EmptyDirectoryTextReadsAndWritesNoFile) {
  ASSERT_EQ(HostSetIniPath(""), 1);
  ExpectNoSettingsFile();
}

TEST_F(NoDirectoryTextTest, DirectoryTextFillingTheHostBufferReadsAndWritesNoFile) {
  std::memset(gszINIPath, 'x', kHostPathSize);  // no NUL anywhere in the buffer
  ExpectNoSettingsFile();
}

}  // namespace
