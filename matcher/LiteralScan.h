// LiteralScan: finds which of many literal keys a line holds, ASCII letters
// folded, in one pass over the line.
//
// Every key is at least kFragment (4) bytes long and is filed under one
// 4-byte fragment of itself, folded: a key that must begin the line under its
// first four bytes, one that must end it under its last four, one that may
// lie anywhere under its rarest four (the fragment fewest keys share). A line
// is then looked up in three tables:
//
//   start table     the line's first four bytes, once
//   end table       the line's last four bytes, once
//   anywhere table  the four bytes at every position; a 1-bit-per-slot
//                   filter answers most positions from L1
//
// and every key filed under a fragment found is confirmed in full at the
// place the fragment puts it. With the key "Orlaith tells you, '" filed under
// "ORLA" (rarer among the keys than " TEL"), the line
// "Orlaith says, 'hi'" finds "ORLA" at 0, and the confirmation refuses it;
// "Bramble tells you, 'x'" holds " TEL" but no key is filed under it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace vizad {

// Where a key must lie in the line.
enum class KeyAnchor : std::uint8_t {
  Anywhere,  // any place
  Start,     // beginning at the line's first byte
  End,       // ending at the line's last byte
  Whole,     // the whole line
};

class LiteralScan {
 public:
  static constexpr std::size_t kFragment = 4;  // bytes of the fragment a key is filed under

  // Adds a key of `length` >= kFragment bytes (copied, folded); a key equal
  // to an earlier one up to letter case, with the same anchor, gets the
  // earlier one's number. Returns the key's number, 0, 1, 2, ... Before Finish.
  std::uint32_t AddKey(const char* text, std::size_t length, KeyAnchor anchor);

  // Picks every key's fragment and builds the tables. Once, after the keys.
  void Finish();

  // Calls found(key) for every key the `length` bytes of `line` hold where
  // their anchor says (a key found at two places may be reported twice).
  template <typename Found>
  void Scan(const char* line, std::size_t length, Found&& found) const;

  std::size_t KeyCount() const { return keys_.size(); }
  std::size_t Bytes() const;  // heap memory held

 private:
  struct Key {
    std::uint32_t Offset;  // where its text begins in texts_
    std::uint32_t Length;  // bytes
    KeyAnchor Anchor;      // where the line must hold it
  };
  // One key filed under a fragment.
  struct Filed {
    std::uint32_t Key;       // key number
    std::uint32_t Fragment;  // offset of the fragment within the key
  };
  // Keys filed by the hash of their fragment: slots [First[h], First[h+1]).
  struct Table {
    unsigned Bits = 0;                    // log2 of the slot count
    std::vector<std::uint64_t> Seen;      // filter: bit h set when slot h holds a key
    std::vector<std::uint32_t> First;     // 2^Bits + 1 offsets into Entries
    std::vector<Filed> Entries;           // keys, grouped by slot
    std::vector<std::uint32_t> Fragment;  // folded fragment of each entry, for a quick refusal

    void Build(const std::vector<std::pair<std::uint32_t, Filed>>& filed, std::size_t keys);
    std::size_t Bytes() const;
    unsigned Slot(std::uint32_t fragment) const {
      return static_cast<unsigned>((fragment * 0x9E3779B1u) >> (32 - Bits));
    }
  };

  // True when the key's text lies at `at` (room for it checked by the caller)
  // and a Whole key is as long as the line.
  bool Confirm(const Key& key, const char* at, std::size_t lineLength) const;
  template <typename Found>
  void Lookup(const Table& table, std::uint32_t fragment, const char* place, const char* line,
              std::size_t length, Found& found) const;

  std::vector<Key> keys_;
  std::string texts_;  // every key's folded text, one after another
  Table start_;        // Start and Whole keys, by their first fragment
  Table end_;          // End keys, by their last fragment
  Table anywhere_;     // Anywhere keys, by their rarest fragment
  std::unordered_map<std::string, std::uint32_t>
      numbers_;  // folded text + anchor -> key; until Finish
  bool finished_ = false;
};

// The four bytes at `p`, ASCII letters folded to upper case, as one word.
inline std::uint32_t FoldedFragment(const char* p) {
  // Bytes 'a'..'z' lose their 0x20 bit, all four at once: bit 7 of `atLeastA`
  // is set where the low seven bits are >= 'a', of `aboveZ` where they are
  // > 'z', and bytes from 0x80 up are left alone.
  std::uint32_t word;
  std::memcpy(&word, p, sizeof word);
  const std::uint32_t low = word & 0x7F7F7F7Fu;
  const std::uint32_t atLeastA = low + 0x1F1F1F1Fu;  // 0x80 - 'a' in every byte
  const std::uint32_t aboveZ = low + 0x05050505u;    // 0x80 - ('z' + 1)
  const std::uint32_t lower = atLeastA & ~aboveZ & ~word & 0x80808080u;
  return word ^ (lower >> 2);
}

template <typename Found>
void LiteralScan::Lookup(const Table& table, std::uint32_t fragment, const char* place,
                         const char* line, std::size_t length, Found& found) const {
  const unsigned slot = table.Slot(fragment);
  if ((table.Seen[slot >> 6] >> (slot & 63) & 1) == 0) [[likely]]
    return;
  for (std::uint32_t e = table.First[slot]; e < table.First[slot + 1]; ++e) {
    if (table.Fragment[e] != fragment) continue;
    const Filed& filed = table.Entries[e];
    const Key& key = keys_[filed.Key];
    const auto at = static_cast<std::size_t>(place - line);
    if (at < filed.Fragment || at - filed.Fragment + key.Length > length) continue;
    if (Confirm(key, place - filed.Fragment, length)) found(filed.Key);
  }
}

template <typename Found>
void LiteralScan::Scan(const char* line, std::size_t length, Found&& found) const {
  if (length < kFragment) return;
  if (!start_.Entries.empty()) Lookup(start_, FoldedFragment(line), line, line, length, found);
  const char* last = line + length - kFragment;
  if (!end_.Entries.empty()) Lookup(end_, FoldedFragment(last), last, line, length, found);
  if (anywhere_.Entries.empty()) return;
  for (const char* p = line; p <= last; ++p) {
    Lookup(anywhere_, FoldedFragment(p), p, line, length, found);
  }
}

}  // namespace vizad
