// The entry prefilter: which literals a walk must find to enter a tree, and
// the one pass over a line that looks for all of them (EntryScan.h).
//
// The walk (Walk.cpp) passes a capture without consuming anything and
// searches a literal from the place its level began, so every candidate lies
// below a literal found somewhere in the line. A one-byte literal has no pair
// of bytes to probe, and one that ends no pattern hands the check nothing
// itself; so the first literal of two bytes or more on a candidate's path,
// reached from the roots through captures and one-byte literals only, must
// occur in the line. Those are the tree's entry literals:
//
//   "#*#This makes #1# Death#*#"      slot 0: capture "*" -> "This makes "
//   "#*#Your Anti-Camp flag ...#*#"           capture "*" -> "Your Anti-Camp ..."
//   "#who# tells you, '#what#'"               capture "who" -> " " -> "tells you, '"
//   "#who# says, '#what#'"                    capture "who" -> " " -> "says, '"
//   "Time of Death is #2#."           slot T: "Time of Death is "
//
//   line 'Bob says hello to the raid'  (first slot B: no tree)
//     slot 0: neither "This makes " nor "Your Anti-Camp ..." occurs -> skipped
//   line 'Time to go, says Bob'
//     slot T: "Time of Death is " does not occur                    -> skipped
//     slot 0: neither of its literals occurs                        -> skipped
//
// A tree in which a path reaches a candidate through captures and one-byte
// literals alone ("#a#" with an event, a capture without children, "#a#!")
// is always walked, as is one with more than kMaxPerTree entry literals.
// (Trees whose patterns share only a blank or a letter after their first
// capture or byte are common; probing below that byte keeps them filtered.)
//
// Both trees of a line are answered by one pass. The answer for slot 0 is
// computed before the first tree's callbacks run; FeedLine uses it only if
// the forest's generation is still the one it was computed for. Tested by
// tests/matcher/EntryPrefilterTest.cpp.
#include "matcher/index/EntryPrefilter.h"

#include <algorithm>
#include <cstring>

#include "matcher/Check.h"
#include "matcher/Fold.h"
#include "matcher/search/FindNoCase.h"

namespace vizad {
namespace {

// Captures and one-byte literals in a row followed below a root before a
// tree is given up as open.
constexpr std::size_t kMaxPassedRun = 8;

// How common a folded byte is in English chat text, roughly: letters by their
// share of English prose in tenths of a percent, the blank above them all.
// Only which pair of a literal is probed depends on it, never a result.
constexpr std::array<unsigned char, 256> kCommonness = [] {
  std::array<unsigned char, 256> table{};
  for (unsigned b = 0; b < 256; ++b) table[b] = b < 128 ? 3 : 1;
  for (unsigned b = '0'; b <= '9'; ++b) table[b] = 5;
  table[' '] = 180;
  table['.'] = 10;
  table[','] = 10;
  const char* const letters = "ETAOINSHRDLCUMWFGYPBVKJXQZ";
  const unsigned char shares[] = {127, 91, 82, 75, 70, 67, 63, 61, 60, 43, 40, 28, 28,
                                  24,  24, 22, 20, 20, 19, 15, 10, 8,  2,  2,  1,  1};
  for (unsigned i = 0; i < 26; ++i) table[static_cast<unsigned char>(letters[i])] = shares[i];
  return table;
}();

// The offset of the pair of `folded` least likely to occur in text: the one
// seen least often in the sampled lines (`seen`, when `learned`: the sample
// is complete), then the one of the rarest bytes; the first of equally rare
// ones. `folded` has at least 2 bytes.
std::uint32_t RarestPair(const std::string& folded, const EntryPrefilter::PairCounts& seen,
                         bool learned) {
  std::uint32_t best = 0;
  std::uint64_t bestScore = ~std::uint64_t{0};
  for (std::uint32_t i = 0; i + 1 < folded.size(); ++i) {
    const auto first = static_cast<unsigned char>(folded[i]);
    const auto second = static_cast<unsigned char>(folded[i + 1]);
    const std::uint64_t score =
        (learned ? std::uint64_t{seen[EntryPrefilter::PairSlot(first, second)]} << 32 : 0) |
        (std::uint64_t{kCommonness[first]} * kCommonness[second]);
    if (score < bestScore) {
      best = i;
      bestScore = score;
    }
  }
  return best;
}

// Adds the folded entry literals of the tree list headed by `head` to
// `texts`, each once; false when the tree is open (always walked). `passed`
// counts the captures and one-byte literals followed to reach `head`.
bool CollectEntries(const PatternNode* head, std::size_t passed, std::vector<std::string>& texts) {
  for (const PatternNode* node = head; node != nullptr; node = node->NextSibling) {
    if (node->Type == NodeType::Literal && node->Length < 2) {
      // No pair to probe. A walk that finds it hands nothing to the check
      // unless it ends a pattern, and goes on to its children: their entry
      // literals stand in for it.
      if (node->FirstChild == nullptr || node->Events != nullptr) return false;
      if (passed == kMaxPassedRun) return false;
      if (!CollectEntries(node->FirstChild, passed + 1, texts)) return false;
      continue;
    }
    if (node->Type == NodeType::Literal) {
      std::string folded(node->Text, node->Length);
      FoldInto(folded.data(), folded.data(), folded.size());
      if (std::find(texts.begin(), texts.end(), folded) == texts.end()) {
        texts.push_back(std::move(folded));
      }
      if (texts.size() > EntryPrefilter::kMaxPerTree) return false;
      continue;
    }
    // The walk hands a capture without children, or with events, to the
    // check whatever the line holds.
    if (node->FirstChild == nullptr || node->Events != nullptr) return false;
    if (passed == kMaxPassedRun) return false;
    if (!CollectEntries(node->FirstChild, passed + 1, texts)) return false;
  }
  return true;
}

}  // namespace

unsigned ScanEntriesScalar(const char* line, std::size_t length, const EntryProbe* probes,
                           std::size_t count, unsigned wanted) {
  unsigned found = 0;
  for (std::size_t i = 0; i < count && (found & wanted) != wanted; ++i) {
    const EntryProbe& probe = probes[i];
    if ((found & probe.Tree) == 0 &&
        FindNoCaseScalarIn(line, length, probe.Text, probe.Length) != nullptr) {
      found |= probe.Tree;
    }
  }
  return found;
}

EntryPrefilter::EntryPrefilter() : width_(VectorSearchWidth()), seen_{} {}

void EntryPrefilter::Sample(const char* line, std::size_t length) {
  for (std::size_t i = 0; i + 1 < length; ++i) {
    std::uint8_t& count = seen_[PairSlot(static_cast<unsigned char>(line[i]),
                                         static_cast<unsigned char>(line[i + 1]))];
    if (count < 0xFF) ++count;
  }
  if (++sampled_ < kSampleLines) return;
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
  plan.Texts.clear();
  plan.Probes.clear();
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
    std::vector<std::string> texts;
    if (!CollectEntries(tree.head, 0, texts)) continue;
    VIZAD_DCHECK(!texts.empty());  // a tree has a root, and each root leads to a literal
    plan.Open &= ~tree.bit;
    plan.Probed |= tree.bit;
    for (const std::string& text : texts) {
      const std::uint32_t pairAt = RarestPair(text, seen_, sampled_ >= kSampleLines);
      // Text is pointed at plan.Texts below, once that is final.
      plan.Probes.push_back(EntryProbeFor(text.data(), static_cast<std::uint32_t>(text.size()),
                                          pairAt, tree.bit));
      plan.Texts += text;
    }
  }
  VIZAD_DCHECK(plan.Probes.size() <= kMaxEntryProbes);
  // The texts are final now: point each probe at its own.
  std::size_t at = 0;
  for (EntryProbe& probe : plan.Probes) {
    probe.Text = plan.Texts.data() + at;
    at += probe.Length;
  }
  plan.Judged = 0;
  plan.Spared = 0;
  plan.Idle = false;
  plan.Filtered = filtered;
  plan.Generation = generation;
}

}  // namespace vizad
