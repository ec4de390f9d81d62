// LiteralScan: finds which of many literal keys a line holds, ASCII letters
// folded, in one pass over the line.
//
// Every key is at least kFragment (4) bytes long and is filed under 4-byte
// fragments of itself, folded: a key that must begin the line under its
// first four bytes, one that must end it under its last four, and one that
// may lie anywhere under S consecutive fragments, S one of 8, 4, 2, 1. A
// line is then looked up in these tables:
//
//   start table        the line's first four bytes, once
//   end table          the line's last four bytes, once
//   stride-S tables    the four bytes at every S-th position: a key that
//                      begins at q covers the fragment starts q+w .. q+w+S-1
//                      of its window, of which exactly one is a multiple of S
//
// A key accepts a stride S when it is long enough (S <= length - 3) and has
// a window of S starts none of whose fragments more than a few keys share;
// each key's window is the run of S starts the fewest keys share. Of the
// sets of strides (1 always among them) the one whose probes a byte are
// fewest is used, each key taking the widest stride of the set it accepts.
// A filter of 16 bits per filed fragment answers most probes from L1, and
// every key filed under a fragment found is confirmed in full at the place
// the fragment puts it. With the key "Orlaith tells you, '" (20 bytes, S =
// 8) a 42-byte line is probed at 0, 8, .., 32; the line "Orlaith says, 'hi'"
// may hit a fragment "ORLA", and the confirmation refuses it. A key
// "Orla hits " (all of whose 8-windows hold " HIT", which many keys share)
// takes S = 4 with the window "ORLA" .. "A HI". Measured on the trigger
// workload (callgrind, instructions a line at 300 / 3,000 triggers): every
// stride always 2,586 / 4,456, {8, 1} always 2,159 / 4,001, the set chosen
// per tree 1,986 / 3,900.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "matcher/Fold.h"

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
  static constexpr std::uint32_t kHashFactor = 0x9E3779B1u;  // multiplicative hash of a fragment
  static constexpr std::size_t kStrides[] = {8, 4, 2, 1};    // of the Anywhere tables
  static constexpr std::size_t kChunk = 256;                 // fragment starts folded at a time
  static_assert(kChunk % 8 == 0, "every stride's probes stay in step across chunks");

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
    std::uint32_t Key;          // key number
    std::uint32_t Fragment;     // offset of the fragment within the key
    std::uint32_t Length;       // the key's length
    std::uint32_t CheckOffset;  // a second 4-byte window of the key, far from the fragment
    std::uint32_t Check;        // its folded bytes: most wrong places fail on them
  };
  static_assert(sizeof(Filed) == 5 * sizeof(std::uint32_t), "Filed is five words");
  // Keys filed by the hash of their fragment: slots [First[h], First[h+1]).
  struct Table {
    unsigned Bits = 0;                 // log2 of the slot count, about one a filed fragment
    unsigned FilterBits = 0;           // log2 of the filter's bit count: Bits + 4
    std::vector<std::uint64_t> Seen;   // filter: a bit per top FilterBits of a hash that a key has
    std::vector<std::uint32_t> First;  // 2^Bits + 1 offsets into Entries
    std::vector<Filed> Entries;        // keys, grouped by slot
    std::vector<std::uint32_t> Fragment;  // folded fragment of each entry, for a quick refusal

    // Files every (fragment, entry) pair; the table is empty without any.
    void Build(const std::vector<std::pair<std::uint32_t, Filed>>& filed);
    std::size_t Bytes() const;
    unsigned Slot(std::uint32_t fragment) const {
      return static_cast<unsigned>((fragment * kHashFactor) >> (32 - Bits));
    }
    // Whether the filter lets `fragment` through.
    bool Holds(std::uint32_t fragment) const {
      const unsigned bit = (fragment * kHashFactor) >> (32 - FilterBits);
      return (Seen[bit >> 6] >> (bit & 63) & 1) != 0;
    }
  };

  // True when the key's text lies at `at` (room for it checked by the caller)
  // and a Whole key is as long as the line.
  bool Confirm(const Key& key, const char* at, std::size_t lineLength) const;
  // The entry of key `number` (folded text `text`) under its fragment at `fragment`.
  static Filed MakeFiled(std::uint32_t number, const Key& key, const char* text,
                         std::uint32_t fragment);
  // Into `counts`, for each fragment start of `key`, how many keys hold its
  // fragment (`holders`: keys by fragment). During Finish.
  void HolderCounts(const Key& key, std::unordered_map<std::uint32_t, std::uint32_t>& holders,
                    std::vector<std::uint32_t>& counts) const;
  // The window of `width` fragment starts whose `counts` add up least (the
  // first of equal ones), and the largest count in it.
  static std::pair<std::uint32_t, std::uint32_t> BestWindow(
      const std::vector<std::uint32_t>& counts, std::uint32_t width);
  // The stride key `key` takes: the widest of `strides` (widest first) that it
  // accepts. During Finish.
  std::uint32_t ChosenStride(std::uint32_t key, const std::vector<std::uint32_t>& strides) const;
  template <typename Found>
  void Lookup(const Table& table, std::uint32_t fragment, const char* place, const char* line,
              std::size_t length, Found& found) const;

  std::vector<Key> keys_;
  std::string texts_;                    // every key's folded text, one after another
  Table start_;                          // Start and Whole keys, by their first fragment
  Table end_;                            // End keys, by their last fragment
  Table anywhere_[std::size(kStrides)];  // Anywhere keys, by the fragments of their window
  std::unordered_map<std::string, std::uint32_t>
      numbers_;                            // folded text + anchor -> key; until Finish
  std::vector<std::uint32_t> acceptable_;  // each key's widest acceptable stride; during Finish
  bool finished_ = false;
};

template <typename Found>
void LiteralScan::Lookup(const Table& table, std::uint32_t fragment, const char* place,
                         const char* line, std::size_t length, Found& found) const {
  const unsigned slot = table.Slot(fragment);
  for (std::uint32_t e = table.First[slot]; e < table.First[slot + 1]; ++e) {
    if (table.Fragment[e] != fragment) continue;
    const Filed& filed = table.Entries[e];
    const auto at = static_cast<std::size_t>(place - line);
    if (at < filed.Fragment || at - filed.Fragment + filed.Length > length) continue;
    const char* begin = place - filed.Fragment;
    if (FoldedFragment(begin + filed.CheckOffset) != filed.Check) continue;
    if (Confirm(keys_[filed.Key], begin, length)) found(filed.Key);
  }
}

template <typename Found>
void LiteralScan::Scan(const char* line, std::size_t length, Found&& found) const {
  if (length < kFragment) return;
  const char* last = line + length - kFragment;
  if (!start_.Entries.empty() && start_.Holds(FoldedFragment(line))) {
    Lookup(start_, FoldedFragment(line), line, line, length, found);
  }
  if (!end_.Entries.empty() && end_.Holds(FoldedFragment(last))) {
    Lookup(end_, FoldedFragment(last), last, line, length, found);
  }
  // The line is folded a chunk at a time into a buffer on the stack; then a
  // probe is a load, a multiply and one bit of a filter that stays in L1.
  char folded[kChunk + kFragment - 1];
  for (std::size_t chunk = 0; chunk + kFragment <= length; chunk += kChunk) {
    const std::size_t bytes = std::min(length - chunk, kChunk + kFragment - 1);
    FoldInto(folded, line + chunk, bytes);
    const std::size_t starts = bytes - kFragment + 1;  // fragment starts in this chunk
    for (std::size_t t = 0; t < std::size(kStrides); ++t) {
      const Table& table = anywhere_[t];
      if (table.Entries.empty()) continue;
      const std::uint64_t* seen = table.Seen.data();
      const unsigned shift = 32 - table.FilterBits;
      for (std::size_t i = 0; i < starts; i += kStrides[t]) {  // kChunk is a multiple of 8
        std::uint32_t fragment;
        std::memcpy(&fragment, folded + i, sizeof fragment);
        const std::uint32_t bit = (fragment * kHashFactor) >> shift;
        if ((seen[bit >> 6] >> (bit & 63) & 1) != 0) [[unlikely]] {
          Lookup(table, fragment, line + chunk + i, line, length, found);
        }
      }
    }
  }
}

}  // namespace vizad
