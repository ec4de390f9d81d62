// The seeds of the benchmark's generated workloads, shared by vesk_bench,
// bench-logs and shipped-bench so that every program reads the same patterns
// and logs.
#pragma once

#include <cstdint>

constexpr std::uint64_t kCorpusSeed = 0x5645534B;       // "VESK"
constexpr std::uint64_t kTriggerCorpusSeed = 0x434841;  // "CHA"
constexpr std::uint64_t kTriggerSeed = 0x545247;        // "TRG"
constexpr std::uint64_t kFamilyLogSeed = 0x464C47;      // "FLG"
constexpr std::uint64_t kFamilySeed = 0x464D59;         // "FMY"
