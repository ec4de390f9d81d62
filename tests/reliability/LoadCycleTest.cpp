// Loading, initialising, shutting down and unloading the plug-in library
// many times in one host process: every cycle works as the first, the
// library really goes away each time, and memory stays flat.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "mq2main/HostControl.h"
#include "plugin-host/PluginHostLoader.h"
#include "tests/support/CollectedLines.h"
#include "tests/support/FileText.h"
#include "tests/support/HeapInUse.h"
#include "tests/support/TemporaryFolder.h"

namespace {

using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// True while the library is still mapped into the process.
bool StillLoaded(const char* path) {
#if defined(_WIN32)
  return GetModuleHandleA(fs::path(path).filename().string().c_str()) != nullptr;
#else
  void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
#endif
}

// The plug-in library built beside the test: on Windows the DLL in the test
// program's own folder, elsewhere the module's path in the build tree.
std::string PluginPath() {
#if defined(_WIN32)
  char program[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameA(nullptr, program, sizeof(program));
  if (length == 0 || length >= sizeof(program)) return "MQ2Vesk.dll";
  return (fs::path(program).parent_path() / "MQ2Vesk.dll").string();
#else
  return VESK_PLUGIN_PATH;
#endif
}

class LoadCycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_.Path() / "Macros");
    ASSERT_EQ(HostSetIniPath(folder_.Path().string().c_str()), 1);
    HostSetChatSink(CollectLine, &chat_);
    HostSetTraceSink(CollectLine, &trace_);
    HostSetInZone(1);
    HostSetCharacter(2);
  }
  void TearDown() override {
    HostSetChatSink(nullptr, nullptr);
    HostSetTraceSink(nullptr, nullptr);
  }

  // One whole life of the library; the chat lines it produced.
  Lines OneCycle(int cycle) {
    chat_.clear();
    trace_.clear();
    // The host's own loader; outside Windows it calls DllMain itself.
    PluginLibrary library;
    std::string error;
    const bool loaded = library.Load(pluginPath_, error);
    EXPECT_TRUE(loaded) << error;
    if (!loaded) return chat_;
    const PluginEntryPoints& entry = library.Entry();
    entry.InitializePlugin();
    entry.InitializePlugin();  // a second initialisation holds each event once
    const std::string count = std::to_string(cycle);
    entry.OnIncomingChat(("This makes " + count + " Death").c_str(), 0);
    entry.OnIncomingChat("Time of Death is 10:30.", 0);
    entry.OnIncomingChat("nothing to see", 0);
    HostRunCommand("/ombrith");
    entry.ShutdownPlugin();
    EXPECT_EQ(HostRunCommand("/ombrith"), 0);
    library.Unload();
    EXPECT_FALSE(StillLoaded(pluginPath_.c_str())) << "cycle " << cycle;
    EXPECT_EQ(trace_, (Lines{"MQ2Vesk Module Loaded", "MQ2Vesk Module Unloaded"}));
    return chat_;
  }

  const std::string pluginPath_ = PluginPath();  // the library each cycle loads
  TemporaryFolder folder_;                       // the host's settings directory
  Lines chat_;
  Lines trace_;
};

TEST_F(LoadCycleTest, ManyLoadsAndUnloadsInOneProcessBehaveAlikeAndLeakNothing) {
#if defined(_WIN32)
  constexpr int kCycles = 100;  // each load under Wine takes a while
#else
  constexpr int kCycles = 600;
#endif
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's count grows with every load of the library; its leak
  // checker covers this build instead.
  constexpr bool kHeapFlatAcrossLoads = false;
#else
  constexpr bool kHeapFlatAcrossLoads = true;
#endif
  long heapAfterWarmUp = -1;
  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    const std::string count = std::to_string(cycle);
    const Lines chat = OneCycle(cycle);
    ASSERT_EQ(chat.size(), 4u) << "cycle " << cycle;
    EXPECT_EQ(chat[0], "Ombrith Death:" + count);
    EXPECT_EQ(chat[1], "Ombrith ToD: 10:30");
    EXPECT_EQ(chat[2], "Ombrith is on death " + count + " last died 10:30");
    if (cycle == 300 && kHeapFlatAcrossLoads) heapAfterWarmUp = HeapInUse();
  }
  if (heapAfterWarmUp >= 0) {
    // The loader and the C library settle within a few hundred cycles; after
    // that, 300 more cycles leave the heap as it was, give or take a few bytes.
    EXPECT_LE(HeapInUse(), heapAfterWarmUp + 4096);
  }
  // The record outlives every unload: it lives in the settings file.
  const std::string text = FileText(folder_.Path() / "Macros" / "Vesk.ini");
  EXPECT_NE(text.find("DeathCount=" + std::to_string(kCycles)), std::string::npos);
}

}  // namespace
