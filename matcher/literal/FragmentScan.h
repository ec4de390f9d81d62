// FragmentScan: finds which of many literal keys of 4 bytes or more a line
// holds, ASCII letters folded, in one pass over the line. Every key is filed,
// folded, under fragments of itself (4, 8 or 16 bytes) in anchored tables
// (the line's bytes at one place from its start or end) and strided tables
// (the fragments at every S-th position); a probe goes through a filter of
// two bits a filed fragment, and every key filed under a fragment met is
// confirmed in full where the fragment puts it. This header is the run: the
// tables and the const Scan; the filing (which fragment each key goes
// under, and the tables) is FragmentScanBuild.cpp, and learning from the
// lines which fragments are common is FragmentRefiling.h. A few short
// keys that would need a dense strided table of their own go instead to a
// nibble scan (NibbleScan.h) when the CPU runs its vector loop and the
// filing prices it lower; each place it keeps is confirmed as a fragment
// met is. The filing rules with worked examples: docs/design/fragment-scan.md.
// Tested by tests/matcher/FragmentScanTest.cpp.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "matcher/Fold.h"
#include "matcher/literal/LiteralKey.h"
#include "matcher/literal/NibbleScan.h"
#include "matcher/literal/ScanHash.h"

namespace vizad {

struct NibblePlan;  // NibbleScanBuild.h

class FragmentScan {
 public:
  static constexpr std::size_t kFragment = 4;  // the shortest key, and the narrowest fragment
  static constexpr std::size_t kAnchorWidths[] = {16, 8, 4};  // of the anchored tables
  static constexpr std::size_t kEdgeStep = 4;      // anchored fragments lie this many bytes apart
  static constexpr std::size_t kEdgeOffsets = 16;  // offsets from an edge: 0, 4, .., 60
  static constexpr std::size_t kEdgePlaces = 2 * std::size(kAnchorWidths) * kEdgeOffsets;
  static constexpr std::size_t kWidths[] = {8, 4};         // of the strided tables
  static constexpr std::size_t kStrides[] = {8, 4, 2, 1};  // of the strided tables
  static constexpr std::size_t kStrided = std::size(kWidths) * std::size(kStrides);
  static constexpr std::size_t kChunk = 256;  // fragment starts folded at a time
  static_assert(kWidths[0] == 8 && kWidths[1] == kFragment,
                "the strided tables are numbered 8-byte ones first");
  static_assert(kChunk % 8 == 0, "every stride's probes stay in step across chunks");
  static_assert(kChunk % kNibbleBlock == 0 && kWidths[0] >= kNibbleWindow,
                "the nibble scan's blocks of a chunk read within its folded buffer");
  static_assert(kNibbleWindow < kFragment, "a nibble window fits in every key");

  // The value under which the `width` (4, 8 or 16) folded bytes at `folded`
  // are filed: the bytes themselves up to 8, a mix of both halves for 16.
  static std::uint64_t FragmentValue(const char* folded, std::size_t width) {
    if (width == 4) {
      std::uint32_t word;
      std::memcpy(&word, folded, sizeof word);
      return word;
    }
    std::uint64_t low;
    std::memcpy(&low, folded, sizeof low);
    if (width == 8) return low;
    std::uint64_t high;
    std::memcpy(&high, folded + 8, sizeof high);
    return ScanHash::Mix16(low, high);
  }

  // FragmentValue of the `kWidth` bytes at `text` (unfolded), folding them
  // four at a time in registers.
  template <std::size_t kWidth>
  static std::uint64_t FoldedValue(const char* text) {
    static_assert(kWidth % 4 == 0 && kWidth <= 16, "fragments are whole words");
    char folded[kWidth];
    for (std::size_t i = 0; i < kWidth; i += 4) {
      const std::uint32_t word = FoldedFragment(text + i);
      std::memcpy(folded + i, &word, sizeof word);
    }
    return FragmentValue(folded, kWidth);
  }

  // Adds a key of `length` >= kFragment bytes (copied, folded); a key equal
  // to an earlier one up to letter case, with the same anchor, gets the
  // earlier one's number. Returns the key's number, 0, 1, 2, ... Before Finish.
  std::uint32_t AddKey(const char* text, std::size_t length, KeyAnchor anchor);

  // Picks every key's fragments and builds the tables. Once, after the keys.
  void Finish();

  // Calls found(key) for every key the `length` bytes of `line` hold where
  // their anchor says (a key found at two places may be reported twice),
  // and missed(value, width) for every fragment met whose key the line does
  // not hold there. Returns the fragment matches: probes that met a filed
  // fragment, each key filed under it counted. After Finish.
  template <typename Found, typename Missed>
  std::size_t Scan(const char* line, std::size_t length, Found&& found, Missed&& missed) const;
  // The same, for a caller that does not learn from the misses.
  template <typename Found>
  std::size_t Scan(const char* line, std::size_t length, Found&& found) const {
    return Scan(line, length, found, [](std::uint64_t, std::uint32_t) {});
  }

  // The name under which the misses of a fragment of `width` bytes and value
  // `value` are counted, for Refile.
  static std::uint64_t MissName(std::uint64_t value, std::uint32_t width) {
    return value * kHashFactor ^ std::uint64_t{width} << 59;
  }
  // Files every key again, in tables built anew, treating the fragments
  // named in `common` (MissName, sorted) as shared by many keys, so that
  // keys go elsewhere where they can; an empty list gives Finish's filing.
  // Which keys a scan reports never depends on it. After Finish.
  void Refile(std::vector<std::uint64_t> common);
  // What a fragment match costs (its lookup, check and confirmation), in
  // probes: the filing's weight of matches against probes.
  static constexpr double kMatchProbes = 8;

  std::size_t KeyCount() const { return keys_.size(); }
  // Probes a scan makes per byte of a line, over its strided tables, and the
  // nibble scan's pass priced in probes. After Finish.
  double ProbesPerByte() const { return probesPerByte_; }
  // Keys the nibble scan looks for. After Finish.
  std::size_t NibbleKeyCount() const { return nibbleKeys_.size(); }
  std::size_t Bytes() const;  // heap memory held

 private:
  struct Key {
    std::uint32_t Offset;  // where its text begins in texts_
    std::uint32_t Length;  // bytes
    KeyAnchor Anchor;      // where the line must hold it
  };
  // One key filed under a fragment. The key's length and anchor are read
  // from keys_ only once the fragment has matched, which is rare.
  struct Filed {
    std::uint32_t Key;          // key number
    std::uint32_t Fragment;     // offset of the fragment within the key
    std::uint32_t CheckOffset;  // a 4-byte window of the key, far from the fragment
    std::uint32_t Check;        // its folded bytes: most wrong places fail on them
  };
  static_assert(sizeof(Filed) == 4 * sizeof(std::uint32_t), "Filed is four words");
  // The 32 bits of a fragment value a table keeps for a quick refusal: the
  // value itself for 4 bytes.
  static std::uint32_t Tag(std::uint64_t value) {
    return static_cast<std::uint32_t>(value ^ value >> 32);
  }
  // Keys filed by the hash of their fragment's value: slots [First[h], First[h+1]).
  struct Table {
    std::uint32_t Width = 0;           // bytes of the fragments it files
    unsigned Bits = 0;                 // log2 of the slot count, about one a filed fragment
    unsigned FilterBits = 0;           // log2 of the filter's bit count: Bits + 4
    std::vector<ScanHash::Word> Seen;  // filter: the two bits (FilterSpot) of each filed fragment
    std::vector<std::uint32_t> First;  // 2^Bits + 1 offsets into FiledKeys
    std::vector<Filed> FiledKeys;      // keys, grouped by slot
    std::vector<std::uint32_t> Tags;  // Tag of each filed key's fragment value, for a quick refusal

    // Files every (fragment value, filed key) pair of `width`-byte fragments;
    // the table is empty without any.
    void Build(const std::vector<std::pair<std::uint64_t, Filed>>& filed, std::uint32_t width);
    std::size_t Bytes() const;
    unsigned Slot(std::uint64_t value) const { return ScanHash::Top(ScanHash::Of(value), Bits); }
    // The filter word of `value` and the two bits of it that a filed
    // fragment of that value sets (ScanHash::Spot). Two bits a fragment in
    // one word let a fragment through by mistake about a quarter as often
    // as one bit for the same single load.
    std::pair<std::size_t, ScanHash::Word> FilterSpot(std::uint64_t value) const {
      return ScanHash::Spot(ScanHash::Of(value), FilterBits);
    }
    // Whether the filter lets `value` through.
    bool Holds(std::uint64_t value) const {
      const auto [word, bits] = FilterSpot(value);
      return (Seen[word] & bits) == bits;
    }
  };

  // True when the key's text lies at `at` (room for it checked by the caller)
  // and a Whole key is as long as the line.
  bool Confirm(const Key& key, const char* at, std::size_t lineLength) const;
  // Whether the key of `filed`, whose fragment was met at `place`, lies in
  // the line where its anchor says.
  // The check word first: it is in the filed key, and refuses most wrong
  // places before the key itself is read.
  bool Holds(const Filed& filed, const char* place, const char* line, std::size_t length) const {
    const auto at = static_cast<std::size_t>(place - line);
    if (at < filed.Fragment) return false;
    const std::size_t begin = at - filed.Fragment;
    if (begin + filed.CheckOffset + kFragment > length ||
        FoldedFragment(line + begin + filed.CheckOffset) != filed.Check) {
      return false;
    }
    const Key& key = keys_[filed.Key];
    if (begin + key.Length > length) return false;
    if (key.Anchor == KeyAnchor::Start && begin != 0) return false;
    if (key.Anchor == KeyAnchor::End && begin + key.Length != length) return false;
    return Confirm(key, line + begin, length);
  }
  // What filing adds to the holders of a fragment for being common in the
  // lines: enough to make it too shared for a window or an anchored place.
  std::uint32_t CommonPenalty(std::uint64_t value, std::size_t width) const;
  // Files every key, with common_ as it is now, in tables built anew.
  void FileEveryKey();
  // The filed key of key `number` (folded text `text`) under its fragment of
  // `width` bytes at offset `fragment`.
  static Filed MakeFiled(std::uint32_t number, const Key& key, const char* text,
                         std::uint32_t fragment, std::uint32_t width);
  // Where an anchored key goes when it stays in an anchored table: one of
  // the kEdgePlaces places a fragment of an anchored key may lie at, a
  // width at an offset from the line's start or end.
  struct Placement {
    bool End;               // measured from the line's end, else its start
    std::uint8_t Width;     // index into kAnchorWidths
    std::uint8_t Offset;    // bytes between the edge and the fragment, a multiple of kEdgeStep
    std::uint32_t Holders;  // keys filed there with the same fragment
    std::uint64_t Value;    // the fragment's value
    // The place's number, 0 .. kEdgePlaces - 1.
    std::size_t Number() const {
      return ((End ? 1u : 0u) * std::size(kAnchorWidths) + Width) * kEdgeOffsets +
             Offset / kEdgeStep;
    }
  };
  // Every anchored key's place where the fewest share its fragment (the
  // widest of equal ones, then the one nearest the edge, then its first
  // bytes); indexed by key.
  std::vector<Placement> PlaceAnchoredKeys() const;
  using FiledList = std::vector<std::pair<std::uint64_t, Filed>>;  // (fragment value, filed key)
  // Adds key `k` to the list of its placement `at` in `places` (indexed by
  // Placement::Number).
  void PlaceAnchored(std::uint32_t k, const Placement& at, FiledList* places) const;
  // A key the strided tables may take, and the tables that would.
  struct StridedChoice {
    std::uint32_t Key;               // key number
    std::uint32_t Accepts;           // bit t: the key accepts strided table t
    std::uint32_t Clean;             // bit t: the best window of table t holds no common fragment
    std::uint32_t Starts[kStrided];  // best window of each accepted table
  };
  // Sets each choice's accepted tables and their best windows; an Anywhere
  // key always comes out accepting one.
  void ChooseWindows(std::vector<StridedChoice>& choices) const;
  // Gives each Anywhere key of `choices` that accepts no table the one it
  // falls back to (ChooseWindows' last step).
  void TakeWidestWhereNoneAccepted(std::vector<StridedChoice>& choices) const;
  // Files the Anywhere keys, and the anchored keys too many others share an
  // anchored fragment with when a strided table takes them, in the set of
  // strided tables that probes least, those of them it gives a 4-byte
  // table perhaps in the nibble scan instead; then the other anchored keys at their
  // `placements`.
  void FileKeys(const std::vector<Placement>& placements);
  // Of the keys among `choices` that the cheapest set of tables for
  // `keysByMask` and `anchoredByMask` gives a 4-byte table, those the
  // nibble scan takes instead (choice indices), with its plan; none when
  // the strided tables work less. Sets `tableSet` to the cheapest set of
  // tables for the keys it leaves.
  std::vector<std::size_t> ChooseNibbleKeys(const std::vector<StridedChoice>& choices,
                                            const std::uint32_t* keysByMask,
                                            const std::uint32_t* anchoredByMask, NibblePlan& plan,
                                            std::uint32_t& tableSet) const;
  // Builds the nibble scan of the keys `chosen` of `choices` by `plan`.
  void BuildNibbleScan(const std::vector<StridedChoice>& choices,
                       const std::vector<std::size_t>& chosen, const NibblePlan& plan);
  // Builds the anchored tables from `places` (indexed by Placement::Number)
  // and the strided tables from `filed` (kStrided lists), each only when it
  // files a key (FileKeys' last step).
  void BuildTables(const std::vector<FiledList>& places, const FiledList* filed);
  // Confirms every key filed in `table` under `value`, met at `place`; adds
  // the filed keys met to `matches`.
  template <typename Found, typename Missed>
  void Lookup(const Table& table, std::uint64_t value, const char* place, const char* line,
              std::size_t length, Found& found, Missed& missed, std::size_t& matches) const;
  // Confirms every nibble key of each bucket kept at each of the `places`
  // places of the folded chunk `folded`, which begins at `chunk` in the
  // line; adds the keys compared to `matches`.
  template <typename Found>
  void ScanNibbleKeys(const char* folded, std::size_t places, const char* chunk, const char* line,
                      std::size_t length, Found& found, std::size_t& matches) const;
  // Probes the strided table `table` of `width`-byte fragments at every
  // stride-th of the `starts` fragment starts of the folded chunk `folded`,
  // which begins at `chunk` in the line.
  template <std::size_t kWidth, typename Found, typename Missed>
  void Probe(const Table& table, std::size_t stride, const char* folded, std::size_t starts,
             const char* chunk, const char* line, std::size_t length, Found& found, Missed& missed,
             std::size_t& matches) const;

  std::vector<Key> keys_;
  std::vector<std::uint64_t> common_;  // MissName of each common fragment, sorted (Refile)
  std::string texts_;                  // every key's folded text, one after another
  // An anchored table: the keys filed under the fragment that lies at one
  // place from the line's start (Start and Whole keys) or end (End and Whole).
  struct EdgeTable {
    bool End;              // the place is measured from the line's end
    std::uint32_t Offset;  // bytes between the edge and the fragment
    Table Keys;            // the keys filed there, under fragments of Keys.Width bytes
  };
  std::vector<EdgeTable> edges_;  // the places some key is filed at, nearest the edge first
  std::vector<Table> strided_;    // the strided tables that file a key
  std::array<std::uint8_t, kStrided> stridedOf_{};  // per strided table (width-major, then stride):
                                                    // 1 + its place in strided_, 0: none
  // Strided table `t`, or null when it files no key.
  const Table* Strided(std::size_t t) const {
    return stridedOf_[t] == 0 ? nullptr : &strided_[stridedOf_[t] - 1];
  }
  std::unordered_map<std::string, std::uint32_t>
      numbers_;          // folded text + anchor -> key; until Finish
  NibbleTables nibble_;  // the nibble scan's tables, of the keys in nibbleKeys_
  std::array<std::uint32_t, kNibbleBuckets + 1>
      nibbleFirst_{};              // bucket b's keys: [nibbleFirst_[b], nibbleFirst_[b + 1])
  std::vector<Filed> nibbleKeys_;  // the nibble scan's keys by bucket, each under its window
  bool finished_ = false;
  double probesPerByte_ = 0;  // the sum of 1/S over the strided tables in use, and the
                              // nibble pass's price (kNibblePassProbes) when it has keys
};

template <typename Found, typename Missed>
void FragmentScan::Lookup(const Table& table, std::uint64_t value, const char* place,
                          const char* line, std::size_t length, Found& found, Missed& missed,
                          std::size_t& matches) const {
  const unsigned slot = table.Slot(value);
  const std::uint32_t tag = Tag(value);
  for (std::uint32_t e = table.First[slot]; e < table.First[slot + 1]; ++e) {
    if (table.Tags[e] != tag) continue;
    ++matches;
    const Filed& filed = table.FiledKeys[e];
    if (Holds(filed, place, line, length)) {
      found(filed.Key);
    } else {
      missed(value, table.Width);
    }
  }
}

template <typename Found>
void FragmentScan::ScanNibbleKeys(const char* folded, std::size_t places, const char* chunk,
                                  const char* line, std::size_t length, Found& found,
                                  std::size_t& matches) const {
  std::uint64_t kept[kChunk / 64];
  NibbleCandidates(nibble_, folded, places, kept);
  for (std::size_t w = 0; w < (places + 63) / 64; ++w) {
    for (std::uint64_t bits = kept[w]; bits != 0; bits &= bits - 1) {
      const std::size_t place = w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
      for (unsigned buckets = BucketsAt(nibble_, folded + place); buckets != 0;
           buckets &= buckets - 1) {
        const auto bucket = static_cast<unsigned>(__builtin_ctz(buckets));
        for (std::uint32_t e = nibbleFirst_[bucket]; e < nibbleFirst_[bucket + 1]; ++e) {
          ++matches;
          const Filed& filed = nibbleKeys_[e];
          if (Holds(filed, chunk + place, line, length)) found(filed.Key);
        }
      }
    }
  }
}

template <std::size_t kWidth, typename Found, typename Missed>
void FragmentScan::Probe(const Table& table, std::size_t stride, const char* folded,
                         std::size_t starts, const char* chunk, const char* line,
                         std::size_t length, Found& found, Missed& missed,
                         std::size_t& matches) const {
  for (std::size_t i = 0; i < starts; i += stride) {  // kChunk is a multiple of every stride
    const std::uint64_t value = FragmentValue(folded + i, kWidth);
    if (table.Holds(value)) [[unlikely]] {
      Lookup(table, value, chunk + i, line, length, found, missed, matches);
    }
  }
}

template <typename Found, typename Missed>
std::size_t FragmentScan::Scan(const char* line, std::size_t length, Found&& found,
                               Missed&& missed) const {
  std::size_t matches = 0;
  if (length < kFragment) return matches;
  // The line's bytes at each anchored place, once each.
  for (const EdgeTable& table : edges_) {
    const std::uint32_t width = table.Keys.Width;
    if (length < table.Offset + width) continue;
    const char* at = table.End ? line + length - table.Offset - width : line + table.Offset;
    const std::uint64_t value = width == 16  ? FoldedValue<16>(at)
                                : width == 8 ? FoldedValue<8>(at)
                                             : FoldedValue<4>(at);
    if (table.Keys.Holds(value)) {
      Lookup(table.Keys, value, at, line, length, found, missed, matches);
    }
  }
  if (probesPerByte_ == 0) return matches;
  // The line is folded a chunk at a time into a buffer on the stack; then a
  // probe is a load, a multiply and one bit of a filter that stays in L1.
  // A nibble window may begin in the last kNibbleWindow bytes, which no
  // fragment does.
  constexpr std::size_t kWidest = kWidths[0];
  char folded[kChunk + kWidest - 1];
  const bool nibbles = !nibbleKeys_.empty();
  const std::size_t shortest = nibbles ? kNibbleWindow : kFragment;
  for (std::size_t chunk = 0; chunk + shortest <= length; chunk += kChunk) {
    const std::size_t bytes = std::min(length - chunk, kChunk + kWidest - 1);
    FoldInto(folded, line + chunk, bytes);
    if (nibbles) {
      // The vector loop reads whole blocks: the bytes past the line's end
      // that it reads are zeros, whose places it clears anyway.
      std::memset(folded + bytes, 0, std::min(sizeof folded - bytes, kNibbleBlock));
      ScanNibbleKeys(folded, std::min(kChunk, bytes - kNibbleWindow + 1), line + chunk, line,
                     length, found, matches);
    }
    for (std::size_t s = 0; s < std::size(kStrides); ++s) {
      const Table* wide = Strided(s);
      if (wide != nullptr && bytes >= kWidest) {
        Probe<kWidest>(*wide, kStrides[s], folded, std::min(kChunk, bytes - kWidest + 1),
                       line + chunk, line, length, found, missed, matches);
      }
      const Table* narrow = Strided(std::size(kStrides) + s);
      if (narrow != nullptr && bytes >= kFragment) {
        Probe<kFragment>(*narrow, kStrides[s], folded, std::min(kChunk, bytes - kFragment + 1),
                         line + chunk, line, length, found, missed, matches);
      }
    }
  }
  return matches;
}

}  // namespace vizad
