// The entry prefilter: which literals a walk must find to enter a tree (the
// first literals of two bytes or more reached from the roots through
// captures and one-byte literals alone), gathered into plans of probes for
// the pair scan (literal/PairScan.h), and the pair sample that picks each
// probe's pair. The rule and its worked example: docs/design/entry-prefilter.md.
// Tested by tests/matcher/EntryPrefilterTest.cpp.
#include "matcher/index/EntryPrefilter.h"

#include <algorithm>
#include <cstring>

#include "matcher/Check.h"
#include "matcher/Fold.h"
#include "matcher/literal/FindNoCase.h"
#include "matcher/literal/PairScanBuild.h"

namespace vizad {
namespace {

// Captures and one-byte literals in a row followed below a root before a
// tree is given up as open.
constexpr std::size_t kMaxPassedRun = 8;

// The entry literals of one tree, folded, each once.
struct Entries {
  std::vector<std::string> Floating;  // may occur anywhere in the line
  // Each must begin the line: a root literal of the first tree with the
  // one-byte literals above it, the start of every pattern below it.
  std::vector<std::string> Prefixes;
  std::size_t Size() const { return Floating.size() + Prefixes.size(); }
};

// The text the line's first bytes must hold at a node of the first tree
// reached from its roots through literals alone: the pattern's first run
// begins the line, or its check refuses it. A node below a capture is
// floating.
struct Anchor {
  bool Anchored;       // the node is reached through literals alone
  std::string Before;  // those literals' folded texts, joined
};

// Adds the folded entry literals of the tree list headed by `head` to
// `entries`; false when the tree is open (always walked). `passed` counts
// the captures and one-byte literals followed to reach `head`; `anchor`
// tells whether what `head`'s nodes find must begin the line.
bool CollectEntries(const PatternNode* head, std::size_t passed, const Anchor& anchor,
                    Entries& entries) {
  for (const PatternNode* node = head; node != nullptr; node = node->NextSibling) {
    if (node->Type == NodeType::Literal && node->Length < 2) {
      // No pair to probe. A walk that finds it hands nothing to the check
      // unless it ends a pattern, and goes on to its children: their entry
      // literals stand in for it.
      if (node->FirstChild == nullptr || node->Events != nullptr) return false;
      if (passed == kMaxPassedRun) return false;
      Anchor below{anchor.Anchored, anchor.Before};
      if (below.Anchored) {
        below.Before.append(node->Text, node->Length);
        FoldInto(below.Before.data(), below.Before.data(), below.Before.size());
      }
      if (!CollectEntries(node->FirstChild, passed + 1, below, entries)) return false;
      continue;
    }
    if (node->Type == NodeType::Literal) {
      std::string folded = anchor.Anchored ? anchor.Before : std::string();
      folded.append(node->Text, node->Length);
      FoldInto(folded.data(), folded.data(), folded.size());
      std::vector<std::string>& texts = anchor.Anchored ? entries.Prefixes : entries.Floating;
      if (std::find(texts.begin(), texts.end(), folded) == texts.end()) {
        texts.push_back(std::move(folded));
      }
      if (entries.Size() > EntryPrefilter::kMaxPerTree) return false;
      continue;
    }
    // The walk hands a capture without children, or with events, to the
    // check whatever the line holds.
    if (node->FirstChild == nullptr || node->Events != nullptr) return false;
    if (passed == kMaxPassedRun) return false;
    if (!CollectEntries(node->FirstChild, passed + 1, Anchor{false, {}}, entries)) return false;
  }
  return true;
}

}  // namespace

EntryPrefilter::EntryPrefilter(std::uint32_t window)
    : width_(VectorSearchWidth()),
      sampleLines_(window),
      judgeLines_(kJudgedWindows * window),
      seen_{} {
  VIZAD_DCHECK(window > 0);
}

EntryPrefilter::Plan& EntryPrefilter::MakePlan(unsigned first) {
  VIZAD_DCHECK(plans_[first] == nullptr);  // made once, and then filed under each of its bytes
  plans_[first].reset(new Plan());
  for (unsigned byte = 0; byte < 256; ++byte) {
    if (SlotOfFirstByte(static_cast<unsigned char>(byte)) == first)
      byLead_[byte] = plans_[first].get();
  }
  return *plans_[first];
}

void EntryPrefilter::Sample(const char* line, std::size_t length) {
  CountPairs(seen_, line, length);
  if (++sampled_ < sampleLines_) return;
  // The sample is complete: every plan chooses its pairs again by it.
  for (const std::unique_ptr<Plan>& plan : plans_) {
    if (plan != nullptr) plan->Generation = ~std::uint64_t{0};
  }
}

void EntryPrefilter::Gather(Plan& plan, const PatternNode* first, const PatternNode* zero,
                            unsigned filtered, std::uint64_t generation) const {
  // Marked fresh only at the end: an allocation that throws on the way
  // leaves the plan to be gathered again at the next line.
  plan.Generation = ~std::uint64_t{0};
  plan.Open = kFirstTree | kZeroTree;
  plan.Probed = 0;
  plan.Anchored = 0;
  plan.Texts.clear();
  plan.ProbeCount = 0;
  plan.PrefixCount = 0;
  std::vector<std::string> prefixes;
  const struct {
    const PatternNode* head;
    unsigned bit;
  } trees[] = {{first, kFirstTree}, {zero, kZeroTree}};
  for (const auto& tree : trees) {
    if ((filtered & tree.bit) == 0) continue;  // walked whatever the line holds
    if (tree.head == nullptr) {                // no tree: nothing to walk
      plan.Open &= ~tree.bit;
      continue;
    }
    Entries entries;
    // Only the first tree's roots begin the line: slot 0's are captures.
    if (!CollectEntries(tree.head, 0, Anchor{tree.bit == kFirstTree, {}}, entries)) continue;
    VIZAD_DCHECK(entries.Size() != 0);  // a tree has a root, and each root leads to a literal
    plan.Open &= ~tree.bit;
    if (!entries.Prefixes.empty()) plan.Anchored |= tree.bit;
    if (!entries.Floating.empty()) plan.Probed |= tree.bit;
    for (std::string& prefix : entries.Prefixes) prefixes.push_back(std::move(prefix));
    for (const std::string& text : entries.Floating) {
      const std::uint32_t pairAt = RarestPair(text, seen_, sampled_ >= sampleLines_);
      // Text is pointed at plan.Texts below, once that is final.
      VIZAD_DCHECK(plan.ProbeCount < kMaxPairProbes);
      plan.Probes[plan.ProbeCount++] =
          PairProbeFor(text.data(), static_cast<std::uint32_t>(text.size()), pairAt, tree.bit);
      plan.Texts += text;
    }
  }
  VIZAD_DCHECK(prefixes.size() <= kMaxPerTree);  // the first tree's alone
  for (const std::string& prefix : prefixes) plan.Texts += prefix;
  // The texts are final now: point each probe and prefix at its own.
  std::size_t at = 0;
  for (std::size_t i = 0; i < plan.ProbeCount; ++i) {
    plan.Probes[i].Text = plan.Texts.data() + at;
    at += plan.Probes[i].Length;
  }
  for (const std::string& prefix : prefixes) {
    plan.Prefixes[plan.PrefixCount++] =
        Prefix{plan.Texts.data() + at, static_cast<std::uint32_t>(prefix.size())};
    at += prefix.size();
  }
  plan.Judged = 0;
  plan.Spared = 0;
  plan.Idle = false;
  plan.Filtered = filtered;
  plan.Generation = generation;
}

}  // namespace vizad
