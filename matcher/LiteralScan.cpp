// LiteralScan: filing keys under their fragments, the tables, and the
// confirmation of a key at the place a fragment puts it.
#include "matcher/LiteralScan.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "matcher/Check.h"
#include "matcher/Fold.h"

namespace vizad {
namespace {

// The folded fragment of four bytes of an already folded text.
std::uint32_t Word(const char* p) {
  // The copy works at any alignment and keeps the bytes in memory order, as FoldedFragment does
  // for the line, so the two words can be compared directly.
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
  // The size of keys_ is the number a new key would get; for a duplicate nothing is inserted and
  // keys_ and texts_ stay as they were.
  const auto [earlier, added] =
      numbers_.try_emplace(folded, static_cast<std::uint32_t>(keys_.size()));
  if (!added) return earlier->second;
  // The map holds its own copy with the anchor byte, which must not get into texts_.
  folded.pop_back();
  // Offset is the size of texts_ before this key's text is appended, so the append has to come
  // after.
  keys_.push_back(
      Key{static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(length), anchor});
  texts_ += folded;
  return static_cast<std::uint32_t>(keys_.size() - 1);
}

bool LiteralScan::Confirm(const Key& key, const char* at, std::size_t lineLength) const {
  // Whole keys share the start table with Start keys, and only this length test tells them apart.
  if (key.Anchor == KeyAnchor::Whole && key.Length != lineLength) return false;
  const char* text = texts_.data() + key.Offset;
  for (std::uint32_t i = 0; i < key.Length; ++i) {
    // Only the line's byte needs folding, since AddKey stored the key's text folded.
    if (Fold(at[i]) != static_cast<unsigned char>(text[i])) return false;
  }
  return true;
}

void LiteralScan::Table::Build(const std::vector<std::pair<std::uint32_t, Filed>>& filed,
                               std::size_t keys) {
  (void)keys;
  Bits = 6;  // at least one word of filter
  while ((std::size_t{1} << Bits) < filed.size() * 8 && Bits < 20) ++Bits;
  // About eight slots per key keep the filter sparse, up to 2^20 slots: 100 keys ask for 800 and
  // get 1024 (Bits 10).
  const std::size_t slots = std::size_t{1} << Bits;
  Seen.assign(slots / 64, 0);
  First.assign(slots + 1, 0);
  // A counting sort: counts go one place up, so the running sum turns them into offsets. With two
  // keys in slot 3 and one in slot 5, First[3..6] becomes 0, 2, 2, 3.
  for (const auto& [fragment, entry] : filed) ++First[Slot(fragment) + 1];
  for (std::size_t h = 0; h < slots; ++h) First[h + 1] += First[h];
  Entries.resize(filed.size());
  Fragment.resize(filed.size());
  // Write positions advance in this copy, because Lookup needs First unchanged.
  std::vector<std::uint32_t> next(First.begin(), First.end() - 1);
  for (const auto& [fragment, entry] : filed) {
    const unsigned slot = Slot(fragment);
    Seen[slot >> 6] |= std::uint64_t{1} << (slot & 63);
    Entries[next[slot]] = entry;
    Fragment[next[slot]++] = fragment;
  }
}

std::size_t LiteralScan::Table::Bytes() const {
  return Seen.capacity() * sizeof(std::uint64_t) + First.capacity() * sizeof(std::uint32_t) +
         Entries.capacity() * sizeof(Filed) + Fragment.capacity() * sizeof(std::uint32_t);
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
    // A key that repeats a fragment, as "ABABAB" does with "ABAB", must add only one to its count.
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    for (const std::uint32_t fragment : seen) ++holders[fragment];
  }
  std::vector<std::pair<std::uint32_t, Filed>> starts, ends, anywhere;
  for (std::uint32_t k = 0; k < keys_.size(); ++k) {
    const Key& key = keys_[k];
    const char* text = texts_.data() + key.Offset;
    switch (key.Anchor) {
      case KeyAnchor::Start:
      case KeyAnchor::Whole:
        starts.push_back({Word(text), Filed{k, 0}});
        break;
      case KeyAnchor::End:
        ends.push_back({Word(text + key.Length - kFragment),
                        Filed{k, static_cast<std::uint32_t>(key.Length - kFragment)}});
        break;
      case KeyAnchor::Anywhere: {
        std::uint32_t best = 0;  // the rarest fragment; the first of equally rare ones
        std::uint32_t bestHolders = ~0u;
        // If "ABCD" is held by three keys and "BCDE" by one, the key "ABCDE" is filed under "BCDE"
        // at offset 1.
        for (std::uint32_t i = 0; i + kFragment <= key.Length; ++i) {
          const std::uint32_t count = holders[Word(text + i)];
          if (count < bestHolders) best = i, bestHolders = count;
        }
        anywhere.push_back({Word(text + best), Filed{k, best}});
        break;
      }
    }
  }
  start_.Build(starts, keys_.size());
  end_.Build(ends, keys_.size());
  anywhere_.Build(anywhere, keys_.size());
  // Build allocates a filter and offsets even for no keys; an empty table can drop them because
  // Scan checks Entries before any Lookup.
  if (starts.empty()) start_ = Table{};
  if (ends.empty()) end_ = Table{};
  if (anywhere.empty()) anywhere_ = Table{};
}

std::size_t LiteralScan::Bytes() const {
  return keys_.capacity() * sizeof(Key) + texts_.capacity() + start_.Bytes() + end_.Bytes() +
         anywhere_.Bytes();
}

}  // namespace vizad
