// LiteralScan: filing keys under their fragments, the choice of tables, the
// tables, and the confirmation of a key at the place a fragment puts it.
#include "matcher/index/LiteralScan.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "matcher/Check.h"
#include "matcher/Fold.h"

namespace vizad {
namespace {

// A window may hold fragments that at most this many keys share.
constexpr std::uint32_t kShared = 8;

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

// How many keys hold each fragment value, each key counted once.
using HolderMap = std::unordered_map<std::uint64_t, std::uint32_t>;

// The holders of one anchored fragment: its value with its side and width.
std::uint64_t AnchoredName(std::uint64_t value, bool end, std::size_t widthIndex) {
  return value * LiteralScan::kHashFactor ^ ((widthIndex * 2 + (end ? 1 : 0) + 1) << 58);
}

// The best window of `width` consecutive fragment starts: the least sum of
// `scores`, the first of equal ones; and the most holders in it.
struct Window {
  std::uint32_t Start = 0;     // first fragment start
  std::uint32_t MostHeld = 0;  // holders of its most shared fragment
};
Window BestWindow(const std::vector<std::uint32_t>& holders,
                  const std::vector<std::uint32_t>& scores, std::uint32_t width) {
  Window best;
  std::uint64_t bestSum = ~std::uint64_t{0};
  for (std::uint32_t w = 0; w + width <= scores.size(); ++w) {
    std::uint64_t sum = 0;
    std::uint32_t most = 0;
    for (std::uint32_t j = 0; j < width; ++j) {
      sum += scores[w + j];
      most = std::max(most, holders[w + j]);
    }
    if (sum < bestSum) best = Window{w, most}, bestSum = sum;
  }
  return best;
}

}  // namespace

std::uint32_t LiteralScan::AddKey(const char* text, std::size_t length, KeyAnchor anchor) {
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

LiteralScan::Filed LiteralScan::MakeFiled(std::uint32_t number, const Key& key, const char* text,
                                          std::uint32_t fragment, std::uint32_t width) {
  // The check window: at the key's start or end, whichever lies farther
  // from the fragment.
  const std::uint32_t last = key.Length - static_cast<std::uint32_t>(kFragment);
  const std::uint32_t after = key.Length - (fragment + width);  // bytes after the fragment
  const std::uint32_t check = fragment >= after ? 0 : last;
  return Filed{number, fragment, key.Length, check, Word(text + check), key.Anchor};
}

bool LiteralScan::Confirm(const Key& key, const char* at, std::size_t lineLength) const {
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

void LiteralScan::Table::Build(const std::vector<std::pair<std::uint64_t, Filed>>& filed) {
  if (filed.empty()) {
    *this = Table{};
    return;
  }
  Bits = 2;  // about one slot a fragment, and a filter of 16 bits a slot
  while ((std::size_t{1} << Bits) < filed.size() && Bits < 24) ++Bits;
  FilterBits = Bits + 4;
  const std::size_t slots = std::size_t{1} << Bits;
  Seen.assign((std::size_t{1} << FilterBits) / 64, 0);
  First.assign(slots + 1, 0);
  for (const auto& [value, entry] : filed) ++First[Slot(value) + 1];
  for (std::size_t h = 0; h < slots; ++h) First[h + 1] += First[h];
  Entries.resize(filed.size());
  Value.resize(filed.size());
  std::vector<std::uint32_t> next(First.begin(), First.end() - 1);
  for (const auto& [value, entry] : filed) {
    const unsigned slot = Slot(value);
    const auto bit = static_cast<unsigned>((value * kHashFactor) >> (64 - FilterBits));
    Seen[bit >> 6] |= std::uint64_t{1} << (bit & 63);
    Entries[next[slot]] = entry;
    Value[next[slot]++] = value;
  }
}

std::size_t LiteralScan::Table::Bytes() const {
  return Seen.capacity() * sizeof(std::uint64_t) + First.capacity() * sizeof(std::uint32_t) +
         Entries.capacity() * sizeof(Filed) + Value.capacity() * sizeof(std::uint64_t);
}

std::vector<LiteralScan::Placement> LiteralScan::PlaceAnchoredKeys() const {
  // Every place an anchored key may be filed: its first bytes (Start,
  // Whole) and its last (End, Whole), at each width it is long enough for.
  constexpr std::size_t kWidthCount = std::size(kAnchorWidths);
  auto forEachPlace = [this](const Key& key, auto&& visit) {
    const char* text = texts_.data() + key.Offset;
    for (std::size_t a = 0; a < kWidthCount; ++a) {
      const std::size_t width = kAnchorWidths[a];
      if (key.Length < width) continue;
      if (key.Anchor != KeyAnchor::End) visit(false, a, FragmentValue(text, width));
      if (key.Anchor != KeyAnchor::Start) {
        visit(true, a, FragmentValue(text + key.Length - width, width));
      }
    }
  };
  HolderMap holders;
  for (const Key& key : keys_) {
    if (key.Anchor == KeyAnchor::Anywhere) continue;
    forEachPlace(key, [&](bool end, std::size_t a, std::uint64_t value) {
      ++holders[AnchoredName(value, end, a)];
    });
  }
  std::vector<Placement> placements(keys_.size());
  for (std::uint32_t k = 0; k < keys_.size(); ++k) {
    const Key& key = keys_[k];
    if (key.Anchor == KeyAnchor::Anywhere) continue;
    Placement& best = placements[k];
    best.Holders = ~0u;
    forEachPlace(key, [&](bool end, std::size_t a, std::uint64_t value) {
      const std::uint32_t held = holders[AnchoredName(value, end, a)];
      if (held < best.Holders) best = Placement{end, static_cast<std::uint8_t>(a), held, value};
    });
  }
  return placements;
}

void LiteralScan::FileKeys(const std::vector<Placement>& placements) {
  // The keys the strided tables may take: the Anywhere keys, and anchored
  // keys that share their best anchored fragment with too many others.
  auto strided = [&](std::uint32_t k) {
    return keys_[k].Anchor == KeyAnchor::Anywhere || placements[k].Holders > kShared;
  };
  // One pass over those keys: how many hold each fragment of each width.
  HolderMap holders[std::size(kWidths)];
  std::vector<std::uint64_t> values;
  for (std::uint32_t k = 0; k < keys_.size(); ++k) {
    if (!strided(k)) continue;
    const Key& key = keys_[k];
    const char* text = texts_.data() + key.Offset;
    for (std::size_t w = 0; w < std::size(kWidths); ++w) {
      values.clear();
      for (std::uint32_t i = 0; i + kWidths[w] <= key.Length; ++i) {
        values.push_back(FragmentValue(text + i, kWidths[w]));
      }
      std::sort(values.begin(), values.end());
      values.erase(std::unique(values.begin(), values.end()), values.end());
      for (const std::uint64_t value : values) ++holders[w][value];
    }
  }

  // Each key's tables: those whose best window holds no fragment shared by
  // more than kShared keys (a probe that meets a shared fragment confirms
  // every key filed under it), and for an Anywhere key the 4-byte stride-1
  // one always; an anchored key that no table takes stays at its placement.
  constexpr std::size_t kLast = kStrided - 1;  // 4 bytes, stride 1
  struct Choice {
    std::uint32_t Key;                   // key number
    std::uint32_t Accepts;               // bit t: the key accepts table t
    std::uint32_t Starts[kStrided];      // best window of each accepted table
  };
  std::vector<Choice> choices;
  std::vector<std::uint32_t> held, scores;
  std::uint32_t keysByMask[1u << kStrided] = {};
  std::vector<std::pair<std::uint64_t, Filed>> starts[std::size(kAnchorWidths)],
      ends[std::size(kAnchorWidths)];
  for (std::uint32_t k = 0; k < keys_.size(); ++k) {
    const Key& key = keys_[k];
    const bool anywhere = key.Anchor == KeyAnchor::Anywhere;
    if (!strided(k)) {
      const Placement& place = placements[k];
      const auto width = static_cast<std::uint32_t>(kAnchorWidths[place.Width]);
      const char* text = texts_.data() + key.Offset;
      const Filed filed = MakeFiled(k, key, text, place.End ? key.Length - width : 0, width);
      (place.End ? ends : starts)[place.Width].push_back({place.Value, filed});
      continue;
    }
    const char* text = texts_.data() + key.Offset;
    Choice choice{k, 0, {}};
    for (std::size_t w = 0; w < std::size(kWidths); ++w) {
      const std::size_t width = kWidths[w];
      if (key.Length < width) continue;
      held.clear();
      scores.clear();
      for (std::uint32_t i = 0; i + width <= key.Length; ++i) {
        const std::uint32_t count = holders[w].at(FragmentValue(text + i, width));
        held.push_back(count);
        scores.push_back(count * 2 + (SpansBlank(text + i, width) ? 0 : 1));
      }
      for (std::size_t s = 0; s < std::size(kStrides); ++s) {
        const auto stride = static_cast<std::uint32_t>(kStrides[s]);
        if (stride > held.size()) continue;
        const Window window = BestWindow(held, scores, stride);
        const std::size_t t = w * std::size(kStrides) + s;
        if (window.MostHeld <= kShared || (anywhere && t == kLast)) {
          choice.Accepts |= 1u << t;
          choice.Starts[t] = window.Start;
        }
      }
    }
    if (choice.Accepts == 0) {  // anchored, and no strided table takes it
      const Placement& place = placements[k];
      const auto width = static_cast<std::uint32_t>(kAnchorWidths[place.Width]);
      const Filed filed = MakeFiled(k, key, text, place.End ? key.Length - width : 0, width);
      (place.End ? ends : starts)[place.Width].push_back({place.Value, filed});
      continue;
    }
    ++keysByMask[choice.Accepts];
    choices.push_back(choice);
  }
  for (std::size_t a = 0; a < std::size(kAnchorWidths); ++a) {
    start_[a].Build(starts[a]);
    end_[a].Build(ends[a]);
  }
  if (choices.empty()) return;

  // Of the sets of tables, the one whose probes a byte are fewest when each
  // key takes the first table of the set it accepts (a set no key of which
  // accepts is out); a table costs 1/S a byte when some key takes it.
  auto taken = [](std::uint32_t accepts, std::uint32_t set) {
    const std::uint32_t both = accepts & set;
    return static_cast<std::size_t>(__builtin_ctz(both));
  };
  std::uint32_t bestSet = (1u << kStrided) - 1;
  double fewest = 2.0 * kStrided;
  for (std::uint32_t set = 1; set < (1u << kStrided); ++set) {
    std::uint32_t used = 0;
    bool every = true;
    for (std::uint32_t mask = 1; mask < (1u << kStrided) && every; ++mask) {
      if (keysByMask[mask] == 0) continue;
      every = (mask & set) != 0;
      if (every) used |= 1u << taken(mask, set);
    }
    if (!every) continue;
    double probes = 0;
    for (std::size_t t = 0; t < kStrided; ++t) {
      if ((used >> t & 1) != 0) probes += 1.0 / static_cast<double>(kStrides[t % std::size(kStrides)]);
    }
    if (probes < fewest) fewest = probes, bestSet = set;
  }

  std::vector<std::pair<std::uint64_t, Filed>> filed[kStrided];
  for (const Choice& choice : choices) {
    const Key& key = keys_[choice.Key];
    const char* text = texts_.data() + key.Offset;
    const std::size_t t = taken(choice.Accepts, bestSet);
    const auto width = static_cast<std::uint32_t>(kWidths[t / std::size(kStrides)]);
    const std::size_t stride = kStrides[t % std::size(kStrides)];
    for (std::uint32_t j = 0; j < stride; ++j) {
      const std::uint32_t at = choice.Starts[t] + j;
      filed[t].push_back({FragmentValue(text + at, width), MakeFiled(choice.Key, key, text, at, width)});
    }
  }
  for (std::size_t t = 0; t < kStrided; ++t) {
    strided_[t].Build(filed[t]);
    if (!filed[t].empty()) {
      probesPerByte_ += 1.0 / static_cast<double>(kStrides[t % std::size(kStrides)]);
    }
  }
}

void LiteralScan::Finish() {
  VIZAD_DCHECK(!finished_);
  finished_ = true;
  numbers_ = {};
  FileKeys(PlaceAnchoredKeys());
}

std::size_t LiteralScan::Bytes() const {
  std::size_t bytes = keys_.capacity() * sizeof(Key) + texts_.capacity();
  for (const Table& table : start_) bytes += table.Bytes();
  for (const Table& table : end_) bytes += table.Bytes();
  for (const Table& table : strided_) bytes += table.Bytes();
  return bytes;
}

}  // namespace vizad
