// The seeds of the benchmark's generated workloads, shared by vesk_bench and
// bench-logs so that the end-to-end programs read the same patterns and logs.
#pragma once

#include <cstdint>

constexpr std::uint64_t kTriggerCorpusSeed = 0x434841;  // "CHA"
constexpr std::uint64_t kTriggerSeed = 0x545247;        // "TRG"
constexpr std::uint64_t kFamilyLogSeed = 0x464C47;      // "FLG"
constexpr std::uint64_t kFamilySeed = 0x464D59;         // "FMY"
