// The vector loop of the entry prefilter's scan (EntryScan.h), written once
// for any block width: one pass over a line that tells which of a few literals
// occur in it, ASCII letters folded.
//
// Each literal is probed by two adjacent bytes of it, its rarest pair. A
// block of pair positions is loaded twice (at q and at q + 1), and bit 0x20
// is set in every byte of both loads once for all the literals: a letter then
// equals its lower case whatever its case, and a byte of the literal can only
// match more bytes than its own, never fewer. Each literal's two loose bytes
// are compared in every lane, the lanes of all the literals are joined, and
// only a block where some lane passes is looked at literal by literal: there
// the whole literal is compared, from q - PairAt on, with kFold.
//
// Example, width 16, literals "This makes " (probed by "ak", at 6) and
// "Time of Death is " (probed by "f ", at 6) in "Time to rest, Death"
// (19 bytes, pair positions 0..17): the blocks are 0..15 and, moved back to
// end at the last pair, 2..17 with 2..15 masked off. No lane holds "ak" or
// "f " (nor "f" followed by a NUL byte, which bit 0x20 makes look like a
// blank): neither literal occurs, and neither tree is walked.
//
// Every load lies inside the line: the last block is moved back, as in the
// case-folding search (search/VectorSearch.h), so the loop reads no byte past
// the line's end. Each width lives in a file of its own, compiled for that
// width's instructions (EntryScanSse2.cpp, EntryScanAvx2.cpp); the template
// calls nothing outside itself, so no code built for a wider CPU can stand in
// for code that every CPU runs. Included only by those two files. Tested by
// tests/matcher/EntryScanTest.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "matcher/Check.h"
#include "matcher/Fold.h"
#include "matcher/index/EntryScan.h"
#include "matcher/search/WholeBlockReads.h"

namespace vizad {
namespace {

// The probe's whole text lies at `at`: compared here, not through Fold.h's
// inline functions, so that this file's copy is the only one it calls.
bool EntryTextAt(const char* at, const EntryProbe& probe) {
  for (std::uint32_t i = 0; i < probe.Length; ++i) {
    if (kFold[static_cast<unsigned char>(at[i])] != static_cast<unsigned char>(probe.Text[i])) {
      return false;
    }
  }
  return true;
}

// Whether `probe` occurs at one of the pair positions base + i, i a bit of
// `bits`, of the `length` bytes at `line`.
bool EntryAtPairs(const char* line, std::size_t length, const EntryProbe& probe, std::size_t base,
                  std::uint32_t bits) {
  for (; bits != 0; bits &= bits - 1) {
    const std::size_t pair = base + static_cast<unsigned>(__builtin_ctz(bits));
    if (pair < probe.PairAt) continue;  // the literal would begin before the line
    const std::size_t start = pair - probe.PairAt;
    if (start + probe.Length > length) return false;  // it runs past the end, as do later ones
    if (EntryTextAt(line + start, probe)) return true;
  }
  return false;
}

// The scan of exactly kCount probes, their splats kept in registers: the
// plug-in's lines have two or three. Measured on the plug-in workload: 42.6
// ns a line with the loop below for every count, 36.7 with these.
template <typename Lanes, std::size_t kCount>
unsigned ScanEntriesOf(const char* line, std::size_t length, const EntryProbe* probes,
                       unsigned wanted) {
  using Register = typename Lanes::Register;
  constexpr std::size_t kWidth = Lanes::kWidth;
  VIZAD_DCHECK(length > kWidth);
  Register firsts[kCount];
  Register seconds[kCount];
  for (std::size_t i = 0; i < kCount; ++i) {
    firsts[i] = Lanes::Splat(probes[i].First);
    seconds[i] = Lanes::Splat(probes[i].Second);
  }
  const Register loose = Lanes::Splat(kLooseBit);
  const std::size_t pairs = length - 1;  // pair positions 0 .. length - 2
  unsigned found = 0;
  for (std::size_t next = 0; next < pairs;) {
    const std::size_t base = next + kWidth <= pairs ? next : pairs - kWidth;
    const Register heads = Lanes::Or(Lanes::Load(line + base), loose);
    const Register tails = Lanes::Or(Lanes::Load(line + base + 1), loose);
    // Lanes below `next` are pairs an earlier block tried.
    const std::uint32_t fresh = ~std::uint32_t{0} << (next - base);
    next = base + kWidth;
    Register hits[kCount];
    for (std::size_t i = 0; i < kCount; ++i) {
      hits[i] = Lanes::And(Lanes::Equal(heads, firsts[i]), Lanes::Equal(tails, seconds[i]));
    }
    Register any = hits[0];
    for (std::size_t i = 1; i < kCount; ++i) any = Lanes::Or(any, hits[i]);
    if ((Lanes::Bits(any) & fresh) == 0) continue;
    // Some pair passes: which literal occurs, if any.
    for (std::size_t i = 0; i < kCount; ++i) {
      if ((found & probes[i].Tree) != 0) continue;
      const std::uint32_t bits = Lanes::Bits(hits[i]) & fresh;
      if (bits != 0 && EntryAtPairs(line, length, probes[i], base, bits)) found |= probes[i].Tree;
    }
    if ((found & wanted) == wanted) return found;
  }
  return found;
}

// Any count of probes up to kMaxEntryProbes, in a loop over the probes not
// yet found. Kept out of line, so that its large frame is not the
// fixed-count scans' too.
template <typename Lanes>
[[gnu::noinline]] unsigned ScanEntriesOfAny(const char* line, std::size_t length,
                                            const EntryProbe* probes, std::size_t count,
                                            unsigned wanted) {
  using Register = typename Lanes::Register;
  constexpr std::size_t kWidth = Lanes::kWidth;
  VIZAD_DCHECK(length > kWidth);
  VIZAD_DCHECK(count <= kMaxEntryProbes);
  // The probes still looked for, and their two loose bytes splatted once for
  // the whole line.
  const EntryProbe* active[kMaxEntryProbes];
  Register firsts[kMaxEntryProbes];
  Register seconds[kMaxEntryProbes];
  std::size_t live = 0;
  for (std::size_t i = 0; i < count; ++i) {
    active[live] = &probes[i];
    firsts[live] = Lanes::Splat(probes[i].First);
    seconds[live] = Lanes::Splat(probes[i].Second);
    ++live;
  }
  const Register loose = Lanes::Splat(kLooseBit);
  const std::size_t pairs = length - 1;  // pair positions 0 .. length - 2
  unsigned found = 0;
  for (std::size_t next = 0; live != 0 && next < pairs;) {
    const std::size_t base = next + kWidth <= pairs ? next : pairs - kWidth;
    const Register heads = Lanes::Or(Lanes::Load(line + base), loose);
    const Register tails = Lanes::Or(Lanes::Load(line + base + 1), loose);
    // Lanes below `next` are pairs an earlier block tried.
    const std::uint32_t fresh = ~std::uint32_t{0} << (next - base);
    next = base + kWidth;
    Register any = Lanes::And(Lanes::Equal(heads, firsts[0]), Lanes::Equal(tails, seconds[0]));
    for (std::size_t i = 1; i < live; ++i) {
      any = Lanes::Or(any,
                      Lanes::And(Lanes::Equal(heads, firsts[i]), Lanes::Equal(tails, seconds[i])));
    }
    if ((Lanes::Bits(any) & fresh) == 0) continue;
    // Some pair passes: which literal occurs, if any.
    for (std::size_t i = 0; i < live; ++i) {
      if ((found & active[i]->Tree) != 0) continue;
      const std::uint32_t bits =
          Lanes::Bits(Lanes::And(Lanes::Equal(heads, firsts[i]), Lanes::Equal(tails, seconds[i]))) &
          fresh;
      if (bits != 0 && EntryAtPairs(line, length, *active[i], base, bits)) {
        found |= active[i]->Tree;
      }
    }
    if ((found & wanted) == wanted) return found;
    // The probes of the trees found are not looked for again.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < live; ++i) {
      if ((found & active[i]->Tree) != 0) continue;
      active[kept] = active[i];
      firsts[kept] = firsts[i];
      seconds[kept] = seconds[i];
      ++kept;
    }
    live = kept;
  }
  return found;
}

// The lane of the first NUL among the `lanes` of a block of `bytes` (`zero`
// splatted), kWidth where there is none. The lanes past a line's NUL hold
// bytes that are not the line's and may never have been written; the lane is
// counted up from lane 0 to the lowest set bit of the NUL mask, with a bit
// set above the block's lanes so that a block without a NUL gives kWidth.
// Such a count depends on no bit above the one it stops at, and a memory
// checker that follows values bit by bit (valgrind's memcheck counts
// trailing zeros exactly) sees it as known; a test of the whole mask
// against zero would depend on every lane.
template <typename Lanes>
unsigned FirstNulLane(typename Lanes::Register bytes, typename Lanes::Register zero,
                      std::uint32_t lanes) {
  const std::uint64_t nul = std::uint64_t{Lanes::Bits(Lanes::Equal(bytes, zero)) & lanes} |
                            (std::uint64_t{1} << Lanes::kWidth);
  return static_cast<unsigned>(__builtin_ctzll(nul));
}

// The scan of kCount probes over a NUL-terminated line whose length is not
// known yet, measuring it in the same pass: the line is read in aligned
// blocks, from the one that holds its first byte. An aligned block never
// crosses a page, so the bytes read before the line and past its NUL cannot
// fault; the lanes that hold them are masked off. A block without the NUL
// ends before the line does, so its pairs' second bytes are loaded from one
// byte on, which reads at most the NUL; the block with the NUL shifts its own
// bytes down one lane instead, and its pairs end before the NUL. A pair that
// passes is checked byte by byte from the literal's first byte, which stops
// at the first byte that differs, the NUL at the latest (no literal holds a
// NUL). Where every wanted tree is found early, the later blocks are only
// searched for the NUL.
//
// Example, width 16, the line "Time of Death is 8." at an address 6 past a
// 16-byte boundary: the first block holds the line's bytes 0..9 in lanes
// 6..15 (lanes 0..5 masked off) and no NUL, so its second bytes come from
// one lane on; "f " of "Time of Death is " passes in lane 12, line position
// 6, where the literal begins at position 0 and is found. The second block
// holds bytes 10..18 and the NUL in lane 9, so the length is 16 + 9 - 6 = 19.
//
// Address sanitizer builds leave the loop's block reads unchecked
// (search/WholeBlockReads.h); the tests run it on lines at a page's end and
// with literals planted around them.
template <typename Lanes, std::size_t kCount>
VIZAD_READS_WHOLE_BLOCKS unsigned MeasureAndScanEntriesOf(const char* line,
                                                          const EntryProbe* probes, unsigned wanted,
                                                          std::size_t& length) {
  using Register = typename Lanes::Register;
  constexpr std::size_t kWidth = Lanes::kWidth;
  static_assert(kWidth <= 32, "a block's lanes are the bits of a 32-bit mask");
  Register firsts[kCount];
  Register seconds[kCount];
  for (std::size_t i = 0; i < kCount; ++i) {
    VIZAD_DCHECK(std::memchr(probes[i].Text, '\0', probes[i].Length) == nullptr);
    firsts[i] = Lanes::Splat(probes[i].First);
    seconds[i] = Lanes::Splat(probes[i].Second);
  }
  const Register loose = Lanes::Splat(kLooseBit);
  const Register zero = Lanes::Splat(0);
  const auto address = reinterpret_cast<std::uintptr_t>(line);
  const std::size_t skew = address % kWidth;        // lanes of the first block before the line
  const char* const blocks = line - skew;           // aligned: the first block
  std::uint32_t lanes = ~std::uint32_t{0} << skew;  // the lanes of line bytes, before the NUL's
  unsigned found = 0;
  std::size_t at = 0;  // the block read, from the first
  for (;; at += kWidth, lanes = ~std::uint32_t{0}) {
    const Register bytes = Lanes::LoadBlock(blocks + at);
    const unsigned nul = FirstNulLane<Lanes>(bytes, zero, lanes);
    const bool last = nul < kWidth;  // the block holds the line's end
    // Each lane's next byte, and the lanes whose pair lies in the line.
    const Register next = last ? Lanes::ShiftDownOne(bytes) : Lanes::LoadBlockPlusOne(blocks + at);
    std::uint32_t pairs = lanes;
    if (last) {
      pairs &= (std::uint32_t{1} << nul) - 1;  // the lanes before the NUL,
      pairs &= pairs >> 1;                     // whose next lane is before it too
    }
    const Register heads = Lanes::Or(bytes, loose);
    const Register tails = Lanes::Or(next, loose);
    Register hits[kCount];
    for (std::size_t i = 0; i < kCount; ++i) {
      hits[i] = Lanes::And(Lanes::Equal(heads, firsts[i]), Lanes::Equal(tails, seconds[i]));
    }
    Register any = hits[0];
    for (std::size_t i = 1; i < kCount; ++i) any = Lanes::Or(any, hits[i]);
    if ((Lanes::Bits(any) & pairs) != 0) {
      // Some pair passes: which literal occurs, if any.
      for (std::size_t i = 0; i < kCount; ++i) {
        if ((found & probes[i].Tree) != 0) continue;
        for (std::uint32_t bits = Lanes::Bits(hits[i]) & pairs; bits != 0; bits &= bits - 1) {
          const std::size_t pair = at + static_cast<unsigned>(__builtin_ctz(bits)) - skew;
          if (pair < probes[i].PairAt) continue;  // the literal would begin before the line
          if (EntryTextAt(line + (pair - probes[i].PairAt), probes[i])) {
            found |= probes[i].Tree;
            break;
          }
        }
      }
    }
    if (last) {
      length = at + nul - skew;
      return found;
    }
    if ((found & wanted) == wanted) break;
  }
  // Every wanted tree is found before the NUL's block: the rest of the line
  // is only measured, a block at a time.
  for (at += kWidth;; at += kWidth) {
    const unsigned nul = FirstNulLane<Lanes>(Lanes::LoadBlock(blocks + at), zero, ~std::uint32_t{0});
    if (nul < kWidth) {
      length = at + nul - skew;
      return found;
    }
  }
}

// Calls `scan` with the count of probes (1 to kMaxMeasuredProbes, the fixed
// counts) as a std::integral_constant, so that each count gets its own loop.
template <typename Scan>
unsigned WithFixedCount(std::size_t count, Scan&& scan) {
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

// MeasureAndScanEntriesOf for 1 to kMaxMeasuredProbes probes.
template <typename Lanes>
unsigned MeasureAndScanEntries(const char* line, const EntryProbe* probes, std::size_t count,
                               unsigned wanted, std::size_t& length) {
  return WithFixedCount(count, [&](auto fixed) {
    return MeasureAndScanEntriesOf<Lanes, decltype(fixed)::value>(line, probes, wanted, length);
  });
}

// The fixed-count scans for the few probes that small trees give, else the
// loop.
template <typename Lanes>
unsigned ScanEntries(const char* line, std::size_t length, const EntryProbe* probes,
                     std::size_t count, unsigned wanted) {
  if (count == 0 || count > kMaxMeasuredProbes) {
    return ScanEntriesOfAny<Lanes>(line, length, probes, count, wanted);
  }
  return WithFixedCount(count, [&](auto fixed) {
    return ScanEntriesOf<Lanes, decltype(fixed)::value>(line, length, probes, wanted);
  });
}

}  // namespace
}  // namespace vizad
