// plugin-host's replay meter: a fed line counts as a settings change when the
// file's bytes changed, not when only its time stamp moved (a failed in-place
// write that touched nothing else).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "plugin-host/PluginHostReplay.h"
#include "tests/support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;

void Put(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(ReplayMeterTest, CountsChangedBytesAndNotATimeStampThatAloneMoved) {
  TemporaryFolder folder;
  const fs::path file = folder.Path() / "Vesk.ini";
  Put(file, "[Ombrith]\r\nDeathCount=1\r\n");
  ReplayProgress progress("plugin-host", nullptr, false);
  ReplayMeter meter(file.string(), progress);

  fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(1));
  meter.LineFed();
  EXPECT_EQ(meter.SettingsChanges(), 0u) << "a time stamp alone counted as a change";

  Put(file, "[Ombrith]\r\nDeathCount=2\r\n");  // same size, other bytes
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::hours(2));
  meter.LineFed();
  EXPECT_EQ(meter.SettingsChanges(), 1u);

  meter.LineFed();  // nothing moved
  EXPECT_EQ(meter.SettingsChanges(), 1u);

  fs::remove(file);
  meter.LineFed();
  EXPECT_EQ(meter.SettingsChanges(), 2u);

  Put(file, "");  // an empty file is a change from no file
  meter.LineFed();
  EXPECT_EQ(meter.SettingsChanges(), 3u);
  EXPECT_EQ(meter.LinesFed(), 5u);
}

}  // namespace
