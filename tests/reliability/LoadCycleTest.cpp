// Loading, initialising, shutting down and unloading the plug-in library
// many times in one host process: every cycle works as the first, the
// library really goes away each time, and memory stays flat.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <malloc.h>
#endif

#include "mq2main/HostControl.h"

namespace {

using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

void CollectLine(const char* line, void* context) { static_cast<Lines*>(context)->push_back(line); }

// The plug-in library, opened by path and closed again.
class PluginLibrary {
 public:
  explicit PluginLibrary(const char* path) {
#if defined(_WIN32)
    handle_ = LoadLibraryA(path);
#else
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
  }
  ~PluginLibrary() { Close(); }
  bool IsOpen() const { return handle_ != nullptr; }

  template <typename Function>
  Function Find(const char* name) {
#if defined(_WIN32)
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name)));
#else
    return reinterpret_cast<Function>(dlsym(handle_, name));
#endif
  }

  void Close() {
    if (handle_ == nullptr) return;
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
    handle_ = nullptr;
  }

 private:
  void* handle_ = nullptr;
};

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

// Heap bytes in use, where the allocator can tell; 0 when it cannot.
std::size_t HeapInUse() {
#if defined(_WIN32) || defined(__SANITIZE_ADDRESS__)
  return 0;  // the leak checker of the asan build covers this instead
#else
  return mallinfo2().uordblks;
#endif
}

#if defined(_WIN32)
constexpr char kPluginPath[] = "MQ2Vesk.dll";
#else
constexpr char kPluginPath[] = VESK_PLUGIN_PATH;
#endif

using EntryPoint = void (*)();
using ChatEntry = std::uint32_t (*)(const char*, std::uint32_t);
using LibraryEntry = int (*)(void*, std::uint32_t, void*);

class LoadCycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("vesk-load-cycle-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "Macros");
    ASSERT_EQ(HostSetIniPath(folder_.string().c_str()), 1);
    HostSetChatSink(CollectLine, &chat_);
    HostSetTraceSink(CollectLine, &trace_);
    HostSetInZone(1);
    HostSetCharacter(2);
  }
  void TearDown() override {
    HostSetChatSink(nullptr, nullptr);
    HostSetTraceSink(nullptr, nullptr);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // One whole life of the library; the chat lines it produced.
  Lines OneCycle(int cycle) {
    chat_.clear();
    trace_.clear();
    PluginLibrary library(kPluginPath);
    EXPECT_TRUE(library.IsOpen());
    if (!library.IsOpen()) return chat_;
#if !defined(_WIN32)
    // Here the host calls the library entry itself; Windows' loader does it.
    const auto dllMain = library.Find<LibraryEntry>("DllMain");
    EXPECT_NE(dllMain, nullptr);
    dllMain(nullptr, 1, nullptr);
#endif
    const auto initialize = library.Find<EntryPoint>("InitializePlugin");
    const auto shutdown = library.Find<EntryPoint>("ShutdownPlugin");
    const auto chat = library.Find<ChatEntry>("OnIncomingChat");
    EXPECT_TRUE(initialize != nullptr && shutdown != nullptr && chat != nullptr);
    initialize();
    initialize();  // a second initialisation holds each event once
    const std::string count = std::to_string(cycle);
    chat(("This makes " + count + " Death").c_str(), 0);
    chat("Time of Death is 10:30.", 0);
    chat("nothing to see", 0);
    HostRunCommand("/ombrith");
    shutdown();
    EXPECT_EQ(HostRunCommand("/ombrith"), 0);
#if !defined(_WIN32)
    dllMain(nullptr, 0, nullptr);
#endif
    library.Close();
    EXPECT_FALSE(StillLoaded(kPluginPath)) << "cycle " << cycle;
    EXPECT_EQ(trace_, (Lines{"MQ2Vesk Module Loaded", "MQ2Vesk Module Unloaded"}));
    return chat_;
  }

  fs::path folder_;
  Lines chat_;
  Lines trace_;
};

TEST_F(LoadCycleTest, ManyLoadsAndUnloadsInOneProcessBehaveAlikeAndLeakNothing) {
#if defined(_WIN32)
  constexpr int kCycles = 100;  // each load under Wine takes a while
#else
  constexpr int kCycles = 600;
#endif
  std::size_t heapAfterWarmUp = 0;
  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    const std::string count = std::to_string(cycle);
    const Lines chat = OneCycle(cycle);
    ASSERT_EQ(chat.size(), 4u) << "cycle " << cycle;
    EXPECT_EQ(chat[0], "Ombrith Death:" + count);
    EXPECT_EQ(chat[1], "Ombrith ToD: 10:30");
    EXPECT_EQ(chat[2], "Ombrith is on death " + count + " last died 10:30");
    if (cycle == 300) heapAfterWarmUp = HeapInUse();
  }
  if (heapAfterWarmUp != 0) {
    // The loader and the C library settle within a few hundred cycles; after
    // that, 300 more cycles leave the heap as it was, give or take a few bytes.
    EXPECT_LE(HeapInUse(), heapAfterWarmUp + 4096);
  }
  // The record outlives every unload: it lives in the settings file.
  std::ifstream file(folder_ / "Macros" / "Vesk.ini", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("DeathCount=" + std::to_string(kCycles)), std::string::npos);
}

}  // namespace
