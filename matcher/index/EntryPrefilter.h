// The entry prefilter: one pass over a line that tells, for the two trees the
// line is walked through, whether any literal by which a walk can enter the
// tree occurs in it. A tree none of whose entry literals occurs can hand no
// candidate to the check, so FeedLine skips its walk (EntryPrefilter.cpp
// explains which literals those are). Tested against the plain walk by
// tests/matcher/EntryPrefilterTest.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "matcher/Check.h"
#include "matcher/Fold.h"
#include "matcher/Forest.h"
#include "matcher/literal/PairScan.h"
#include "matcher/literal/PairScanBuild.h"

namespace vizad {

// The prefilter's answer for one line.
struct EntryVerdict {
  std::size_t Length;  // the line's byte count, for the walks
  unsigned MayMatch;   // the trees (EntryPrefilter::kFirstTree, kZeroTree) that may hold a
                       // candidate, for the forest of the generation checked
};

class EntryPrefilter {
 public:
  // Each tree gives at most this many entry literals; a tree with more is
  // always walked (the pass's cost grows with every literal it probes).
  static constexpr std::size_t kMaxPerTree = kMaxPairProbes / 2;

  // The two trees of a line, as bits of a mask.
  static constexpr unsigned kFirstTree = 1;  // the tree of the line's first byte
  static constexpr unsigned kZeroTree = 2;   // the tree of slot 0

  // A plan whose probes spare a walk on fewer than 1 in kIdleRatio of the
  // lines it is judged on stops probing until its trees change: the scan
  // would cost more than the walks it spares.
  static constexpr std::uint32_t kIdleRatio = 16;
  // The learning windows of lines a plan is judged on each time it is
  // gathered: kJudgedWindows * window lines, of which fewer than 1 in
  // kIdleRatio spared idle it.
  static constexpr std::uint32_t kJudgedWindows = 4;

  // A prefilter that learns over the planner's learning window: the first
  // `window` lines checked are sampled for how often each pair of bytes
  // occurs in them, and each literal is then probed by the pair seen least
  // (only which pair is probed depends on it, never an answer); a plan is
  // judged over its first kJudgedWindows windows of lines.
  explicit EntryPrefilter(std::uint32_t window);

  // The answer for `line` with the trees `roots` at `generation`, for the
  // trees of `filtered` (kFirstTree: roots[first], kZeroTree: roots[0]); a
  // tree outside it is answered "may match". The literals of a pair of trees
  // are gathered again only when the generation or `filtered` has changed
  // since they were. Reads the trees only during the call; the verdict
  // refers to nothing of them. Inline: FeedLine calls it for every line.
  EntryVerdict Check(const std::array<PatternNode*, 256>& roots, unsigned first, unsigned filtered,
                     const char* line, std::uint64_t generation) {
    VIZAD_DCHECK(first != 0 && first < 256);
    VIZAD_DCHECK(filtered != 0 && (filtered & ~(kFirstTree | kZeroTree)) == 0);
    if (sampled_ < sampleLines_) Sample(line, std::strlen(line));
    // The plan is found by the line's first byte as it is, not by its slot:
    // the slot is a fold away, and the scan's setup waits on the plan.
    const unsigned char lead = static_cast<unsigned char>(line[0]);
    VIZAD_DCHECK(SlotOfFirstByte(lead) == first);
    Plan* const held = byLead_[lead];
    Plan& plan = held != nullptr ? *held : MakePlan(first);
    if (plan.Generation != generation || plan.Filtered != filtered) {
      Gather(plan, roots[first], roots[0], filtered, generation);
    }
    if (plan.Probed == 0 || plan.Idle) {
      return EntryVerdict{std::strlen(line), plan.Open | plan.Probed | Begun(plan, line)};
    }
    std::size_t length = 0;
    unsigned found =
        ScanPairs(width_, line, plan.Probes.data(), plan.ProbeCount, plan.Probed, length);
    // After the scan: the branch on the plan's prefixes differs between the
    // lines of slots with and without them, and is better resolved once
    // the scan's work is under way than before it.
    found |= Begun(plan, line);
    if (plan.Judged < judgeLines_) Judge(plan, found);
    return EntryVerdict{length, plan.Open | found};
  }

 private:
  // An entry literal that must begin the line, with the one-byte literals
  // above it: compared there instead of probed.
  struct Prefix {
    const char* Text;      // folded (borrowed from the plan's Texts)
    std::uint32_t Length;  // byte count of Text, at least 2
  };

  // The literals to probe for the lines of one first slot, and for slot 0.
  struct Plan {
    std::uint64_t Generation = ~std::uint64_t{0};  // forest generation gathered for; ~0: never
    unsigned Filtered = 0;                         // the tree bits gathered for
    unsigned Open = 0;           // tree bits always walked: not filtered, or a path reaches a
                                 // candidate without a literal
    unsigned Probed = 0;         // tree bits answered by the probes
    unsigned Anchored = 0;       // tree bits answered by the prefixes (kFirstTree at most)
    std::uint32_t Judged = 0;    // lines probed since gathered, up to judgeLines_
    std::uint32_t Spared = 0;    // of those, the lines on which a probed tree was skipped
    bool Idle = false;           // probing stopped: the probed trees are walked
    std::size_t ProbeCount = 0;  // probes in use, from Probes[0]
    // The probes, held in the plan itself so that the scan's setup reads
    // them one load from the plan; Text points into Texts.
    std::array<PairProbe, kMaxPairProbes> Probes{};
    std::size_t PrefixCount = 0;                 // prefixes in use, from Prefixes[0]
    std::array<Prefix, kMaxPerTree> Prefixes{};  // the first tree's, if Anchored
    std::string Texts;  // every probe's folded text, one after the other, then the prefixes'
  };

  // The tree bits the plan's prefixes answer for `line`.
  static unsigned Begun(const Plan& plan, const char* line) {
    return plan.Anchored != 0 && BeginsWithPrefix(plan, line) ? plan.Anchored : 0;
  }
  // Whether the line begins with one of the plan's prefixes. Each
  // comparison stops at the first byte that differs, the line's NUL at the
  // latest: no prefix holds one. Only the line's bytes are folded, the
  // prefixes are already: EqualNoCase (Fold.h) would fold both, a second
  // table load a byte on the path every line takes.
  static bool BeginsWithPrefix(const Plan& plan, const char* line) {
    for (std::size_t p = 0; p < plan.PrefixCount; ++p) {
      const Prefix& prefix = plan.Prefixes[p];
      std::uint32_t i = 0;
      while (i < prefix.Length && kFold[static_cast<unsigned char>(line[i])] ==
                                      static_cast<unsigned char>(prefix.Text[i])) {
        ++i;
      }
      if (i == prefix.Length) return true;
    }
    return false;
  }

  // Gathers `plan` again from the trees `first` (kFirstTree) and `zero`
  // (kZeroTree), each only if `filtered` holds its bit.
  void Gather(Plan& plan, const PatternNode* first, const PatternNode* zero, unsigned filtered,
              std::uint64_t generation) const;
  // Makes the plan of slot `first` and files it under each byte of that
  // slot. Out of line: only a slot's first line calls it.
  [[gnu::noinline]] Plan& MakePlan(unsigned first);
  // Counts the pairs of one sampled line; once sampleLines_ are, makes
  // every plan choose its pairs again. Out of line: only the first lines
  // call it.
  [[gnu::noinline]] void Sample(const char* line, std::size_t length);
  // Counts one probed line of `plan` whose probes found the trees `found`;
  // at the last line judged, idles the plan if it spared too few walks.
  void Judge(Plan& plan, unsigned found) const {
    if ((plan.Probed & ~found) != 0) ++plan.Spared;
    if (++plan.Judged == judgeLines_) plan.Idle = plan.Spared * kIdleRatio < judgeLines_;
  }

  int width_;                  // VectorSearchWidth(), read once
  std::uint32_t sampleLines_;  // lines sampled for the pairs' counts: the learning window
  std::uint32_t judgeLines_;   // lines a plan is judged on
  std::uint32_t sampled_ = 0;  // lines sampled so far, up to sampleLines_
  PairCounts seen_;            // the pairs of the lines sampled so far
  // By the line's first slot, made at its first line; plans_[0] unused.
  std::array<std::unique_ptr<Plan>, 256> plans_;
  // By the line's first byte, its slot's plan (in plans_): both cases of a
  // letter share one, so that the plans in use stay as few as the slots.
  // Null until the slot's plan is made.
  std::array<Plan*, 256> byLead_{};
};

}  // namespace vizad
