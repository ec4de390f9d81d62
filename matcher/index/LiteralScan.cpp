// LiteralScan: filing keys under their fragments, the tables, and the
// confirmation of a key at the place a fragment puts it.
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

// The folded fragment of four bytes of an already folded text.
std::uint32_t Word(const char* p) {
  std::uint32_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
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
                                          std::uint32_t fragment) {
  // The check window: at the key's start or end, whichever lies farther
  // from the fragment.
  const std::uint32_t last = key.Length - static_cast<std::uint32_t>(kFragment);
  const std::uint32_t check = fragment >= last - fragment ? 0 : last;
  return Filed{number, fragment, key.Length, check, Word(text + check)};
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

void LiteralScan::Table::Build(const std::vector<std::pair<std::uint32_t, Filed>>& filed) {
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
  for (const auto& [fragment, entry] : filed) ++First[Slot(fragment) + 1];
  for (std::size_t h = 0; h < slots; ++h) First[h + 1] += First[h];
  Entries.resize(filed.size());
  Fragment.resize(filed.size());
  std::vector<std::uint32_t> next(First.begin(), First.end() - 1);
  for (const auto& [fragment, entry] : filed) {
    const unsigned slot = Slot(fragment);
    const unsigned bit = (fragment * kHashFactor) >> (32 - FilterBits);
    Seen[bit >> 6] |= std::uint64_t{1} << (bit & 63);
    Entries[next[slot]] = entry;
    Fragment[next[slot]++] = fragment;
  }
}

std::size_t LiteralScan::Table::Bytes() const {
  return Seen.capacity() * sizeof(std::uint64_t) + First.capacity() * sizeof(std::uint32_t) +
         Entries.capacity() * sizeof(Filed) + Fragment.capacity() * sizeof(std::uint32_t);
}

void LiteralScan::HolderCounts(const Key& key,
                               std::unordered_map<std::uint32_t, std::uint32_t>& holders,
                               std::vector<std::uint32_t>& counts) const {
  const char* text = texts_.data() + key.Offset;
  counts.clear();
  for (std::uint32_t w = 0; w + kFragment <= key.Length; ++w)
    counts.push_back(holders[Word(text + w)]);
}

std::pair<std::uint32_t, std::uint32_t> LiteralScan::BestWindow(
    const std::vector<std::uint32_t>& counts, std::uint32_t width) {
  std::uint32_t best = 0;
  std::uint64_t bestSum = ~std::uint64_t{0};
  std::uint32_t bestMost = 0;
  for (std::uint32_t w = 0; w + width <= counts.size(); ++w) {
    std::uint64_t sum = 0;
    std::uint32_t most = 0;
    for (std::uint32_t j = 0; j < width; ++j) {
      sum += counts[w + j];
      most = std::max(most, counts[w + j]);
    }
    if (sum < bestSum) best = w, bestSum = sum, bestMost = most;
  }
  return {best, bestMost};
}

std::uint32_t LiteralScan::ChosenStride(std::uint32_t key,
                                        const std::vector<std::uint32_t>& strides) const {
  for (const std::uint32_t stride : strides) {  // widest first
    if (stride <= acceptable_[key]) return stride;
  }
  return 1;
}

void LiteralScan::Finish() {
  VIZAD_DCHECK(!finished_);
  finished_ = true;
  numbers_ = {};
  // How many Anywhere keys hold each fragment, each key counted once.
  std::unordered_map<std::uint32_t, std::uint32_t> holders;
  std::vector<std::uint32_t> seen;
  for (const Key& key : keys_) {
    if (key.Anchor != KeyAnchor::Anywhere) continue;
    seen.clear();
    for (std::uint32_t i = 0; i + kFragment <= key.Length; ++i) {
      seen.push_back(Word(texts_.data() + key.Offset + i));
    }
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    for (const std::uint32_t fragment : seen) ++holders[fragment];
  }
  // Each Anywhere key's widest acceptable stride: the widest whose best
  // window holds no fragment shared by more than kShared keys (a probe that
  // finds a shared fragment checks every key filed under it); 1 always is.
  std::vector<std::uint32_t> acceptable(keys_.size(), 1);
  std::size_t keysAt[std::size(kStrides)] = {};  // Anywhere keys by acceptable stride
  std::vector<std::uint32_t> counts;             // holders of each fragment start of one key
  for (std::uint32_t k = 0; k < keys_.size(); ++k) {
    const Key& key = keys_[k];
    if (key.Anchor != KeyAnchor::Anywhere) continue;
    HolderCounts(key, holders, counts);
    std::size_t t = 0;
    for (; kStrides[t] > 1; ++t) {
      const auto width = static_cast<std::uint32_t>(kStrides[t]);
      if (width <= counts.size() && BestWindow(counts, width).second <= kShared) break;
    }
    acceptable[k] = static_cast<std::uint32_t>(kStrides[t]);
    ++keysAt[t];
  }
  // The strides in use: of the sets of strides that hold 1, the one whose
  // probes a byte (1/S for every stride some key takes, each key taking the
  // widest of the set it accepts) are fewest.
  std::vector<std::uint32_t> strides = {1};  // widest first
  double fewest = 2.0;
  for (unsigned set = 0; set < (1u << (std::size(kStrides) - 1)); ++set) {
    std::vector<std::uint32_t> trial = {1};
    for (std::size_t t = 0; t + 1 < std::size(kStrides); ++t) {
      if ((set >> t & 1) != 0) trial.push_back(static_cast<std::uint32_t>(kStrides[t]));
    }
    std::sort(trial.rbegin(), trial.rend());
    double probes = 0;
    for (const std::uint32_t stride : trial) {
      bool used = false;
      for (std::size_t t = 0; t < std::size(kStrides); ++t) {
        if (keysAt[t] == 0) continue;
        const std::uint32_t taken = *std::find_if(
            trial.begin(), trial.end(), [&](std::uint32_t s) { return s <= kStrides[t]; });
        used = used || taken == stride;
      }
      if (used) probes += 1.0 / stride;
    }
    if (probes < fewest) fewest = probes, strides = trial;
  }
  acceptable_ = std::move(acceptable);

  std::vector<std::pair<std::uint32_t, Filed>> starts, ends;
  std::vector<std::pair<std::uint32_t, Filed>> strided[std::size(kStrides)];
  for (std::uint32_t k = 0; k < keys_.size(); ++k) {
    const Key& key = keys_[k];
    const char* text = texts_.data() + key.Offset;
    const std::uint32_t startCount = key.Length - static_cast<std::uint32_t>(kFragment) + 1;
    switch (key.Anchor) {
      case KeyAnchor::Start:
      case KeyAnchor::Whole:
        starts.push_back({Word(text), MakeFiled(k, key, text, 0)});
        break;
      case KeyAnchor::End:
        ends.push_back(
            {Word(text + key.Length - kFragment), MakeFiled(k, key, text, startCount - 1)});
        break;
      case KeyAnchor::Anywhere: {
        const std::uint32_t width = ChosenStride(k, strides);
        HolderCounts(key, holders, counts);
        const std::uint32_t best = BestWindow(counts, width).first;
        std::size_t t = 0;
        while (kStrides[t] != width) ++t;
        for (std::uint32_t j = 0; j < width; ++j) {
          strided[t].push_back({Word(text + best + j), MakeFiled(k, key, text, best + j)});
        }
        break;
      }
    }
  }
  start_.Build(starts);
  end_.Build(ends);
  for (std::size_t t = 0; t < std::size(kStrides); ++t) anywhere_[t].Build(strided[t]);
  acceptable_ = {};
}

std::size_t LiteralScan::Bytes() const {
  return keys_.capacity() * sizeof(Key) + texts_.capacity() + start_.Bytes() + end_.Bytes() +
         [this] {
           std::size_t bytes = 0;
           for (const Table& table : anywhere_) bytes += table.Bytes();
           return bytes;
         }();
}

}  // namespace vizad
