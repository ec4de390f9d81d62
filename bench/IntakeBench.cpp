// Workload 3: chat lines through the plug-in's intake end to end, with the
// stand-in host: the gate, the zero-filled copy, the walk and, for lines that
// record a death, the settings writes.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/Benchmarks.h"
#include "mq2main/HostControl.h"
#include "plugin/Exports.h"
#include "winprofile/ProfileLock.h"

namespace {

void Silent(const char*, void*) {}

// A fresh settings directory with its "Macros" folder, so that writes land.
std::string SettingsDirectory() {
  char pattern[] = "/tmp/vesk-bench-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) {
    std::perror("vesk_bench: mkdtemp");
    std::exit(2);
  }
  const std::string directory = made;
  mkdir((directory + "/Macros").c_str(), 0700);
  return directory;
}

void FeedIntake(benchmark::State& state, const Corpus& corpus) {
  std::size_t line = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(OnIncomingChat(corpus.Line(line), 0));
    bytes += corpus.Length(line);
    if (++line == corpus.size()) line = 0;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// One death-count line a pass, so that every pass is one settings write
// (its lock, read, rewrite, flush and rename).
void RecordEveryLine(benchmark::State& state) {
  unsigned long count = 0;
  for (auto _ : state) {
    const std::string line = "This makes " + std::to_string(++count) + " Death";
    benchmark::DoNotOptimize(OnIncomingChat(line.c_str(), 0));
  }
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The settings file's lock alone, taken and let go as each write does.
void TakeTheSettingsLock(benchmark::State& state, const std::string& settingsFile) {
  for (auto _ : state) {
    const winprofile::ProfileLock lock(settingsFile, winprofile::ProfileLock::Mode::Exclusive);
    benchmark::ClobberMemory();
  }
}

}  // namespace

void RegisterIntakeBenchmarks(const Corpus& corpus, const Corpus& quiet) {
  static const std::string directory = SettingsDirectory();
  HostSetChatSink(Silent, nullptr);
  HostSetTraceSink(Silent, nullptr);
  HostSetIniPath(directory.c_str());
  HostSetInZone(1);
  HostSetCharacter(2);
  InitializePlugin();

  benchmark::RegisterBenchmark("intake/quiet",
                               [&quiet](benchmark::State& state) { FeedIntake(state, quiet); });
  benchmark::RegisterBenchmark("intake/recording",
                               [&corpus](benchmark::State& state) { FeedIntake(state, corpus); });
  benchmark::RegisterBenchmark("intake/recording/every_line", RecordEveryLine);
  benchmark::RegisterBenchmark("intake/recording/lock_only", [](benchmark::State& state) {
    TakeTheSettingsLock(state, directory + "/Macros/Vesk.ini");
  });
  benchmark::RegisterBenchmark("intake/out_of_zone", [&corpus](benchmark::State& state) {
    HostSetInZone(0);
    FeedIntake(state, corpus);
    HostSetInZone(1);
  });
}
