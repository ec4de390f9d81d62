// LiteralScan: finds which of many literal keys a line holds, ASCII letters
// folded, in one pass over the line.
//
// Every key is at least kFragment (4) bytes long and is filed, folded, under
// fragments of itself:
//
//   a key that must begin the line   under its first 16, 8 or 4 bytes, or
//                                    those at an offset of 4, 8, .., 60
//                                    from its start when more than a few
//                                    keys share its first ones
//   a key that must end the line     the same from its end
//   a key that is the whole line     under either
//   a key that may lie anywhere      under S consecutive fragments of 8 or
//                                    4 bytes, S one of 8, 4, 2, 1; so is an
//                                    anchored key whose anchored fragments
//                                    too many others share: 400 tails "for
//                                    <n> points of damage." share their last
//                                    16 bytes, not "for 57 p"
//
// and a line is looked up in these tables:
//
//   anchored tables    the line's bytes at each place some key is filed
//                      at (its first 16, its 8 at offset 28, ...), once each
//   strided tables     the 8 or 4 bytes at every S-th position: a key that
//                      begins at q covers the fragment starts q+w .. q+w+S-1
//                      of its window, of which exactly one is a multiple of S
//
// Each key is filed where the fewest other keys share its fragment, since a
// fragment met is confirmed for every key filed under it: 300 keys "Your
// <skill> skill has increased to <n>." share their first 16 bytes by the
// dozen, and their last 16 bytes ("increased to 57.") hardly at all; 480
// keys "Your faction standing with <group> of <place> got " share their
// first and their last bytes by the dozen, and hardly any the 16 bytes at
// offset 28. Measured on the families workload (3,000 triggers, one core,
// in process): filed at the edges only, the tree of "You..." triggers met
// 63 fragments a line and was walked node by node, 297 ns a line; filed at
// offsets, about one, indexed, 207 ns.
//
// An Anywhere key accepts a table (width w, stride S) when it is long enough
// (S <= length - w + 1) and has a window of S starts none of whose fragments
// more than a few keys share, and always the widest stride of the widest
// fragments it is long enough for; of its windows it takes the one whose
// fragments the fewest keys share, and of equal ones one whose fragments
// span a blank (word boundaries are rarer in text than the inside of a
// word: " THE" and "TION" meet nearly every English line). Of the sets of
// tables that give every Anywhere key one it accepts, the one whose work a
// byte is least is used (1/S probes for each table in use, and the fragment
// matches of each key's width), each key taking the first table of the set
// it accepts, 8-byte fragments before 4-byte ones, wide strides before
// narrow ones; an anchored key that the set gives no table stays anchored. With the key "Orlaith
// tells you, '" (20 bytes: an 8-byte stride-8 window) a 42-byte line is probed at 0, 8,
// .., 32; the line "Orlaith says, 'hi'" may meet the fragment "ORLAITH ",
// and the confirmation refuses it. Measured with the scale workload's
// 10,000 patterns on the bench corpus (one core, in process): 4-byte
// fragments only, 36 fragment matches a scan and 770 ns a line; with the
// 8-byte fragments, the anchored widths and the set chosen for probes and
// matches together, 1.5 matches a scan and 390 ns a line.
//
// Which fragments are common in text only the lines can tell: the key "You
// have slain " shares every fragment with the keys "You have slain
// <creature>!", and its stride-8 window holds "YOU HAVE", which every "You
// have entered <zone>." line meets. So the scan notes, over its first 32
// lines, the fragments met whose keys the lines did not hold; files the keys
// again, those met twice or more counted as shared by many; measures the new
// filing over the next 32 lines and keeps it only when it worked less
// (probes, and fragment matches at 8 probes each). On the triggers workload
// at 300 patterns this cut fragment matches from 1.2 to 0.7 a line and the
// time from 114 to 101 ns a line; at 1,000 and 3,000 the new filing probed
// more and the old one came back.
//
// A filter of 16 bits per filed fragment answers most probes from L1, and
// every key filed under a fragment found is confirmed in full at the place
// the fragment puts it. Tested by tests/matcher/LiteralScanTest.cpp.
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
  static constexpr std::size_t kFragment = 4;  // the shortest key, and the narrowest fragment
  static constexpr std::uint64_t kHashFactor = 0x9E3779B97F4A7C15u;  // multiplicative hash
  static constexpr std::size_t kAnchorWidths[] = {16, 8, 4};         // of the anchored tables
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
    return low ^ ((high << 29 | high >> 35) * kHashFactor);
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
  // their anchor says (a key found at two places may be reported twice).
  // Returns the fragment matches: probes that met a filed fragment, each
  // key filed under it counted.
  template <typename Found>
  std::size_t Scan(const char* line, std::size_t length, Found&& found) const;

  // Counts one scan, of a line of `length` bytes that met `matches`
  // fragments (Scan's result), toward what the scan learns of the lines.
  // Over the first kLearningScans scans after Finish, the fragments that
  // probes met but whose keys the line did not hold are noted; then the
  // keys are filed again, away from the fragments met kCommonMisses times
  // or more where they can be ("YOU HAVE" of the key "You have slain ",
  // which every "You have entered ..." line meets). The next kLearningScans
  // scans measure the new filing's work (probes and fragment matches) and
  // the old one comes back when it is not less. Which keys a scan reports
  // never depends on it. After each Scan.
  void LearnFromScan(std::size_t matches, std::size_t length) {
    if (learningScans_ != 0) [[unlikely]]
      NoteLearningScan(matches, length);  // else learnt
  }
  static constexpr std::uint32_t kLearningScans = 32;  // scans learnt from, then measured
  static constexpr std::uint32_t kCommonMisses = 2;    // misses that make a fragment common

  std::size_t KeyCount() const { return keys_.size(); }
  // Probes a scan makes per byte of a line, over its strided tables. After Finish.
  double ProbesPerByte() const { return probesPerByte_; }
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
    std::vector<std::uint64_t> Seen;   // filter: the two bits (FilterSpot) of each filed fragment
    std::vector<std::uint32_t> First;  // 2^Bits + 1 offsets into Entries
    std::vector<Filed> Entries;        // keys, grouped by slot
    std::vector<std::uint32_t> Tags;   // Tag of each entry's fragment value, for a quick refusal

    // Files every (fragment value, entry) pair of `width`-byte fragments;
    // the table is empty without any.
    void Build(const std::vector<std::pair<std::uint64_t, Filed>>& filed, std::uint32_t width);
    std::size_t Bytes() const;
    unsigned Slot(std::uint64_t value) const {
      return static_cast<unsigned>((value * kHashFactor) >> (64 - Bits));
    }
    // The filter word of `value` and the two bits of it that a filed
    // fragment of that value sets: the bit the hash's top FilterBits name
    // and the one its next 6 bits name in the same word. Two bits a
    // fragment in one word let a fragment through by mistake about a
    // quarter as often as one bit (16 bits a slot: 1.4% against 6%) for the
    // same single load.
    std::pair<std::size_t, std::uint64_t> FilterSpot(std::uint64_t value) const {
      const std::uint64_t hash = value * kHashFactor;
      const auto bit = static_cast<unsigned>(hash >> (64 - FilterBits));
      const auto second = static_cast<unsigned>(hash >> (58 - FilterBits)) & 63;
      return {bit >> 6, (std::uint64_t{1} << (bit & 63)) | (std::uint64_t{1} << second)};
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
  // The check word first: it is in the entry, and refuses most wrong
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
  static constexpr std::size_t kMostMisses = 4096;  // misses kept while learning
  // A fragment a probe met whose key the line did not hold.
  struct Miss {
    std::uint64_t Value;  // the fragment's value
    std::uint32_t Width;  // its bytes
  };
  // The name under which misses of a fragment are counted.
  static std::uint64_t MissName(std::uint64_t value, std::uint32_t width) {
    return value * kHashFactor ^ std::uint64_t{width} << 59;
  }
  // What filing adds to the holders of a fragment for being common in the
  // lines: enough to make it too shared for a window or an anchored place.
  std::uint32_t CommonPenalty(std::uint64_t value, std::size_t width) const;
  // LearnFromScan while scans are left to learn from or to measure.
  void NoteLearningScan(std::size_t matches, std::size_t length);
  // Files every key, with common_ as it is now, in tables built anew.
  void FileEveryKey();
  // The entry of key `number` (folded text `text`) under its fragment of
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
  using FiledList = std::vector<std::pair<std::uint64_t, Filed>>;  // (fragment value, entry)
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
  // strided tables that probes least; then the other anchored keys at
  // their `placements`.
  void FileKeys(const std::vector<Placement>& placements);
  // Builds the anchored tables from `places` (indexed by Placement::Number)
  // and the strided tables from `filed` (kStrided lists), each only when it
  // files a key (FileKeys' last step).
  void BuildTables(const std::vector<FiledList>& places, const FiledList* filed);
  // Confirms every key filed in `table` under `value`, met at `place`; adds
  // the entries met to `matches`.
  template <typename Found>
  void Lookup(const Table& table, std::uint64_t value, const char* place, const char* line,
              std::size_t length, Found& found, std::size_t& matches) const;
  // Probes the strided table `table` of `width`-byte fragments at every
  // stride-th of the `starts` fragment starts of the folded chunk `folded`,
  // which begins at `chunk` in the line.
  template <std::size_t kWidth, typename Found>
  void Probe(const Table& table, std::size_t stride, const char* folded, std::size_t starts,
             const char* chunk, const char* line, std::size_t length, Found& found,
             std::size_t& matches) const;

  std::vector<Key> keys_;
  mutable std::vector<Miss> misses_;   // while learning: the misses of the scans so far
  std::uint32_t learningScans_ = 0;    // scans still to learn from, or to measure the new filing on
  bool refiled_ = false;               // the keys are filed away from the common fragments
  double learntWork_ = 0;              // the work of the scans learnt from, in probes
  double refiledWork_ = 0;             // the work of the scans measured after filing again
  std::vector<std::uint64_t> common_;  // MissName of each common fragment, sorted; once learnt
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
      numbers_;  // folded text + anchor -> key; until Finish
  bool finished_ = false;
  double probesPerByte_ = 0;  // the sum of 1/S over the strided tables in use
};

template <typename Found>
void LiteralScan::Lookup(const Table& table, std::uint64_t value, const char* place,
                         const char* line, std::size_t length, Found& found,
                         std::size_t& matches) const {
  const unsigned slot = table.Slot(value);
  const std::uint32_t tag = Tag(value);
  for (std::uint32_t e = table.First[slot]; e < table.First[slot + 1]; ++e) {
    if (table.Tags[e] != tag) continue;
    ++matches;
    const Filed& filed = table.Entries[e];
    if (Holds(filed, place, line, length)) {
      found(filed.Key);
    } else if (learningScans_ != 0 && misses_.size() < kMostMisses) [[unlikely]] {
      misses_.push_back(Miss{value, table.Width});
    }
  }
}

template <std::size_t kWidth, typename Found>
void LiteralScan::Probe(const Table& table, std::size_t stride, const char* folded,
                        std::size_t starts, const char* chunk, const char* line, std::size_t length,
                        Found& found, std::size_t& matches) const {
  for (std::size_t i = 0; i < starts; i += stride) {  // kChunk is a multiple of every stride
    const std::uint64_t value = FragmentValue(folded + i, kWidth);
    if (table.Holds(value)) [[unlikely]] {
      Lookup(table, value, chunk + i, line, length, found, matches);
    }
  }
}

template <typename Found>
std::size_t LiteralScan::Scan(const char* line, std::size_t length, Found&& found) const {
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
    if (table.Keys.Holds(value)) Lookup(table.Keys, value, at, line, length, found, matches);
  }
  if (probesPerByte_ == 0) return matches;
  // The line is folded a chunk at a time into a buffer on the stack; then a
  // probe is a load, a multiply and one bit of a filter that stays in L1.
  constexpr std::size_t kWidest = kWidths[0];
  char folded[kChunk + kWidest - 1];
  for (std::size_t chunk = 0; chunk + kFragment <= length; chunk += kChunk) {
    const std::size_t bytes = std::min(length - chunk, kChunk + kWidest - 1);
    FoldInto(folded, line + chunk, bytes);
    for (std::size_t s = 0; s < std::size(kStrides); ++s) {
      const Table* wide = Strided(s);
      if (wide != nullptr && bytes >= kWidest) {
        Probe<kWidest>(*wide, kStrides[s], folded, std::min(kChunk, bytes - kWidest + 1),
                       line + chunk, line, length, found, matches);
      }
      const Table* narrow = Strided(std::size(kStrides) + s);
      if (narrow != nullptr) {
        Probe<kFragment>(*narrow, kStrides[s], folded, std::min(kChunk, bytes - kFragment + 1),
                         line + chunk, line, length, found, matches);
      }
    }
  }
  return matches;
}

}  // namespace vizad
