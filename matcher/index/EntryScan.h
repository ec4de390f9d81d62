// The entry prefilter's scan (EntryPrefilter.h): the literals it looks for,
// as probes, and the scans of a line at each width, which tell which of a
// few literals occur in it, ASCII letters folded. The vector loops are
// explained in EntryScanLoop.h; ScanEntriesScalar (EntryPrefilter.cpp) gives
// the same answer for any line, and tests/matcher/EntryScanTest.cpp compares
// the widths with it at every alignment and length near the block widths.
// Tested by tests/matcher/EntryScanTest.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "matcher/Check.h"

namespace vizad {

// At most this many literals are probed in one pass (both trees of a line).
inline constexpr std::size_t kMaxEntryProbes = 16;

// The bit a line byte gets before the comparison with a probed byte.
inline constexpr unsigned char kLooseBit = 0x20;

// One literal as the scan looks for it.
struct EntryProbe {
  const char* Text;      // the literal folded by kFold (borrowed from the prefilter's plan)
  std::uint32_t Length;  // byte count of Text, at least 2
  std::uint32_t PairAt;  // the probed bytes are Text[PairAt] and Text[PairAt + 1]
  unsigned char First;   // Text[PairAt] | kLooseBit
  unsigned char Second;  // Text[PairAt + 1] | kLooseBit
  unsigned Tree;         // the bit of the tree an occurrence answers for
};

// The probe of the `length` bytes at `folded` (folded by kFold, at least 2),
// by its pair at `pairAt` (pairAt + 1 < length), answering for `tree`.
// Borrows `folded`.
inline EntryProbe EntryProbeFor(const char* folded, std::uint32_t length, std::uint32_t pairAt,
                                unsigned tree) {
  VIZAD_DCHECK(length >= 2 && pairAt + 1 < length);
  return EntryProbe{folded,
                    length,
                    pairAt,
                    static_cast<unsigned char>(folded[pairAt] | kLooseBit),
                    static_cast<unsigned char>(folded[pairAt + 1] | kLooseBit),
                    tree};
}

// The measuring scans take at most this many probes: the fixed counts.
inline constexpr std::size_t kMaxMeasuredProbes = 4;

// The bits of `wanted` whose trees have a probe among `probes[0, count)` that
// occurs in the `length` bytes at `line`. A bit outside `wanted` is set only
// if its probe occurs; one inside it is set exactly when one does.
// count <= kMaxEntryProbes; each vector width is called only when the CPU
// runs its instructions.
unsigned ScanEntriesScalar(const char* line, std::size_t length, const EntryProbe* probes,
                           std::size_t count, unsigned wanted);
// length > 16 (SSE2).
unsigned ScanEntriesSse2(const char* line, std::size_t length, const EntryProbe* probes,
                         std::size_t count, unsigned wanted);
// length > 32 (AVX2).
unsigned ScanEntriesAvx2(const char* line, std::size_t length, const EntryProbe* probes,
                         std::size_t count, unsigned wanted);

// The answer of the scans above for the NUL-terminated `line`, with its
// length stored in `length`, in one pass over it (EntryScanLoop.h):
// 1 <= count <= kMaxMeasuredProbes, and no probe's text holds a NUL.
unsigned MeasureAndScanEntriesSse2(const char* line, const EntryProbe* probes, std::size_t count,
                                   unsigned wanted, std::size_t& length);
unsigned MeasureAndScanEntriesAvx2(const char* line, const EntryProbe* probes, std::size_t count,
                                   unsigned wanted, std::size_t& length);

}  // namespace vizad
