// NibbleScan: the run of the nibble scan, which finds the places of a text
// where one of a few short keys may begin, 32 places at a time. Each key is
// looked for by a window of kNibbleWindow (3) of its bytes, and is put in
// one of kNibbleBuckets (8) buckets: bit b of a place's answer. The low and
// the high 4 bits of the text's byte at each offset j of the window are
// looked up in two 16-entry tables of offset j, each entry holding the
// buckets some key of which has such a nibble there; a place keeps the
// buckets that all 2 x 3 lookups keep. A key is then compared in full only
// at the places its bucket is kept at.
//
// Example: the keys `!SOW` (window `!SO`, bucket 0) and `CAMP` (window
// `AMP`, bucket 1). `!` is 0x21, so Low[0][1] and High[0][2] hold bit 0;
// `A` is 0x41, so Low[0][1] and High[0][4] hold bit 1. In the folded text
// `A CAMP!` the place of `AMP` keeps bit 1 and `CAMP` is compared there;
// the place of `A C` keeps bit 1 at offset 0 and loses it at offset 1,
// where the blank's low nibble (0x20: 0) is neither `M`'s (0x4D) nor any
// other bucket-1 key's. Had both keys been put in one bucket, offset 1
// would let `C` (0x43) and `]` (0x5D) through as well, `S`'s low nibble
// with `M`'s high one and the other way round: a bucket of several keys
// keeps more places than each key alone would. Which keys share a bucket,
// and by which window, is the build's choice (NibbleScanBuild.h).
//
// The text is folded already (FragmentScan folds each chunk of a line), so
// the tables hold each key's folded bytes only. This header is the tables,
// the one-place lookup (the reference of the vector loop, and how a kept
// place finds its buckets) and the loops' entry points; the loop itself is
// NibbleScanLoop.h, compiled for AVX2 in NibbleScanAvx2.cpp. Tested by
// tests/matcher/NibbleScanTest.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vizad {

inline constexpr std::size_t kNibbleWindow = 3;   // bytes of a key looked up
inline constexpr std::size_t kNibbleBuckets = 8;  // one bit of a byte each
inline constexpr std::size_t kNibbleBlock = 32;   // places the loop answers at a time

// The lookup tables of one set of keys.
struct NibbleTables {
  // Bit b of Low[j][n]: some key of bucket b has a byte whose low 4 bits are
  // n at offset j of its window.
  alignas(16) std::uint8_t Low[kNibbleWindow][16] = {};
  // Bit b of High[j][n]: the same for the high 4 bits.
  alignas(16) std::uint8_t High[kNibbleWindow][16] = {};
};

// The buckets kept at the place `at` of a folded text (the kNibbleWindow
// bytes from `at` on): bit b for bucket b.
inline unsigned BucketsAt(const NibbleTables& tables, const char* at) {
  unsigned kept = 0xFF;
  for (std::size_t j = 0; j < kNibbleWindow; ++j) {
    const auto byte = static_cast<unsigned char>(at[j]);
    kept &= tables.Low[j][byte & 15] & tables.High[j][byte >> 4];
  }
  return kept;
}

// Sets bit p % 64 of bits[p / 64] for each of the `places` places p of the
// folded `text` where some bucket is kept, and clears the others, through
// (places + 63) / 64 words. The text must be readable (its values need not
// matter) up to kNibbleWindow - 1 bytes past the places rounded up to a
// multiple of kNibbleBlock.
//
// One place at a time through BucketsAt: the answer the vector loop must give.
void NibbleCandidatesScalar(const NibbleTables& tables, const char* text, std::size_t places,
                            std::uint64_t* bits);
// The vector loop with AVX2 (NibbleScanAvx2.cpp): only on a CPU that has it,
// and only on x86.
void NibbleCandidatesAvx2(const NibbleTables& tables, const char* text, std::size_t places,
                          std::uint64_t* bits);
// The widest of the two the CPU runs (VectorSearchWidth() >= 32: the AVX2
// loop).
void NibbleCandidates(const NibbleTables& tables, const char* text, std::size_t places,
                      std::uint64_t* bits);
// Whether NibbleCandidates runs the vector loop here: the nibble scan is
// only worth a key's place in it then.
bool NibbleScanIsVectored();

}  // namespace vizad
