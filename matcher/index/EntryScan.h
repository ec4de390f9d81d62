// The vector loop of the entry prefilter (EntryPrefilter.h), written once for
// any block width: one pass over a line that tells which of a few literals
// occur in it, ASCII letters folded.
//
// Each literal is probed by two adjacent bytes of it, its rarest pair. A
// block of pair positions is loaded twice (at q and at q + 1) for all the
// literals together, and each literal's two bytes are tested in every lane;
// only where both match is the whole literal compared, from q - PairAt on.
//
// Example, width 16, literals "This makes " (probed by "ak", at 6) and
// "Time of Death is " (probed by "f ", at 6) in "Time to rest, Death"
// (19 bytes, pair positions 0..17): the blocks are 0..15 and, moved back to
// end at the last pair, 2..17 with 2..15 masked off. No lane holds "ak";
// "f " is nowhere either: neither literal occurs, and neither tree is walked.
//
// Every load lies inside the line: the last block is moved back, as in the
// case-folding search (search/VectorSearch.h), so the loop reads no byte past
// the line's end. Each width lives in a file of its own, compiled for that
// width's instructions (EntryScanSse2.cpp, EntryScanAvx2.cpp); the template
// calls nothing outside itself, so no code built for a wider CPU can stand in
// for code that every CPU runs. Tested against the plain walk by
// tests/matcher/EntryPrefilterTest.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "matcher/Check.h"
#include "matcher/Fold.h"
#include "matcher/search/VectorSearch.h"

namespace vizad {

// At most this many literals are probed in one pass (both trees of a line).
inline constexpr std::size_t kMaxEntryProbes = 16;

// One literal as the scan looks for it.
struct EntryProbe {
  const char* Text;      // the literal folded by kFold (borrowed from the prefilter's plan)
  std::uint32_t Length;  // byte count of Text, at least 2
  std::uint32_t PairAt;  // the probed bytes are Text[PairAt] and Text[PairAt + 1]
  ByteTest First;        // the test of Text[PairAt]
  ByteTest Second;       // the test of Text[PairAt + 1]
  unsigned Tree;         // the bit of the tree an occurrence answers for
};

// The bits of `wanted` whose trees have a probe among `probes[0, count)` that
// occurs in the `length` bytes at `line`; stops once all of `wanted` are
// found. count <= kMaxEntryProbes; each called only when the CPU runs its
// instructions.
// length > 16 (SSE2).
unsigned ScanEntriesSse2(const char* line, std::size_t length, const EntryProbe* probes,
                         std::size_t count, unsigned wanted);
// length > 32 (AVX2).
unsigned ScanEntriesAvx2(const char* line, std::size_t length, const EntryProbe* probes,
                         std::size_t count, unsigned wanted);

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

template <typename Lanes>
unsigned ScanEntries(const char* line, std::size_t length, const EntryProbe* probes,
                     std::size_t count, unsigned wanted) {
  using Register = typename Lanes::Register;
  constexpr std::size_t kWidth = Lanes::kWidth;
  VIZAD_DCHECK(length > kWidth);
  VIZAD_DCHECK(count <= kMaxEntryProbes);
  // The four byte tests of each probe, splatted once for the whole line.
  Register tests[kMaxEntryProbes][4];
  for (std::size_t i = 0; i < count; ++i) {
    tests[i][0] = Lanes::Splat(probes[i].First.Mask);
    tests[i][1] = Lanes::Splat(probes[i].First.Value);
    tests[i][2] = Lanes::Splat(probes[i].Second.Mask);
    tests[i][3] = Lanes::Splat(probes[i].Second.Value);
  }
  const std::size_t pairs = length - 1;  // pair positions 0 .. length - 2
  unsigned found = 0;
  for (std::size_t next = 0;;) {
    const std::size_t base = next + kWidth <= pairs ? next : pairs - kWidth;
    const Register firsts = Lanes::Load(line + base);
    const Register seconds = Lanes::Load(line + base + 1);
    // Lanes below `next` are pairs an earlier block tried.
    const std::uint32_t fresh = ~std::uint32_t{0} << (next - base);
    for (std::size_t i = 0; i < count; ++i) {
      const EntryProbe& probe = probes[i];
      if ((found & probe.Tree) != 0) continue;
      std::uint32_t bits =
          Lanes::Bits(Lanes::And(Lanes::Test(firsts, tests[i][0], tests[i][1]),
                                 Lanes::Test(seconds, tests[i][2], tests[i][3]))) &
          fresh;
      for (; bits != 0; bits &= bits - 1) {
        const std::size_t pair = base + static_cast<unsigned>(__builtin_ctz(bits));
        if (pair < probe.PairAt) continue;  // the literal would begin before the line
        const std::size_t start = pair - probe.PairAt;
        if (start + probe.Length > length) break;  // it runs past the end, as do later ones
        if (EntryTextAt(line + start, probe)) {
          found |= probe.Tree;
          break;
        }
      }
    }
    if ((found & wanted) == wanted) return found;
    next = base + kWidth;
    if (next >= pairs) return found;
  }
}

}  // namespace
}  // namespace vizad
