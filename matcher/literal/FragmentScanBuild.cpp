// FragmentScan: filing keys under their fragments, the choice of tables, the
// tables, and the confirmation of a key at the place a fragment puts it.
// Tested by tests/matcher/FragmentScanTest.cpp.
#include <algorithm>
#include <cstring>
#include <utility>

#include "matcher/Check.h"
#include "matcher/Fold.h"
#include "matcher/literal/FragmentScan.h"
#include "matcher/literal/HolderCounts.h"
#include "matcher/literal/NibbleScanBuild.h"

namespace vizad {
namespace {

// A window may hold fragments that at most this many keys share.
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
// `scores`, the first of equal ones; and the most holders in it.
struct Window {
  std::uint32_t Start = 0;     // first fragment start
  std::uint32_t MostHeld = 0;  // holders of its most shared fragment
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

void FragmentScan::Table::Build(const std::vector<std::pair<std::uint64_t, Filed>>& filed,
                                std::uint32_t width) {
  if (filed.empty()) {
    *this = Table{};
    return;
  }
  Width = width;
  Bits = 2;  // about one slot a fragment, and a filter of 16 bits a slot
  while ((std::size_t{1} << Bits) < filed.size() && Bits < 24) ++Bits;
  FilterBits = Bits + 4;
  const std::size_t slots = std::size_t{1} << Bits;
  Seen.assign(ScanHash::WordsFor(std::size_t{1} << FilterBits), 0);
  First.assign(slots + 1, 0);
  for (const auto& [value, key] : filed) ++First[Slot(value) + 1];
  for (std::size_t h = 0; h < slots; ++h) First[h + 1] += First[h];
  FiledKeys.resize(filed.size());
  Tags.resize(filed.size());
  std::vector<std::uint32_t> next(First.begin(), First.end() - 1);
  for (const auto& [value, key] : filed) {
    const unsigned slot = Slot(value);
    const auto [word, bits] = FilterSpot(value);
    Seen[word] |= bits;
    FiledKeys[next[slot]] = key;
    Tags[next[slot]++] = Tag(value);
  }
}

std::size_t FragmentScan::Table::Bytes() const {
  return Seen.capacity() * sizeof(ScanHash::Word) + First.capacity() * sizeof(std::uint32_t) +
         FiledKeys.capacity() * sizeof(Filed) + Tags.capacity() * sizeof(std::uint32_t);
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
struct TableSet {
  std::uint32_t Tables = 0;  // bit t: strided table t is in the set
  double Work = 0;           // its work a byte, in probes
};
TableSet CheapestTableSet(const std::uint32_t* keysByMask, const std::uint32_t* anchoredByMask) {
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
  return TableSet{bestSet, fewest};
}

}  // namespace

void FragmentScan::PlaceAnchored(std::uint32_t k, const Placement& at, FiledList* places) const {
  const Key& key = keys_[k];
  const auto width = static_cast<std::uint32_t>(kAnchorWidths[at.Width]);
  const char* text = texts_.data() + key.Offset;
  const std::uint32_t fragment = at.End ? key.Length - at.Offset - width : at.Offset;
  places[at.Number()].push_back({at.Value, MakeFiled(k, key, text, fragment, width)});
}

void FragmentScan::ChooseWindows(std::vector<StridedChoice>& choices) const {
  // One width at a time, widest first: how many keys hold each fragment,
  // then the windows of the keys still open. A key that an 8-byte stride-8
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
        const std::uint32_t count = holders.Count(value) + penalty;
        held.push_back(count);
        scores.push_back(count * 2 + (SpansBlank(text + i, width) ? 0 : 1));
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
  // Each key's tables: those whose best window holds no fragment shared by
  // more than kShared keys (a probe that meets a shared fragment confirms
  // every key filed under it), and for an Anywhere key its widest one
  // always; an anchored key that no table takes stays at its placement.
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
  NibblePlan plan;
  std::uint32_t bestSet = 0;
  const std::vector<std::size_t> nibbled =
      ChooseNibbleKeys(choices, keysByMask, anchoredByMask, plan, bestSet);
  BuildNibbleScan(choices, nibbled, plan);
  for (const std::size_t c : nibbled) choices[c].Accepts = 0;  // filed in the nibble scan

  FiledList filed[kStrided];
  for (const StridedChoice& choice : choices) {
    if (choice.Accepts == 0) continue;      // in the nibble scan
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

std::vector<std::size_t> FragmentScan::ChooseNibbleKeys(const std::vector<StridedChoice>& choices,
                                                        const std::uint32_t* keysByMask,
                                                        const std::uint32_t* anchoredByMask,
                                                        NibblePlan& plan,
                                                        std::uint32_t& tableSet) const {
  // The keys the cheapest set of tables gives a 4-byte table: in one of
  // stride 1 or 2 a few of them cost every byte of every line a probe or
  // half of one. Tried: those given stride 1, those given stride 2 or 1,
  // and all of them; kept: whichever of these, or none, works least a
  // byte, the nibble scan's plan priced in with the tables left.
  constexpr std::size_t kMostNibbleKeys = 128;  // past this a bucket holds too many to pay
  std::vector<std::size_t> chosen;
  const TableSet tables = CheapestTableSet(keysByMask, anchoredByMask);
  tableSet = tables.Tables;
  if (!NibbleScanIsVectored()) return chosen;
  constexpr std::size_t kStrideCount = std::size(kStrides);
  std::vector<std::size_t> narrow;  // choice indices
  for (std::size_t c = 0; c < choices.size(); ++c) {
    if ((choices[c].Accepts & tables.Tables) == 0) continue;  // an anchored key that stays
    if (TakenTable(choices[c].Accepts, tables.Tables) >= kStrideCount) narrow.push_back(c);
  }
  if (narrow.empty()) return chosen;
  double least = tables.Work;
  std::uint32_t without[1u << kStrided], anchoredWithout[1u << kStrided];
  std::size_t triedBefore = 0;  // keys of the try before: each holds the one before it
  for (const std::size_t slowest : {std::size_t{1}, std::size_t{2}, std::size_t{8}}) {
    std::vector<std::size_t> tried;
    for (const std::size_t c : narrow) {
      const std::size_t t = TakenTable(choices[c].Accepts, tables.Tables);
      if (kStrides[t % kStrideCount] <= slowest) tried.push_back(c);
    }
    if (tried.size() == triedBefore || tried.size() > kMostNibbleKeys) continue;
    triedBefore = tried.size();
    std::copy(keysByMask, keysByMask + (1u << kStrided), without);
    std::copy(anchoredByMask, anchoredByMask + (1u << kStrided), anchoredWithout);
    std::vector<NibbleKey> nibbleKeys;
    for (const std::size_t c : tried) {
      const Key& key = keys_[choices[c].Key];
      --(key.Anchor == KeyAnchor::Anywhere ? without : anchoredWithout)[choices[c].Accepts];
      nibbleKeys.push_back(NibbleKey{texts_.data() + key.Offset, key.Length});
    }
    NibblePlan tryPlan = PlanNibbleScan(nibbleKeys, kMatchProbes);
    const TableSet left = CheapestTableSet(without, anchoredWithout);
    if (left.Work + tryPlan.Work < least) {
      least = left.Work + tryPlan.Work, tableSet = left.Tables;
      chosen = std::move(tried), plan = std::move(tryPlan);
    }
  }
  return chosen;
}

void FragmentScan::BuildNibbleScan(const std::vector<StridedChoice>& choices,
                                   const std::vector<std::size_t>& chosen, const NibblePlan& plan) {
  nibble_ = plan.Tables;
  nibbleFirst_ = {};
  nibbleKeys_.assign(chosen.size(), Filed{});
  for (std::size_t i = 0; i < chosen.size(); ++i) ++nibbleFirst_[plan.Bucket[i] + 1];
  for (std::size_t b = 0; b < kNibbleBuckets; ++b) nibbleFirst_[b + 1] += nibbleFirst_[b];
  std::array<std::uint32_t, kNibbleBuckets> next{};
  std::copy(nibbleFirst_.begin(), nibbleFirst_.end() - 1, next.begin());
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const std::uint32_t number = choices[chosen[i]].Key;
    const Key& key = keys_[number];
    nibbleKeys_[next[plan.Bucket[i]]++] =
        MakeFiled(number, key, texts_.data() + key.Offset, plan.Window[i],
                  static_cast<std::uint32_t>(kNibbleWindow));
  }
  nibbleKeys_.shrink_to_fit();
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
      table.Keys.Build(places[place], static_cast<std::uint32_t>(kAnchorWidths[widthIndex]));
    }
  }
  edges_.shrink_to_fit();
  // Only the strided tables that file a key are held.
  for (std::size_t t = 0; t < kStrided; ++t) {
    if (filed[t].empty()) continue;
    strided_.emplace_back().Build(filed[t],
                                  static_cast<std::uint32_t>(kWidths[t / std::size(kStrides)]));
    stridedOf_[t] = static_cast<std::uint8_t>(strided_.size());
    probesPerByte_ += 1.0 / static_cast<double>(kStrides[t % std::size(kStrides)]);
  }
  strided_.shrink_to_fit();
  if (!nibbleKeys_.empty()) probesPerByte_ += kNibblePassProbes;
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
  bytes += nibbleKeys_.capacity() * sizeof(Filed);
  bytes += strided_.capacity() * sizeof(Table);
  for (const Table& table : strided_) bytes += table.Bytes();
  return bytes;
}

}  // namespace vizad
