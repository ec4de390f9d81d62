// PairScan: tells which of a few literals (up to kMaxPairProbes, each
// answering for one of two trees) occur in a line, ASCII letters folded, in
// one pass: each literal is probed by one pair of its bytes, compared in
// every lane of a block at once, and compared in full only where its pair
// passes. The entry prefilter (index/EntryPrefilter.h) is its user. This
// header is the run; choosing each literal's pair is PairScanBuild.h. The
// vector loop is PairScanLoop.h; ScanPairsScalar (PairScan.cpp) gives the
// same answer for any line, and tests/matcher/PairScanTest.cpp compares the
// widths with it at every alignment and length near the block widths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "matcher/Check.h"

namespace vizad {

// At most this many literals are probed in one pass (both trees of a line).
inline constexpr std::size_t kMaxPairProbes = 16;

// The bit a line byte gets before the comparison with a probed byte.
inline constexpr unsigned char kLooseBit = 0x20;

// One literal as the scan looks for it.
struct PairProbe {
  const char* Text;      // the literal folded by kFold (borrowed from the prefilter's plan)
  std::uint32_t Length;  // byte count of Text, at least 2
  std::uint32_t PairAt;  // the probed bytes are Text[PairAt] and Text[PairAt + 1]
  unsigned char First;   // Text[PairAt] | kLooseBit
  unsigned char Second;  // Text[PairAt + 1] | kLooseBit
  unsigned Tree;         // the bit of the tree an occurrence answers for
};

// The measuring scans take at most this many probes: the fixed counts.
inline constexpr std::size_t kMaxMeasuredProbes = 4;

// The bits of `wanted` whose trees have a probe among `probes[0, count)` that
// occurs in the `length` bytes at `line`. A bit outside `wanted` is set only
// if its probe occurs; one inside it is set exactly when one does.
// count <= kMaxPairProbes; each vector width is called only when the CPU
// runs its instructions.
unsigned ScanPairsScalar(const char* line, std::size_t length, const PairProbe* probes,
                         std::size_t count, unsigned wanted);
// length > 16 (SSE2).
unsigned ScanPairsSse2(const char* line, std::size_t length, const PairProbe* probes,
                       std::size_t count, unsigned wanted);
// length > 32 (AVX2).
unsigned ScanPairsAvx2(const char* line, std::size_t length, const PairProbe* probes,
                       std::size_t count, unsigned wanted);

// The answer of the scans above for the NUL-terminated `line`, with its
// length stored in `length`, in one pass over it (PairScanLoop.h):
// 1 <= count <= kMaxMeasuredProbes, and no probe's text holds a NUL.
unsigned MeasureAndScanPairsSse2(const char* line, const PairProbe* probes, std::size_t count,
                                 unsigned wanted, std::size_t& length);
unsigned MeasureAndScanPairsAvx2(const char* line, const PairProbe* probes, std::size_t count,
                                 unsigned wanted, std::size_t& length);

// The bits of `wanted` found by the widest of the scans above that `width`
// (VectorSearchWidth(), or narrower) allows, over the NUL-terminated `line`,
// with its length stored in `length`: measured in the same pass when the
// measuring scans take the probes.
inline unsigned ScanPairs(int width, const char* line, const PairProbe* probes, std::size_t count,
                          unsigned wanted, std::size_t& length) {
#if defined(__i386__) || defined(__x86_64__)
  if (count <= kMaxMeasuredProbes) {
    if (width >= 32) return MeasureAndScanPairsAvx2(line, probes, count, wanted, length);
    if (width >= 16) return MeasureAndScanPairsSse2(line, probes, count, wanted, length);
  }
  length = std::strlen(line);
  if (width >= 32 && length > 32) return ScanPairsAvx2(line, length, probes, count, wanted);
  if (width >= 16 && length > 16) return ScanPairsSse2(line, length, probes, count, wanted);
#else
  static_cast<void>(width);
  length = std::strlen(line);
#endif
  return ScanPairsScalar(line, length, probes, count, wanted);
}

}  // namespace vizad
