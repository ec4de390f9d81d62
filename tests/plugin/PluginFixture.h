// A fixture that drives the plug-in in-process through the stand-in host: a
// fresh settings directory, chat and trace captured, in zone with a character.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mq2main/HostControl.h"
#include "plugin/Exports.h"
#include "plugin/Plugin.h"
#include "tests/support/TemporaryFolder.h"
#include "winprofile/WinApi.h"

// Read by Setting() when a key is missing.
inline constexpr char kAbsent[] = "<absent>";

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs a typed line and returns the chat lines it produced.
  std::vector<std::string> Type(const char* line);
  // Hands one chat line to the plug-in and returns the chat lines it produced.
  std::vector<std::string> Hear(const char* line);
  // A key of the settings section as the private-profile functions read it,
  // or kAbsent.
  std::string Setting(const char* key, const char* section = kSettingsSection) const;
  // The count of trace lines (of the whole test) that hold `text`.
  long Traced(const std::string& text) const;
  // Writes the settings file with exactly `content`.
  void WriteSettingsFile(const std::string& content) const;
  // The settings file as the file system sees it.
  std::filesystem::path SettingsFile() const;

  TemporaryFolder folder_;          // the host's settings directory
  std::vector<std::string> chat_;   // chat lines since the last Type/Hear
  std::vector<std::string> trace_;  // every trace line of the test
};

// The form of the local-time text without its line feed.
inline constexpr char kLocalTimeForm[] =
    "(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
    "([ 12][0-9]|3[01]) ([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9] [0-9]{4}";
