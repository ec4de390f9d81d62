// The settings file's last-good copy (Windows build, under Wine): a file a
// kill left empty comes back at the next access; a missing file stays
// missing; a write that failed does not become the copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/plugin/PluginFixture.h"
#include "tests/support/FileText.h"

#if defined(_WIN32)
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

class LastGoodCopyTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    WriteSettingsFile("[Mine]\r\nKeep=1\r\n");
    Hear("This makes 4 Death");  // a whole access: the copy is made
  }
  fs::path Copy() const { return folder_.Path() / "Macros" / ".Vesk.ini.last-good"; }
};

TEST_F(LastGoodCopyTest, EachWholeAccessLeavesACopyOfTheFile) {
  EXPECT_EQ(FileText(Copy()), FileText(SettingsFile()));
  Hear("This makes 5 Death");
  EXPECT_EQ(FileText(Copy()), FileText(SettingsFile()));
  EXPECT_FALSE(fs::exists(folder_.Path() / "Macros" / ".Vesk.ini.last-good.tmp"));
}

// Each kind of access mends the file first: a report, a record, a record
// that first empties the previous local time.
TEST_F(LastGoodCopyTest, AFileFoundEmptyIsRestoredAtTheNextAccessOfAnyKind) {
  const std::string whole = FileText(SettingsFile());
  for (const char* line : {"/ombrith", "This makes 6 Death", "Time of Death is 10:30."}) {
    SCOPED_TRACE(line);
    trace_.clear();
    WriteSettingsFile("");  // as a kill in the middle of the platform's rewrite leaves it
    if (line[0] == '/') {
      EXPECT_EQ(Type(line).at(0), "Ombrith is on death 4 last died ");
      EXPECT_EQ(FileText(SettingsFile()), whole);
    } else {
      Hear(line);
      EXPECT_EQ(Setting("Keep", "Mine"), "1");
      EXPECT_EQ(Setting("DeathCount"), line[5] == 'm' ? "6" : "4");
    }
    EXPECT_EQ(Traced("was found empty, a write cut short; its last-good copy is restored"), 1);
    WriteSettingsFile(whole);
    Hear("This makes 4 Death");
  }
}

TEST_F(LastGoodCopyTest, AMissingFileStaysMissing) {
  fs::remove(SettingsFile());
  EXPECT_EQ(Type("/ombrith"), Lines{"We Have not seen a death yet!"});
  EXPECT_FALSE(fs::exists(SettingsFile()));
  EXPECT_EQ(Traced("last-good"), 0);
}

TEST_F(LastGoodCopyTest, AWriteThatFailedLeavesTheCopyAsItWas) {
  const std::string before = FileText(Copy());
  ASSERT_TRUE(SetFileAttributesA(SettingsPath, FILE_ATTRIBUTE_READONLY));
  Hear("This makes 5 Death");
  SetFileAttributesA(SettingsPath, FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(FileText(Copy()), before);
}

}  // namespace
#endif
