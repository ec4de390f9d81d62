// SplitMix64: the deterministic generator of the tests, the fuzz targets and
// the benchmarks, so that a seed names the same case everywhere.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}

  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // A number from 0 to n - 1; n > 0.
  std::size_t Below(std::size_t n) {
    assert(n > 0);
    return static_cast<std::size_t>(Next() % n);
  }

 private:
  std::uint64_t state_;  // advanced by the golden-ratio step at every Next
};
