// The block loop of the pair scan (PairScan.h), written once for any vector
// width: one pass over a line that tells which of a few literals occur in
// it, ASCII letters folded. Each literal is probed by two adjacent bytes of
// it; a block of pair positions is compared with every probe at once, with
// bit 0x20 set in every byte (a letter equals its lower case, a byte of the
// literal can only match more bytes than its own, never fewer), and only a
// block where some lane passes is looked at literal by literal, comparing
// the whole literal with kFold.
//
// The one block loop, ScanBlocks, takes its blocks from one of two sources:
//
//   LengthBlocks      the line's length is known: unaligned loads, the last
//                     block moved back to end at the last pair, so that no
//                     load passes the line's end
//   MeasuringBlocks   the line is NUL-terminated and not measured yet: the
//                     aligned blocks that hold it, the NUL found as the
//                     pairs are compared, its length handed back
//
// and its probes from one of two holders, chosen at compile time:
//
//   FixedProbes       1 to kMaxMeasuredProbes probes, the few that small
//                     trees give: their splats and each block's lanes kept
//                     in registers (KeptLanes), the count a constant, so
//                     that each count's loop is unrolled, the look at a
//                     passing block too (ForEachProbe), which thus never
//                     indexes the lanes in memory
//   LiveProbes        up to kMaxPairProbes probes over a line of known
//                     length: the probes of a tree dropped once its
//                     literal is found (after a block that found a new
//                     tree), and a passing block's lanes computed again
//                     (RecomputedLanes) rather than kept, 16 of them
//
// Example: 8 probes of 5 trees over a 100-byte line, width 16. The first
// block passes for a probe of tree 2, whose literal occurs: tree 2's probes
// are dropped, and the later blocks compare only the others. A block that
// passes but finds no new tree drops nothing.
//
// The worked examples of both sources: docs/design/literal-matchers.md.
// Each width lives in a file of its own, compiled for that width's
// instructions (PairScanSse2.cpp, PairScanAvx2.cpp); the template calls
// nothing outside itself, so no code built for a wider CPU can stand in for
// code that every CPU runs. Included only by those two files. Tested by
// tests/matcher/PairScanTest.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "matcher/Check.h"
#include "matcher/Fold.h"
#include "matcher/literal/Lanes.h"
#include "matcher/literal/PairScan.h"
#include "matcher/literal/WholeBlockReads.h"

namespace vizad {
namespace {

// The probe's whole text lies at `at`: compared here, not through Fold.h's
// inline functions, so that this file's copy is the only one it calls. The
// comparison stops at the first byte that differs: at a NUL at the latest,
// since no probe's text holds one.
bool ProbeTextAt(const char* at, const PairProbe& probe) {
  for (std::uint32_t i = 0; i < probe.Length; ++i) {
    if (kFold[static_cast<unsigned char>(at[i])] != static_cast<unsigned char>(probe.Text[i])) {
      return false;
    }
  }
  return true;
}

// Whether `probe` occurs at one of the pair positions base + i, i a bit of
// `bits`, of the `length` bytes at `line` (a measuring scan passes the
// largest length: its line ends at a NUL that no probe's text holds).
bool ProbeAtPairs(const char* line, std::size_t length, const PairProbe& probe, std::size_t base,
                  std::uint32_t bits) {
  for (; bits != 0; bits &= bits - 1) {
    const std::size_t pair = base + static_cast<unsigned>(__builtin_ctz(bits));
    if (pair < probe.PairAt) continue;  // the literal would begin before the line
    const std::size_t start = pair - probe.PairAt;
    if (start + probe.Length > length) return false;  // it runs past the end, as do later ones
    if (ProbeTextAt(line + start, probe)) return true;
  }
  return false;
}

// Each probe's lanes in one block, both of its loose bytes in place: the
// block's loose `heads` and `tails` against the probe's splats.
template <VectorLanes Lanes>
typename Lanes::Register PairLanes(typename Lanes::Register heads, typename Lanes::Register tails,
                                   typename Lanes::Register first,
                                   typename Lanes::Register second) {
  return Lanes::And(Lanes::Equal(heads, first), Lanes::Equal(tails, second));
}

// A block's lanes of each of kCount probes, computed once and kept in
// registers for the look at a passing block.
template <VectorLanes Lanes, typename Held, std::size_t kCount>
struct KeptLanes {
  using Register = typename Lanes::Register;
  Register Hits[kCount];  // each probe's lanes
  KeptLanes(const Held& held, Register heads, Register tails) {
    for (std::size_t i = 0; i < kCount; ++i) {
      Hits[i] = PairLanes<Lanes>(heads, tails, held.Firsts[i], held.Seconds[i]);
    }
  }
  // The lanes where some probe of `held` passes.
  Register Any(const Held& /*held*/) const {
    Register any = Hits[0];
    for (std::size_t i = 1; i < kCount; ++i) any = Lanes::Or(any, Hits[i]);
    return any;
  }
  Register Of(const Held& /*held*/, std::size_t i) const { return Hits[i]; }
};

// A block's lanes of each probe still looked for, computed when asked
// (again for a passing block) rather than kept.
template <VectorLanes Lanes, typename Held>
struct RecomputedLanes {
  using Register = typename Lanes::Register;
  Register Heads;  // the block's first bytes of its pairs, loose
  Register Tails;  // and their second bytes
  RecomputedLanes(const Held& /*held*/, Register heads, Register tails)
      : Heads(heads), Tails(tails) {}
  // The lanes where some probe of `held` passes; it holds one at least.
  Register Any(const Held& held) const {
    Register any = Of(held, 0);
    for (std::size_t i = 1; i < held.Count; ++i) any = Lanes::Or(any, Of(held, i));
    return any;
  }
  Register Of(const Held& held, std::size_t i) const {
    return PairLanes<Lanes>(Heads, Tails, held.Firsts[i], held.Seconds[i]);
  }
};

// Exactly kCount probes, their two loose bytes splatted once for the line;
// none is ever dropped.
template <VectorLanes Lanes, std::size_t kCount>
struct FixedProbes {
  using Register = typename Lanes::Register;
  using BlockLanes = KeptLanes<Lanes, FixedProbes, kCount>;
  const PairProbe* Probes;   // the caller's (borrowed for the scan)
  Register Firsts[kCount];   // each probe's first loose byte in every lane
  Register Seconds[kCount];  // and its second
  explicit FixedProbes(const PairProbe* probes) : Probes(probes) {
    for (std::size_t i = 0; i < kCount; ++i) {
      Firsts[i] = Lanes::Splat(probes[i].First);
      Seconds[i] = Lanes::Splat(probes[i].Second);
    }
  }
  // How many probes are looked for, and whether any is: all of them, always.
  static constexpr std::size_t Size() { return kCount; }
  static constexpr bool Live() { return true; }
  const PairProbe& Probe(std::size_t i) const { return Probes[i]; }
  // A found tree's probes stay: the loop checks `found` before each look.
  static constexpr void DropFound(unsigned /*found*/) {}
  // Calls `look` with each probe's index, a constant in each call, so that
  // the block's lanes of each probe stay in registers.
  template <typename Look>
  static void ForEachProbe(Look&& look) {
    [&]<std::size_t... kIndex>(std::index_sequence<kIndex...>) { (look(kIndex), ...); }
    (std::make_index_sequence<kCount>{});
  }
};

// Up to kMaxPairProbes probes, those of the trees found dropped.
template <VectorLanes Lanes>
struct LiveProbes {
  using Register = typename Lanes::Register;
  using BlockLanes = RecomputedLanes<Lanes, LiveProbes>;
  const PairProbe* Active[kMaxPairProbes];  // the probes still looked for (the caller's)
  Register Firsts[kMaxPairProbes];          // their first loose byte in every lane
  Register Seconds[kMaxPairProbes];         // and their second
  std::size_t Count = 0;                    // how many are still looked for
  LiveProbes(const PairProbe* probes, std::size_t count) {
    VIZAD_DCHECK(count <= kMaxPairProbes);
    for (std::size_t i = 0; i < count; ++i) {
      Active[i] = &probes[i];
      Firsts[i] = Lanes::Splat(probes[i].First);
      Seconds[i] = Lanes::Splat(probes[i].Second);
    }
    Count = count;
  }
  // How many probes are still looked for, and whether any is.
  std::size_t Size() const { return Count; }
  bool Live() const { return Count != 0; }
  const PairProbe& Probe(std::size_t i) const { return *Active[i]; }
  // Calls `look` with the index of each probe still looked for.
  template <typename Look>
  void ForEachProbe(Look&& look) const {
    for (std::size_t i = 0; i < Count; ++i) look(i);
  }
  // Drops the probes of the trees of `found`.
  void DropFound(unsigned found) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < Count; ++i) {
      if ((found & Active[i]->Tree) != 0) continue;
      Active[kept] = Active[i];
      Firsts[kept] = Firsts[i];
      Seconds[kept] = Seconds[i];
      ++kept;
    }
    Count = kept;
  }
};

// One block of pair positions, as a block source hands it to the loop.
template <VectorLanes Lanes>
struct PairBlock {
  typename Lanes::Register Heads;  // the first byte of each lane's pair
  typename Lanes::Register Tails;  // and its second byte
  std::uint32_t Pairs;             // the lanes of pairs to try
  std::size_t Base;  // the pair position of lane 0 (wraps for a measuring scan's first)
};

// The blocks of a line of known `length` (> kWidth): pair positions
// 0 .. length - 2, the last block moved back so that every load lies in
// the line, its pairs tried already masked off.
template <VectorLanes Lanes>
struct LengthBlocks {
  const char* Line;      // the line (borrowed)
  std::size_t Length;    // its bytes
  std::size_t Next = 0;  // the first pair position not tried yet
  // Loads the next block into `block`; false when every pair is tried.
  bool Load(PairBlock<Lanes>& block) {
    constexpr std::size_t kWidth = Lanes::kWidth;
    const std::size_t pairs = Length - 1;
    if (Next >= pairs) return false;
    block.Base = Next + kWidth <= pairs ? Next : pairs - kWidth;
    block.Heads = Lanes::Load(Line + block.Base);
    block.Tails = Lanes::Load(Line + block.Base + 1);
    block.Pairs = ~std::uint32_t{0}
                  << (Next - block.Base);  // below Next: tried by an earlier block
    Next = block.Base + kWidth;
    return true;
  }
  void Finish() {}  // the length was known
};

// The lane of the first NUL among the `lanes` of a block of `bytes` (`zero`
// splatted), kWidth where there is none. The lanes past a line's NUL hold
// bytes that are not the line's and may never have been written; the lane is
// counted up from lane 0 to the lowest set bit of the NUL mask, with a bit
// set above the block's lanes so that a block without a NUL gives kWidth.
// Such a count depends on no bit above the one it stops at, and a memory
// checker that follows values bit by bit (valgrind's memcheck counts
// trailing zeros exactly) sees it as known; a test of the whole mask
// against zero would depend on every lane.
template <VectorLanes Lanes>
unsigned FirstNulLane(typename Lanes::Register bytes, typename Lanes::Register zero,
                      std::uint32_t lanes) {
  const std::uint64_t nul = std::uint64_t{Lanes::Bits(Lanes::Equal(bytes, zero)) & lanes} |
                            (std::uint64_t{1} << Lanes::kWidth);
  return static_cast<unsigned>(__builtin_ctzll(nul));
}

// The aligned blocks that hold a NUL-terminated line, from the one that
// holds its first byte. An aligned block never crosses a page, so the bytes
// read before the line and past its NUL cannot fault; their lanes are masked
// off. A block without the NUL ends before the line does, so its pairs'
// second bytes are loaded from one byte on, which reads at most the NUL; the
// block with the NUL shifts its own bytes down one lane instead, and its
// pairs end before the NUL. Address sanitizer builds leave these reads
// unchecked (WholeBlockReads.h); the tests run them on lines at a page's end.
template <VectorLanes Lanes>
struct MeasuringBlocks {
  using Register = typename Lanes::Register;
  static constexpr std::size_t kWidth = Lanes::kWidth;
  static_assert(kWidth <= 32, "a block's lanes are the bits of a 32-bit mask");
  const char* Line;                      // the line (borrowed)
  std::size_t& Measured;                 // where its length goes (the caller's)
  std::size_t Length = ~std::size_t{0};  // not known while the blocks are read
  std::size_t Skew;                      // lanes of the first block before the line
  const char* Blocks;                    // the first block, aligned
  std::size_t At = 0;                    // the block read, from the first
  std::uint32_t LineLanes;               // the lanes of the next block that hold line bytes
  bool Ended = false;                    // the NUL's block has been read
  MeasuringBlocks(const char* line, std::size_t& measured)
      : Line(line),
        Measured(measured),
        Skew(reinterpret_cast<std::uintptr_t>(line) % kWidth),
        Blocks(line - Skew),
        LineLanes(~std::uint32_t{0} << Skew) {}
  // Loads the next block into `block`; false once the NUL's block has been
  // tried.
  VIZAD_READS_WHOLE_BLOCKS bool Load(PairBlock<Lanes>& block) {
    if (Ended) return false;
    const Register bytes = Lanes::LoadBlock(Blocks + At);
    const unsigned nul = FirstNulLane<Lanes>(bytes, Lanes::Splat(0), LineLanes);
    block.Heads = bytes;
    block.Pairs = LineLanes;
    block.Base = At - Skew;
    // Most blocks of a line are not its last: theirs is the straight path.
    if (nul == kWidth) [[likely]] {
      block.Tails = Lanes::LoadBlockPlusOne(Blocks + At);
    } else {
      Ended = true;  // the block holds the line's end
      block.Tails = Lanes::ShiftDownOne(bytes);
      block.Pairs &= (std::uint32_t{1} << nul) - 1;  // the lanes before the NUL,
      block.Pairs &= block.Pairs >> 1;               // whose next lane is before it too
      Measured = At + nul - Skew;
    }
    At += kWidth;
    LineLanes = ~std::uint32_t{0};
    return true;
  }
  // When the scan stopped early (every wanted tree found), the rest of the
  // line is only measured, a block at a time.
  VIZAD_READS_WHOLE_BLOCKS void Finish() {
    for (; !Ended; At += kWidth) {
      const unsigned nul =
          FirstNulLane<Lanes>(Lanes::LoadBlock(Blocks + At), Lanes::Splat(0), LineLanes);
      LineLanes = ~std::uint32_t{0};
      if (nul < kWidth) {
        Measured = At + nul - Skew;
        Ended = true;
      }
    }
  }
};

// The bits of `wanted` whose trees have a probe among `held` that occurs in
// the line `blocks` reads: a bit outside `wanted` is set only if its probe
// occurs, one inside it exactly when one does. `held` is a FixedProbes or a
// LiveProbes.
template <VectorLanes Lanes, typename Held, typename Blocks>
unsigned ScanBlocks(Held& held, Blocks& blocks, unsigned wanted) {
  using Register = typename Lanes::Register;
  const Register loose = Lanes::Splat(kLooseBit);
  unsigned found = 0;
  PairBlock<Lanes> block;
  while (held.Live() && blocks.Load(block)) {
    const typename Held::BlockLanes lanes(held, Lanes::Or(block.Heads, loose),
                                          Lanes::Or(block.Tails, loose));
    if ((Lanes::Bits(lanes.Any(held)) & block.Pairs) == 0) continue;
    // Some pair passes: which literal occurs, if any.
    const unsigned before = found;
    held.ForEachProbe([&](std::size_t i) {
      const PairProbe& probe = held.Probe(i);
      if ((found & probe.Tree) != 0) return;
      const std::uint32_t bits = Lanes::Bits(lanes.Of(held, i)) & block.Pairs;
      if (bits != 0 && ProbeAtPairs(blocks.Line, blocks.Length, probe, block.Base, bits)) {
        found |= probe.Tree;
      }
    });
    if ((found & wanted) == wanted) break;
    if (found != before) held.DropFound(found);  // else no probe is left to drop
  }
  blocks.Finish();
  return found;
}

// Calls `scan` with the count of probes (1 to kMaxMeasuredProbes, the fixed
// counts) as a std::integral_constant, so that each count gets its own loop.
template <typename Scan>
[[gnu::always_inline]] inline unsigned WithFixedCount(std::size_t count, Scan&& scan) {
  static_assert(kMaxMeasuredProbes == 4, "one case a fixed count");
  VIZAD_DCHECK(count >= 1 && count <= kMaxMeasuredProbes);
  switch (count) {
    case 1:
      return scan(std::integral_constant<std::size_t, 1>{});
    case 2:
      return scan(std::integral_constant<std::size_t, 2>{});
    case 3:
      return scan(std::integral_constant<std::size_t, 3>{});
    default:
      return scan(std::integral_constant<std::size_t, 4>{});
  }
}

// Any count of probes up to kMaxPairProbes over a line of known `length`
// (> kWidth), the probes of the trees found dropped as the scan goes. Kept
// out of line, so that its large frame is not the fixed-count scans' too.
template <VectorLanes Lanes>
[[gnu::noinline]] unsigned ScanAnyCount(const char* line, std::size_t length,
                                        const PairProbe* probes, std::size_t count,
                                        unsigned wanted) {
  VIZAD_DCHECK(length > Lanes::kWidth);
  LiveProbes<Lanes> held(probes, count);
  LengthBlocks<Lanes> blocks{line, length};
  return ScanBlocks<Lanes>(held, blocks, wanted);
}

// The scan of a line of known `length` (> kWidth): the fixed-count loops for
// the few probes that small trees give, else the loop over any count.
template <VectorLanes Lanes>
unsigned ScanPairsWithLanes(const char* line, std::size_t length, const PairProbe* probes,
                            std::size_t count, unsigned wanted) {
  VIZAD_DCHECK(length > Lanes::kWidth);
  if (count == 0 || count > kMaxMeasuredProbes) {
    return ScanAnyCount<Lanes>(line, length, probes, count, wanted);
  }
  return WithFixedCount(count, [&](auto fixed) {
    FixedProbes<Lanes, decltype(fixed)::value> held(probes);
    LengthBlocks<Lanes> blocks{line, length};
    return ScanBlocks<Lanes>(held, blocks, wanted);
  });
}

// The scan of 1 to kMaxMeasuredProbes probes over the NUL-terminated `line`,
// its length stored in `length`, in one pass.
template <VectorLanes Lanes>
unsigned MeasureAndScanPairsWithLanes(const char* line, const PairProbe* probes, std::size_t count,
                                      unsigned wanted, std::size_t& length) {
  // Each count's loop inlined here: one left out of line would have its
  // captures stored for every call, whatever the count.
  return WithFixedCount(
      count, [&](auto fixed) __attribute__((always_inline)) {
        FixedProbes<Lanes, decltype(fixed)::value> held(probes);
        for (std::size_t i = 0; i < decltype(fixed)::value; ++i) {
          VIZAD_DCHECK(std::memchr(probes[i].Text, '\0', probes[i].Length) == nullptr);
        }
        MeasuringBlocks<Lanes> blocks(line, length);
        return ScanBlocks<Lanes>(held, blocks, wanted);
      });
}

}  // namespace
}  // namespace vizad
