// FragmentScan: filing keys under their fragments, the choice of tables, the
// tables, and the confirmation of a key at the place a fragment puts it.
// Tested by tests/matcher/FragmentScanTest.cpp.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "matcher/Check.h"
#include "matcher/Fold.h"
#include "matcher/literal/FragmentScan.h"
#include "matcher/literal/HolderCounts.h"

namespace vizad {
namespace {

// A window may hold fragments that cost at most this many confirmations
// when met. The keys filed under a fragment that more than this many share
// are split by a second key, and such a fragment costs what its split does.
constexpr std::uint32_t kShared = 8;
// The work of the fragment matches of one key a byte of a line, in probes:
// filed under S fragments of a window and probed every S bytes, a key meets
// about as many matches whatever S, one for each time the text holds one of
// its fragments: kMatchProbes a match, times how often a byte of text meets
// a 4-byte or an 8-byte fragment of a key (rates measured on the bench's
// corpora: docs/benchmarks.md, "The fast path").
constexpr double kMatchProbes = FragmentScan::kMatchProbes;
constexpr double kNarrowMatches = kMatchProbes * 3.4e-4;
constexpr double kWideMatches = kMatchProbes * 2.3e-6;
// The work of an anchored key left in its anchored table although many
// others share its fragment there, in probes a byte: the lines whose edge
// holds that fragment confirm them all. Not measured: set so that a handful
// of such keys never bring in a table of their own (a stride-1 table costs
// 1), and hundreds always move.
constexpr double kStayAnchored = 0.05;

// The four bytes at `p` as one word: a plain load, for a text folded
// already (the keys' texts).
std::uint32_t Word(const char* p) {
  std::uint32_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// One key holding a fragment that more than kShared keys share, for the
// choice of the second key that splits them.
struct SharedHolder {
  const char* Text;        // the key's folded text (the scan's texts_; not owned)
  std::uint32_t Length;    // its bytes
  std::uint32_t Fragment;  // offset of the shared fragment in it
};
// Where a split group's second key lies, and what a met fragment then costs.
struct SecondKey {
  std::int32_t Offset = 0;  // of the second key from the fragment's start
  double Cost = 0;          // the group's lookup and the confirmations a line that holds one
                            // of the keys there meets, on average over the keys
};
// A second key looks no farther than this from its fragment.
constexpr std::int32_t kSecondKeyReach = 16;
// The second key of many keys is chosen on this many of them, evenly spread.
constexpr std::size_t kSecondKeySample = 32;

// The offset from the shared fragment (of `width` bytes) whose 4 bytes tell
// the keys `holders` apart best: the least expected confirmations when a
// line holds one of the keys there, which are its group (the keys with the
// same 4 bytes there) and the keys too short to hold bytes at that offset.
// `holders` may be a sample of `total` keys: how often two keys have the
// same 4 bytes there, and how many are too short, are taken from it.
// Example: the holders `'!HEAL 101'`, `'!HEAL 102'`, `'!HEAL 1103'` of
// `'!HEAL 1` (at 0) are told apart by the 4 bytes at offset 6 (` 101`,
// ` 102`, ` 110`), one key a group; those at 4 and 5 are not.
SecondKey BestSecondKey(const std::vector<SharedHolder>& holders, std::uint32_t width,
                        std::size_t total) {
  VIZAD_DCHECK(!holders.empty() && total >= holders.size());
  const auto sampled = static_cast<double>(holders.size());
  const double scale = static_cast<double>(total) / sampled;
  std::int32_t lowest = 0, highest = 0;  // the offsets some key reaches
  for (const SharedHolder& holder : holders) {
    lowest = std::min(lowest, -static_cast<std::int32_t>(holder.Fragment));
    highest = std::max(highest, static_cast<std::int32_t>(holder.Length - holder.Fragment) -
                                    static_cast<std::int32_t>(FragmentScan::kFragment));
  }
  SecondKey best{0, static_cast<double>(total)};  // no split: every key confirmed
  const double fewest = 2;                        // every key alone: no offset does better
  std::vector<std::uint32_t> words;
  // Nearest the fragment first, after it then before it (bytes inside the
  // fragment are the same for every holder), up to an offset that leaves
  // every key alone.
  const auto after = static_cast<std::int32_t>(width - FragmentScan::kFragment);
  for (std::int32_t step = 1; step <= kSecondKeyReach && best.Cost > fewest; ++step) {
    for (const std::int32_t offset : {after + step, -step}) {
      if (offset < lowest || offset > highest || best.Cost <= fewest) continue;
      words.clear();
      double short_ = 0;
      for (const SharedHolder& holder : holders) {
        const std::int64_t at = std::int64_t{holder.Fragment} + offset;
        if (at < 0 || at + static_cast<std::int64_t>(FragmentScan::kFragment) > holder.Length) {
          ++short_;
        } else {
          words.push_back(Word(holder.Text + at));
        }
      }
      std::sort(words.begin(), words.end());
      double squares = 0;
      for (std::size_t i = 0; i < words.size();) {
        std::size_t j = i;
        while (j < words.size() && words[j] == words[i]) ++j;
        squares += static_cast<double>(j - i) * static_cast<double>(j - i);
        i = j;
      }
      // A line holding one of the keys there meets its group: itself, and
      // each other key whose second key equals its own, as often as two of
      // the sample's do.
      const auto covered = static_cast<double>(words.size());
      const double equalPairs = covered > 1 ? (squares - covered) / (covered * (covered - 1)) : 0;
      const double cost = 1 +
                          covered / sampled * (1 + (static_cast<double>(total) - 1) * equalPairs) +
                          scale * short_;
      if (cost < best.Cost) best = SecondKey{offset, cost};
    }
  }
  return best;
}

// Whether the `width` bytes at `p` hold a blank inside them (not at either
// end): a fragment across a word boundary.
bool SpansBlank(const char* p, std::size_t width) {
  for (std::size_t i = 1; i + 1 < width; ++i) {
    if (p[i] == ' ') return true;
  }
  return false;
}

// The holders of one anchored fragment: its value with the number of its place.
std::uint64_t AnchoredName(std::uint64_t value, std::size_t place) {
  return value * kHashFactor ^ std::uint64_t{place + 1} << 56;
}

// The best window of `width` consecutive fragment starts: the least sum of
// `scores`, the first of equal ones; and the most that one of its
// fragments costs when met, by `holders` (confirmations).
struct Window {
  std::uint32_t Start = 0;     // first fragment start
  std::uint32_t MostHeld = 0;  // the cost of its costliest fragment
};
Window BestWindow(const std::vector<std::uint32_t>& holders,
                  const std::vector<std::uint32_t>& scores, std::uint32_t width) {
  VIZAD_DCHECK(width >= 1 && width <= scores.size());
  std::uint64_t sum = 0;
  for (std::uint32_t j = 0; j < width; ++j) sum += scores[j];
  std::uint64_t bestSum = sum;
  Window best;
  for (std::uint32_t w = 1; w + width <= scores.size(); ++w) {
    sum += scores[w + width - 1];
    sum -= scores[w - 1];
    if (sum < bestSum) best.Start = w, bestSum = sum;
  }
  for (std::uint32_t j = 0; j < width; ++j) {
    best.MostHeld = std::max(best.MostHeld, holders[best.Start + j]);
  }
  return best;
}

}  // namespace

std::uint32_t FragmentScan::AddKey(const char* text, std::size_t length, KeyAnchor anchor) {
  VIZAD_DCHECK(!finished_);
  VIZAD_DCHECK(length >= kFragment);
  std::string folded(text, length);
  for (char& c : folded) c = static_cast<char>(Fold(c));
  folded += static_cast<char>(anchor);  // the same text with another anchor is another key
  const auto [earlier, added] =
      numbers_.try_emplace(folded, static_cast<std::uint32_t>(keys_.size()));
  if (!added) return earlier->second;
  folded.pop_back();
  keys_.push_back(
      Key{static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(length), anchor});
  texts_ += folded;
  return static_cast<std::uint32_t>(keys_.size() - 1);
}

FragmentScan::Filed FragmentScan::MakeFiled(std::uint32_t number, const Key& key, const char* text,
                                            std::uint32_t fragment, std::uint32_t width) {
  // The check window: at the key's start or end, whichever lies farther
  // from the fragment.
  const std::uint32_t last = key.Length - static_cast<std::uint32_t>(kFragment);
  const std::uint32_t after = key.Length - (fragment + width);  // bytes after the fragment
  const std::uint32_t check = fragment >= after ? 0 : last;
  return Filed{number, fragment, check, Word(text + check)};
}

bool FragmentScan::Confirm(const Key& key, const char* at, std::size_t lineLength) const {
  if (key.Anchor == KeyAnchor::Whole && key.Length != lineLength) return false;
  // Four bytes at a time, the last four overlapping when the length is not
  // a multiple of four.
  const char* text = texts_.data() + key.Offset;
  std::uint32_t i = 0;
  for (; i + kFragment <= key.Length; i += kFragment) {
    if (FoldedFragment(at + i) != Word(text + i)) return false;
  }
  return i == key.Length ||
         FoldedFragment(at + key.Length - kFragment) == Word(text + key.Length - kFragment);
}

void FragmentScan::Table::Build(const std::vector<std::pair<std::uint64_t, Filed>>& all,
                                std::uint32_t width, const std::vector<Key>& keys,
                                const std::string& texts) {
  if (all.empty()) {
    *this = Table{};
    return;
  }
  Width = width;
  // The keys of each fragment that more than kShared share, in filing
  // order, go to a split group when a second key tells them apart; the
  // group stands in the table as one entry.
  std::vector<std::uint32_t> order(all.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&all](std::uint32_t a, std::uint32_t b) {
    return all[a].first < all[b].first;
  });
  constexpr std::uint32_t kNoGroup = ~std::uint32_t{0};
  std::vector<std::uint32_t> groupOf(all.size(), kNoGroup);  // per entry of `all`
  std::vector<std::vector<std::uint32_t>> groups;  // the entries of `all` of each split group
  std::vector<std::pair<std::uint64_t, Filed>> filed;
  std::vector<SharedHolder> holders;
  for (std::size_t i = 0; i < order.size();) {
    std::size_t j = i;
    while (j < order.size() && all[order[j]].first == all[order[i]].first) ++j;
    if (j - i > kShared) {
      holders.clear();
      const std::size_t step = (j - i + kSecondKeySample - 1) / kSecondKeySample;
      for (std::size_t g = i; g < j; g += step) {
        const Filed& key = all[order[g]].second;
        holders.push_back(
            {texts.data() + keys[key.Key].Offset, keys[key.Key].Length, key.Fragment});
      }
      const SecondKey second = BestSecondKey(holders, width, j - i);
      if (second.Cost < static_cast<double>(j - i)) {
        std::vector<std::uint32_t>& group =
            groups.emplace_back(order.begin() + i, order.begin() + j);
        std::sort(group.begin(), group.end());
        for (const std::uint32_t e : group) groupOf[e] = static_cast<std::uint32_t>(Splits.size());
        Splits.push_back(Split{second.Offset, 0, 0});
      }
    }
    i = j;
  }
  for (std::uint32_t e = 0; e < all.size(); ++e) {
    const std::uint32_t g = groupOf[e];
    if (g == kNoGroup) {
      filed.push_back(all[e]);
    } else if (groups[g].front() == e) {  // the group's entry where its first key was
      filed.push_back({all[e].first, Filed{kSplitGroup, g, 0, 0}});
    }
  }
  Bits = 2;  // about one slot a fragment, and a filter of 16 bits a slot
  while ((std::size_t{1} << Bits) < filed.size() && Bits < 24) ++Bits;
  FilterBits = Bits + 4;
  const std::size_t slots = std::size_t{1} << Bits;
  Seen.assign((std::size_t{1} << FilterBits) / 64, 0);
  First.assign(slots + 1, 0);
  for (const auto& [value, key] : filed) ++First[Slot(value) + 1];
  for (std::size_t h = 0; h < slots; ++h) First[h + 1] += First[h];
  FiledKeys.resize(filed.size());
  Tags.resize(filed.size());
  std::vector<std::uint32_t> at(First.begin(), First.end() - 1);
  for (const auto& [value, key] : filed) {
    const unsigned slot = Slot(value);
    const auto [word, bits] = FilterSpot(value);
    Seen[word] |= bits;
    FiledKeys[at[slot]] = key;
    Tags[at[slot]++] = Tag(value);
  }
  // Each split group's keys after the table's own entries, by the hash of
  // their second key, then the keys too short to hold one.
  for (std::size_t g = 0; g < groups.size(); ++g) {
    Split& split = Splits[g];
    split.Bits = 1;
    while ((std::size_t{1} << split.Bits) < groups[g].size() && split.Bits < 24) ++split.Bits;
    split.First = static_cast<std::uint32_t>(SplitFirst.size());
    const std::size_t groupSlots = std::size_t{1} << split.Bits;
    std::vector<std::uint32_t> counts(groupSlots + 1, 0), words(groups[g].size());
    for (std::size_t i = 0; i < groups[g].size(); ++i) {
      const Filed& key = all[groups[g][i]].second;
      const std::int64_t from = std::int64_t{key.Fragment} + split.Offset;
      if (from < 0 || from + static_cast<std::int64_t>(kFragment) > keys[key.Key].Length) {
        words[i] = 0, ++counts[groupSlots];  // too short: always confirmed
      } else {
        words[i] = Word(texts.data() + keys[key.Key].Offset + from);
        ++counts[SplitSlot(words[i], split.Bits)];
      }
    }
    std::vector<std::uint32_t> place(groupSlots + 1);
    std::uint32_t bound = static_cast<std::uint32_t>(FiledKeys.size());
    for (std::size_t h = 0; h <= groupSlots; ++h) {
      SplitFirst.push_back(bound);
      place[h] = bound;
      bound += counts[h];
    }
    SplitFirst.push_back(bound);
    FiledKeys.resize(bound);
    Tags.resize(bound);
    for (std::size_t i = 0; i < groups[g].size(); ++i) {
      const Filed& key = all[groups[g][i]].second;
      const std::int64_t from = std::int64_t{key.Fragment} + split.Offset;
      const bool short_ =
          from < 0 || from + static_cast<std::int64_t>(kFragment) > keys[key.Key].Length;
      const std::size_t h = short_ ? groupSlots : SplitSlot(words[i], split.Bits);
      FiledKeys[place[h]] = key;
      Tags[place[h]++] = words[i];
    }
  }
}

std::size_t FragmentScan::Table::Bytes() const {
  return Seen.capacity() * sizeof(std::uint64_t) + First.capacity() * sizeof(std::uint32_t) +
         FiledKeys.capacity() * sizeof(Filed) + Tags.capacity() * sizeof(std::uint32_t) +
         Splits.capacity() * sizeof(Split) + SplitFirst.capacity() * sizeof(std::uint32_t);
}

std::vector<FragmentScan::Placement> FragmentScan::PlaceAnchoredKeys() const {
  // Every place an anchored key may be filed: a fragment of each width it
  // is long enough for, at each offset from its start (Start, Whole) or
  // its end (End, Whole). A key lies at a known place in the line, so any
  // of its fragments does: 500 keys "Your faction standing with <group>
  // got " share their first 16 bytes, and hardly any share the 16 at
  // offset 28.
  constexpr std::size_t kWidthCount = std::size(kAnchorWidths);
  auto forEachPlace = [this](const Key& key, auto&& visit) {
    const char* text = texts_.data() + key.Offset;
    for (std::size_t a = 0; a < kWidthCount; ++a) {
      const std::size_t width = kAnchorWidths[a];
      for (std::size_t offset = 0;
           offset < kEdgeOffsets * kEdgeStep && offset + width <= key.Length; offset += kEdgeStep) {
        const auto o = static_cast<std::uint8_t>(offset);
        if (key.Anchor != KeyAnchor::End) {
          visit(Placement{false, static_cast<std::uint8_t>(a), o, 0,
                          FragmentValue(text + offset, width)});
        }
        if (key.Anchor != KeyAnchor::Start) {
          visit(Placement{true, static_cast<std::uint8_t>(a), o, 0,
                          FragmentValue(text + key.Length - offset - width, width)});
        }
      }
    }
  };
  HolderCounts holders;
  for (const Key& key : keys_) {
    if (key.Anchor == KeyAnchor::Anywhere) continue;
    forEachPlace(key,
                 [&](const Placement& at) { holders.Add(AnchoredName(at.Value, at.Number())); });
  }
  std::vector<Placement> placements(keys_.size());
  for (std::uint32_t k = 0; k < keys_.size(); ++k) {
    const Key& key = keys_[k];
    if (key.Anchor == KeyAnchor::Anywhere) continue;
    // At the edge unless more than kShared others share every fragment
    // there: each place in use costs every line a probe.
    Placement& best = placements[k];
    best.Holders = ~0u;
    for (const bool inside : {false, true}) {
      if (inside && best.Holders <= kShared) break;
      forEachPlace(key, [&](const Placement& at) {
        if ((at.Offset != 0) != inside) return;
        const std::uint32_t held = holders.Count(AnchoredName(at.Value, at.Number())) +
                                   CommonPenalty(at.Value, kAnchorWidths[at.Width]);
        if (held < best.Holders || (held == best.Holders && at.Offset < best.Offset)) {
          best = at;
          best.Holders = held;
        }
      });
    }
  }
  return placements;
}

namespace {

// The strided table a key that accepts the tables `accepts` takes in the set
// `set`: the first table of the set it accepts (one must be).
std::size_t TakenTable(std::uint32_t accepts, std::uint32_t set) {
  const std::uint32_t both = accepts & set;
  VIZAD_DCHECK(both != 0);
  return static_cast<std::size_t>(__builtin_ctz(both));
}

// Of the sets of strided tables, the one whose work a byte is least when
// each key takes the first table of the set it accepts (a set that some
// Anywhere key accepts no table of is out): a table costs 1/S probes a byte
// when some key takes it, and each key the fragment matches of its width;
// an anchored key no table of the set takes stays at its placement, for
// kStayAnchored. `keysByMask` and `anchoredByMask` count the Anywhere and
// the anchored keys by the mask of tables they accept. 0 is no table.
std::uint32_t CheapestTableSet(const std::uint32_t* keysByMask,
                               const std::uint32_t* anchoredByMask) {
  constexpr std::size_t kStrided = FragmentScan::kStrided;
  constexpr std::size_t kStrideCount = std::size(FragmentScan::kStrides);
  // Only the masks some key has matter, and only the tables some key accepts.
  std::vector<std::uint32_t> masks, anchoredMasks;
  std::uint32_t accepted = 0;
  for (std::uint32_t mask = 1; mask < (1u << kStrided); ++mask) {
    if (keysByMask[mask] != 0) masks.push_back(mask), accepted |= mask;
    if (anchoredByMask[mask] != 0) anchoredMasks.push_back(mask), accepted |= mask;
  }
  std::uint32_t bestSet = 0;  // no table: every key here is anchored and stays
  double fewest = 0;
  for (const std::uint32_t mask : anchoredMasks) fewest += anchoredByMask[mask] * kStayAnchored;
  if (!masks.empty()) bestSet = accepted, fewest = 2.0 * kStrided + fewest;
  for (std::uint32_t set = accepted; set != 0; set = (set - 1) & accepted) {
    std::uint32_t used = 0;
    bool every = true;
    for (const std::uint32_t mask : masks) {
      every = (mask & set) != 0;
      if (!every) break;
      used |= 1u << TakenTable(mask, set);
    }
    if (!every) continue;
    double work = 0;
    auto matches = [&](std::uint32_t mask, std::uint32_t keys) {
      const bool narrow = TakenTable(mask, set) >= kStrideCount;
      return keys * (narrow ? kNarrowMatches : kWideMatches);
    };
    for (const std::uint32_t mask : masks) work += matches(mask, keysByMask[mask]);
    for (const std::uint32_t mask : anchoredMasks) {
      if ((mask & set) == 0) {
        work += anchoredByMask[mask] * kStayAnchored;
      } else {
        used |= 1u << TakenTable(mask, set);
        work += matches(mask, anchoredByMask[mask]);
      }
    }
    for (std::size_t t = 0; t < kStrided; ++t) {
      if ((used >> t & 1) != 0)
        work += 1.0 / static_cast<double>(FragmentScan::kStrides[t % kStrideCount]);
    }
    if (work < fewest) fewest = work, bestSet = set;
  }
  return bestSet;
}

}  // namespace

void FragmentScan::PlaceAnchored(std::uint32_t k, const Placement& at, FiledList* places) const {
  const Key& key = keys_[k];
  const auto width = static_cast<std::uint32_t>(kAnchorWidths[at.Width]);
  const char* text = texts_.data() + key.Offset;
  const std::uint32_t fragment = at.End ? key.Length - at.Offset - width : at.Offset;
  places[at.Number()].push_back({at.Value, MakeFiled(k, key, text, fragment, width)});
}

std::vector<std::pair<std::uint64_t, std::uint32_t>> FragmentScan::SplitCosts(
    const std::vector<StridedChoice>& choices, const HolderCounts& holders,
    std::uint32_t width) const {
  // Every place a key holds a fragment that more than kShared keys hold.
  struct Held {
    std::uint64_t Value;     // the fragment's value
    std::uint32_t Key;       // the key
    std::uint32_t Fragment;  // where the fragment lies in it
  };
  std::vector<Held> shared;
  for (const StridedChoice& choice : choices) {
    const Key& key = keys_[choice.Key];
    const char* text = texts_.data() + key.Offset;
    for (std::uint32_t i = 0; i + width <= key.Length; ++i) {
      const std::uint64_t value = FragmentValue(text + i, width);
      if (holders.Count(value) > kShared) shared.push_back(Held{value, choice.Key, i});
    }
  }
  std::sort(shared.begin(), shared.end(), [](const Held& a, const Held& b) {
    return a.Value != b.Value ? a.Value < b.Value : a.Key < b.Key;
  });
  std::vector<std::pair<std::uint64_t, std::uint32_t>> costs;
  std::vector<SharedHolder> sample;
  for (std::size_t i = 0; i < shared.size();) {
    std::size_t j = i;
    while (j < shared.size() && shared[j].Value == shared[i].Value) ++j;
    const std::size_t step = (j - i + kSecondKeySample - 1) / kSecondKeySample;
    sample.clear();
    for (std::size_t h = i; h < j; h += step) {
      const Key& key = keys_[shared[h].Key];
      sample.push_back({texts_.data() + key.Offset, key.Length, shared[h].Fragment});
    }
    const double cost = BestSecondKey(sample, width, j - i).Cost;
    costs.emplace_back(shared[i].Value, static_cast<std::uint32_t>(std::ceil(cost)));
    i = j;
  }
  return costs;
}

void FragmentScan::ChooseWindows(std::vector<StridedChoice>& choices) const {
  // One width at a time, widest first: how many keys hold each fragment and
  // what a met one costs (its holders, or past kShared what their split
  // group costs), then the windows of the keys still open. A key that an
  // 8-byte stride-8
  // window takes is settled: no set leaves that table out when a key takes
  // it. (It still counts among the holders of 4-byte fragments: a fragment
  // many keys hold is a common one in text too.)
  std::vector<std::uint32_t> held, scores;
  for (std::size_t w = 0; w < std::size(kWidths); ++w) {
    const std::size_t width = kWidths[w];
    auto open = [&](const StridedChoice& choice) {
      return keys_[choice.Key].Length >= width && (choice.Accepts & 1u) == 0;
    };
    HolderCounts holders;
    for (const StridedChoice& choice : choices) {
      if (keys_[choice.Key].Length < width) continue;
      const Key& key = keys_[choice.Key];
      const char* text = texts_.data() + key.Offset;
      // (A fragment twice in one key counts twice: rare, and only an estimate.)
      for (std::uint32_t i = 0; i + width <= key.Length; ++i) {
        holders.Add(FragmentValue(text + i, width));
      }
    }
    const std::vector<std::pair<std::uint64_t, std::uint32_t>> split =
        SplitCosts(choices, holders, static_cast<std::uint32_t>(width));
    for (StridedChoice& choice : choices) {
      if (!open(choice)) continue;
      const Key& key = keys_[choice.Key];
      const char* text = texts_.data() + key.Offset;
      held.clear();
      scores.clear();
      std::uint64_t common = 0;  // bit i: the fragment at i is common in the lines (i < 64)
      for (std::uint32_t i = 0; i + width <= key.Length; ++i) {
        const std::uint64_t value = FragmentValue(text + i, width);
        const std::uint32_t penalty = CommonPenalty(value, width);
        if (penalty != 0 && i < 64) common |= std::uint64_t{1} << i;
        // A window is accepted by what its fragments cost when met, and
        // ranked by how many keys hold them: a fragment many keys share is
        // met by the lines of each (`LOOTED A` by every loot line), so a
        // window of fragments few share wins wherever the key has one.
        const std::uint32_t count = holders.Count(value);
        const std::uint32_t cost =
            count <= kShared ? count
                             : std::lower_bound(split.begin(), split.end(),
                                                std::pair<std::uint64_t, std::uint32_t>{value, 0})
                                   ->second;
        held.push_back(cost + penalty);
        scores.push_back((count + penalty) * 2 + (SpansBlank(text + i, width) ? 0 : 1));
      }
      for (std::size_t s = 0; s < std::size(kStrides); ++s) {
        const auto stride = static_cast<std::uint32_t>(kStrides[s]);
        if (stride > held.size()) continue;
        const Window window = BestWindow(held, scores, stride);
        const std::size_t t = w * std::size(kStrides) + s;
        choice.Starts[t] = window.Start;
        if (window.MostHeld <= kShared) choice.Accepts |= 1u << t;
        const std::uint64_t span =
            stride >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << stride) - 1;
        if (window.Start >= 64 || (common >> window.Start & span) == 0) choice.Clean |= 1u << t;
      }
    }
  }
  TakeWidestWhereNoneAccepted(choices);
}

// An Anywhere key that accepts no table takes the widest stride of the
// widest fragments it is long enough for, however shared: they are the
// rarest in text it has (a key held inside many others, such as "You have
// slain " inside every "You have slain <creature>!"); once the lines have
// shown fragments common, the widest stride whose window holds none.
void FragmentScan::TakeWidestWhereNoneAccepted(std::vector<StridedChoice>& choices) const {
  for (StridedChoice& choice : choices) {
    const Key& key = keys_[choice.Key];
    if (choice.Accepts != 0 || key.Anchor != KeyAnchor::Anywhere) continue;
    const std::size_t w = key.Length >= kWidths[0] ? 0 : 1;
    const std::size_t starts = key.Length - kWidths[w] + 1;
    std::size_t s = 0;
    while (kStrides[s] > starts) ++s;
    std::size_t clean = s;
    while (clean < std::size(kStrides) &&
           (choice.Clean >> (w * std::size(kStrides) + clean) & 1) == 0) {
      ++clean;
    }
    choice.Accepts = 1u << (w * std::size(kStrides) + (clean < std::size(kStrides) ? clean : s));
  }
}

void FragmentScan::FileKeys(const std::vector<Placement>& placements) {
  // The keys the strided tables may take: the Anywhere keys, and anchored
  // keys that share their best anchored fragment with too many others.
  // Each key's tables: those whose best window holds no fragment that costs
  // more than kShared confirmations when met (its holders, or what their
  // split costs), and for an Anywhere key its widest one always; an
  // anchored key that no table takes stays at its placement.
  std::vector<StridedChoice> choices;
  std::vector<FiledList> places(kEdgePlaces);
  for (std::uint32_t k = 0; k < keys_.size(); ++k) {
    if (keys_[k].Anchor == KeyAnchor::Anywhere || placements[k].Holders > kShared) {
      choices.push_back(StridedChoice{k, 0, 0, {}});
    } else {
      PlaceAnchored(k, placements[k], places.data());
    }
  }
  ChooseWindows(choices);
  // The keys by the tables they accept: an Anywhere key must get one of
  // its tables, an anchored one may stay at its placement instead.
  std::uint32_t keysByMask[1u << kStrided] = {};
  std::uint32_t anchoredByMask[1u << kStrided] = {};
  std::size_t kept = 0;
  for (StridedChoice& choice : choices) {
    if (choice.Accepts == 0) {  // anchored, and no strided table takes it
      PlaceAnchored(choice.Key, placements[choice.Key], places.data());
      continue;
    }
    const bool anywhere = keys_[choice.Key].Anchor == KeyAnchor::Anywhere;
    ++(anywhere ? keysByMask : anchoredByMask)[choice.Accepts];
    choices[kept++] = choice;
  }
  choices.resize(kept);
  const std::uint32_t bestSet = CheapestTableSet(keysByMask, anchoredByMask);

  FiledList filed[kStrided];
  for (const StridedChoice& choice : choices) {
    if ((choice.Accepts & bestSet) == 0) {  // an anchored key that stays
      PlaceAnchored(choice.Key, placements[choice.Key], places.data());
      continue;
    }
    const Key& key = keys_[choice.Key];
    const char* text = texts_.data() + key.Offset;
    const std::size_t t = TakenTable(choice.Accepts, bestSet);
    const auto width = static_cast<std::uint32_t>(kWidths[t / std::size(kStrides)]);
    const std::size_t stride = kStrides[t % std::size(kStrides)];
    for (std::uint32_t j = 0; j < stride; ++j) {
      const std::uint32_t at = choice.Starts[t] + j;
      filed[t].push_back(
          {FragmentValue(text + at, width), MakeFiled(choice.Key, key, text, at, width)});
    }
  }
  BuildTables(places, filed);
}

void FragmentScan::BuildTables(const std::vector<FiledList>& places, const FiledList* filed) {
  // The anchored tables some key is filed in, nearest the edge first.
  for (std::size_t offset = 0; offset < kEdgeOffsets; ++offset) {
    for (std::size_t place = offset; place < kEdgePlaces; place += kEdgeOffsets) {
      if (places[place].empty()) continue;
      const std::size_t widthIndex = place / kEdgeOffsets % std::size(kAnchorWidths);
      EdgeTable& table =
          edges_.emplace_back(EdgeTable{place / kEdgeOffsets >= std::size(kAnchorWidths),
                                        static_cast<std::uint32_t>(offset * kEdgeStep), Table{}});
      table.Keys.Build(places[place], static_cast<std::uint32_t>(kAnchorWidths[widthIndex]), keys_,
                       texts_);
    }
  }
  edges_.shrink_to_fit();
  // Only the strided tables that file a key are held.
  for (std::size_t t = 0; t < kStrided; ++t) {
    if (filed[t].empty()) continue;
    strided_.emplace_back().Build(
        filed[t], static_cast<std::uint32_t>(kWidths[t / std::size(kStrides)]), keys_, texts_);
    stridedOf_[t] = static_cast<std::uint8_t>(strided_.size());
    probesPerByte_ += 1.0 / static_cast<double>(kStrides[t % std::size(kStrides)]);
  }
  strided_.shrink_to_fit();
}

void FragmentScan::Finish() {
  VIZAD_DCHECK(!finished_);
  finished_ = true;
  numbers_ = {};
  FileEveryKey();
}

void FragmentScan::Refile(std::vector<std::uint64_t> common) {
  VIZAD_DCHECK(finished_);
  VIZAD_DCHECK(std::is_sorted(common.begin(), common.end()));
  common_ = std::move(common);
  FileEveryKey();
}

std::uint32_t FragmentScan::CommonPenalty(std::uint64_t value, std::size_t width) const {
  if (common_.empty()) return 0;
  const std::uint64_t name = MissName(value, static_cast<std::uint32_t>(width));
  return std::binary_search(common_.begin(), common_.end(), name) ? kShared + 1 : 0;
}

void FragmentScan::FileEveryKey() {
  edges_.clear();
  strided_.clear();
  stridedOf_ = {};
  probesPerByte_ = 0;
  FileKeys(PlaceAnchoredKeys());
}

std::size_t FragmentScan::Bytes() const {
  std::size_t bytes = keys_.capacity() * sizeof(Key) + texts_.capacity() +
                      common_.capacity() * sizeof(std::uint64_t);
  bytes += edges_.capacity() * sizeof(EdgeTable);
  for (const EdgeTable& table : edges_) bytes += table.Keys.Bytes();
  bytes += strided_.capacity() * sizeof(Table);
  for (const Table& table : strided_) bytes += table.Bytes();
  return bytes;
}

}  // namespace vizad
