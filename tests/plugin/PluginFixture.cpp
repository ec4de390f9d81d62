// The in-process plug-in fixture: captured host output and direct access to
// the settings file.
#include "tests/plugin/PluginFixture.h"

#include <fstream>

#include "tests/support/CollectedLines.h"

void PluginTest::SetUp() {
  std::filesystem::create_directory(folder_.Path() / "Macros");
  ASSERT_EQ(HostSetIniPath(folder_.Path().string().c_str()), 1);
  HostSetChatSink(CollectLine, &chat_);
  HostSetTraceSink(CollectLine, &trace_);
  HostSetInZone(1);
  HostSetCharacter(2);
  // Comes last because the settings path is built from the host directory set above.
  InitializePlugin();
}

void PluginTest::TearDown() {
  ShutdownPlugin();
  HostClearCommands();
  // The sinks point at this fixture's own vectors, so they are detached before those are
  // destroyed.
  HostSetChatSink(nullptr, nullptr);
  HostSetTraceSink(nullptr, nullptr);
}

std::vector<std::string> PluginTest::Type(const char* line) {
  // Only chat is emptied; trace_ keeps growing until a test clears it.
  chat_.clear();
  HostRunCommand(line);
  return chat_;
}

std::vector<std::string> PluginTest::Hear(const char* line) {
  chat_.clear();
  EXPECT_EQ(OnIncomingChat(line, 0), 0u);
  return chat_;
}

std::string PluginTest::Setting(const char* key, const char* section) const {
  char value[4096];
  // The kAbsent default tells a missing key from one with an empty value, which reads as "".
  GetPrivateProfileStringA(section, key, kAbsent, value, sizeof(value), SettingsPath);
  return value;
}

long PluginTest::Traced(const std::string& text) const { return CountHolding(trace_, text); }

std::filesystem::path PluginTest::SettingsFile() const {
  return folder_.Path() / "Macros" / "Vesk.ini";
}

void PluginTest::WriteSettingsFile(const std::string& content) const {
  // Binary mode keeps "\r\n" as given; a text stream on Windows would write "\r\r\n".
  std::ofstream file(SettingsFile(), std::ios::binary | std::ios::trunc);
  file << content;
  ASSERT_TRUE(file.good());
}
