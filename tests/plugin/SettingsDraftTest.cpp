// The Windows build's writes through a copy of the settings file (under
// Wine): the copy goes once it is the file, a leftover of a killed writer is
// replaced and never followed, the file keeps its attributes and every
// hard-linked name, and nothing else is left in the player's folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/plugin/PluginFixture.h"
#include "tests/support/FileText.h"

#if defined(_WIN32)
namespace {

namespace fs = std::filesystem;

constexpr char kRecord[] =
    "[Mine]\r\nKeep=1\r\n; a note of the player's\r\n[Ombrith]\r\nDeathCount=3\r\n";

class SettingsDraftTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    WriteSettingsFile(kRecord);
  }
  fs::path Macros() const { return folder_.Path() / "Macros"; }
  std::string Listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Macros())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::string listing;
    for (const std::string& name : names) listing += name + " ";
    return listing;
  }
};

TEST_F(SettingsDraftTest, AWriteLeavesOnlyTheFileAndItsLockFile) {
  Hear("This makes 4 Death");
  Hear("Time of Death is 10:30.");
  EXPECT_EQ(Setting("DeathCount"), "4");
  EXPECT_EQ(Setting("Keep", "Mine"), "1");
  EXPECT_NE(FileText(SettingsFile()).find("; a note of the player's"), std::string::npos);
  EXPECT_EQ(Listing(), ".Vesk.ini.lock Vesk.ini ");
}

TEST_F(SettingsDraftTest, ACopyLeftByAKilledWriterIsReplacedNotUsed) {
  const fs::path leftover = Macros() / ".Vesk.ini.new";
  {
    std::ofstream cut(leftover, std::ios::binary);
    cut << "[Ombrith]\r\nDeathCount=99\r\n" << std::string(1 << 16, 'x');
  }
  Hear("This makes 4 Death");
  EXPECT_EQ(FileText(SettingsFile()),
            "[Mine]\r\nKeep=1\r\n; a note of the player's\r\n"
            "[Ombrith]\r\nDeathCount=4\r\n");
  EXPECT_FALSE(fs::exists(leftover));
}

TEST_F(SettingsDraftTest, TheFileKeepsItsAttributes) {
  ASSERT_TRUE(SetFileAttributesA(SettingsPath, FILE_ATTRIBUTE_HIDDEN));
  Hear("This makes 4 Death");
  EXPECT_EQ(Setting("DeathCount"), "4");
  EXPECT_NE(GetFileAttributesA(SettingsPath) & FILE_ATTRIBUTE_HIDDEN, 0u);
  SetFileAttributesA(SettingsPath, FILE_ATTRIBUTE_NORMAL);
}

// A rename would part hard-linked names: such a file is written in place.
TEST_F(SettingsDraftTest, EveryHardLinkedNameSeesTheRecord) {
  const fs::path second = folder_.Path() / "Second.ini";
  ASSERT_TRUE(CreateHardLinkA(second.string().c_str(), SettingsPath, nullptr));
  Hear("This makes 4 Death");
  EXPECT_EQ(FileText(second), FileText(SettingsFile()));
  EXPECT_EQ(Setting("DeathCount"), "4");
}

}  // namespace
#endif
