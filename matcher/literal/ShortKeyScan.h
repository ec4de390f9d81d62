// ShortKeyScan: finds which of many keys of one to three bytes a line holds,
// ASCII letters folded, for the end nodes whose paths have no literal run
// long enough for FragmentScan's fragments.
//
// Patterns made of captures and punctuation ("#who#: #n#!", "[#a#] #b#",
// "#who#>>#n#%#what#") have only runs of 1-3 bytes. Without a key their end
// nodes are considered on every line: at 10,000 patterns of the bench's
// shape sweep, 306 such end nodes in the capture-first tree were replayed on
// every line for about half a candidate. A short run still says much when it
// is anchored, and something when it is rare punctuation:
//
//   "#who#: #n#!"   runs "" | ": " | "!"   the last must end the line: the
//                                         key is "!" at the end, and a line
//                                         is looked up by its last 1, 2 and
//                                         3 bytes, once each
//   "#a#>>#b#"      runs "" | ">>" | ""    the key is ">>" anywhere: every
//                                         pair of bytes of the line is tested
//                                         against a 4,096-bit filter of the
//                                         keys' first two bytes, and only a
//                                         pair it lets through is compared
//                                         with the keys of its bucket (a
//                                         one-byte key: every byte, against a
//                                         256-bit set)
//
// The filter's bit of a pair, less its low bits, is the pair's bucket: the
// Anywhere keys are sorted by bucket, with as many buckets as the power of
// two at or above the key count, so that a pair let through is compared
// with about one key, found without a search. The anchored keys are looked
// up only at the widths where some key could be held: a table per anchor
// says, for each byte, at which widths a key has it at the inner edge (the
// last byte of a Start key, the first of an End key), and the line's byte
// at that width is tested first:
//
//   End keys "!", "?!", "oom"   endInner_['!'] = width 1, ['?'] = 2, ['O'] = 3
//   line "... 20 hp"            'p', 'h' and ' ' have no bit at widths 1-3:
//                               no End key is searched for
//
// A key found is reported once a scan; the caller replays and checks its
// end nodes as it does those of FragmentScan's keys. Tested by
// tests/matcher/ShortKeyScanTest.cpp and, against the plain walk, by
// tests/matcher/DifferentialFeedTest.cpp.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "matcher/Check.h"
#include "matcher/Fold.h"
#include "matcher/literal/FragmentScan.h"
#include "matcher/literal/ScanHash.h"

namespace vizad {

class ShortKeyScan {
 public:
  // The longest key here: longer ones go to FragmentScan.
  static constexpr std::size_t kLongest = FragmentScan::kFragment - 1;

  // Adds a key of 1 .. kLongest bytes (folded); a key equal to an earlier one
  // up to letter case, with the same anchor, gets the earlier one's number.
  // Returns the key's number, 0, 1, 2, ... Before Finish.
  std::uint32_t AddKey(const char* text, std::size_t length, KeyAnchor anchor);

  // Sorts the keys for the scan and sizes its scratch. Once, after the keys.
  void Finish();

  // Calls found(key) once for every key the `length` bytes of `line` hold
  // where their anchor says. Returns how many bytes or pairs of bytes of
  // the line were looked up among the Anywhere keys (the scan's work beyond
  // its two tests a byte). After Finish. Not re-entrant: `found` must
  // not scan again (the scratch that reports each key once is the object's).
  template <typename Found>
  std::size_t Scan(const char* line, std::size_t length, Found&& found);

  std::uint32_t KeyCount() const { return keys_; }
  // Whether a scan tests every byte of the line (there are Anywhere keys).
  bool ScansEveryByte() const { return !anywhere_.empty() || !singles_.empty(); }
  std::size_t Bytes() const;  // heap memory held

 private:
  // The `length` (1 .. kLongest) bytes at `text` folded, the first in the
  // top byte, then the others, then the length in the low byte: sorting the
  // values sorts the keys by their first byte.
  static std::uint32_t Packed(const char* text, std::size_t length) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < kLongest; ++i) {
      value = value << 8 | (i < length ? Fold(text[i]) : 0u);
    }
    return value << 8 | static_cast<std::uint32_t>(length);
  }
  static unsigned FirstByteOf(std::uint32_t packed) { return packed >> 24; }
  static std::size_t LengthOf(std::uint32_t packed) { return packed & 0xFF; }

  struct FiledKey {
    std::uint32_t Value;  // Packed of the key's folded text
    std::uint32_t Key;    // its number
  };
  // The key of `list` (sorted) whose value is `value`, or kNone.
  static std::uint32_t Find(const std::vector<FiledKey>& list, std::uint32_t value);
  // Reports `key` unless this scan already has.
  template <typename Found>
  void Report(std::uint32_t key, Found& found) {
    if (reported_[key] == stamp_) return;
    reported_[key] = stamp_;
    found(key);
  }
  static constexpr std::uint32_t kNone = ~0u;
  static constexpr std::size_t kByteWords = ScanHash::WordsFor(256);  // of a set of bytes

  // Looks `line` up among the keys of `list` (Start or End, sorted) at
  // each width whose bit `widths` holds for the byte at that width's inner
  // edge; `kEnd`: the keys end the line.
  template <bool kEnd, typename Found>
  void ScanAnchored(const std::vector<FiledKey>& list, const std::uint8_t* widths, const char* line,
                    std::size_t length, Found& found);
  // The loop over every byte; kSingles: there are one-byte keys, kPairs:
  // longer Anywhere keys. Returns the lookups.
  template <bool kSingles, bool kPairs, typename Found>
  std::size_t ScanBytes(const char* line, std::size_t length, Found& found);

  std::uint32_t keys_ = 0;          // keys added
  std::vector<FiledKey> start_;     // Start keys, sorted by value
  std::vector<FiledKey> end_;       // End keys, sorted by value
  std::vector<FiledKey> whole_;     // Whole keys, sorted by value
  std::vector<FiledKey> anywhere_;  // Anywhere keys of 2-3 bytes, sorted by bucket, then value
  std::vector<FiledKey> singles_;   // Anywhere keys of one byte, sorted by value
  // Per folded byte b, bit w - 1: a Start key of w bytes ends in b.
  std::uint8_t startInner_[256] = {};
  // Per folded byte b, bit w - 1: an End key of w bytes begins with b.
  std::uint8_t endInner_[256] = {};
  ScanHash::Word singleBytes_[kByteWords] = {};  // the folded bytes of singles_, a bit each
  std::vector<ScanHash::Word> pairFilter_;       // PairBit of each anywhere_ key's first two bytes
  static constexpr unsigned kPairFilterBits = 12;
  // The filter bit of the folded pair `pair` (first byte high).
  static unsigned PairBit(unsigned pair) {
    return (pair * kHashFactor32) >> (32 - kPairFilterBits);
  }
  unsigned bucketShift_ = kPairFilterBits;  // a pair's bucket: PairBit >> bucketShift_
  // Bucket b's keys: anywhere_[bucketFirst_[b] .. bucketFirst_[b + 1]).
  std::vector<std::uint32_t> bucketFirst_;
  std::vector<std::uint32_t> reported_;  // per key: the stamp of the scan that reported it
  std::uint32_t stamp_ = 0;              // number of the current scan
  bool finished_ = false;
};

template <bool kEnd, typename Found>
void ShortKeyScan::ScanAnchored(const std::vector<FiledKey>& list, const std::uint8_t* widths,
                                const char* line, std::size_t length, Found& found) {
  for (std::size_t width = 1; width <= kLongest && width <= length; ++width) {
    const char* at = kEnd ? line + length - width : line;
    const unsigned inner = Fold(kEnd ? at[0] : at[width - 1]);
    if ((widths[inner] >> (width - 1) & 1) == 0) continue;
    const std::uint32_t key = Find(list, Packed(at, width));
    if (key != kNone) Report(key, found);
  }
}

template <bool kSingles, bool kPairs, typename Found>
std::size_t ShortKeyScan::ScanBytes(const char* line, std::size_t length, Found& found) {
  // Every byte against the one-byte keys, and every pair of bytes against a
  // filter of the longer keys' first two; a pair the filter lets through is
  // compared with the keys of its bucket.
  std::size_t lookups = 0;
  unsigned next = Fold(line[0]);
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned first = next;
    if constexpr (kSingles) {
      if (ScanHash::Test(singleBytes_, first)) {
        ++lookups;
        const std::uint32_t key = Find(singles_, Packed(line + i, 1));
        VIZAD_DCHECK(key != kNone);  // the set holds the bytes of singles_ only
        Report(key, found);
      }
    }
    if (i + 1 == length) break;
    next = Fold(line[i + 1]);
    if constexpr (kPairs) {
      const unsigned pair = first << 8 | next;
      const unsigned bit = PairBit(pair);
      if (!ScanHash::Test(pairFilter_.data(), bit)) continue;
      ++lookups;
      const unsigned bucket = bit >> bucketShift_;
      for (std::uint32_t k = bucketFirst_[bucket]; k < bucketFirst_[bucket + 1]; ++k) {
        const FiledKey& filed = anywhere_[k];
        if (filed.Value >> 16 != pair) continue;
        const std::size_t width = LengthOf(filed.Value);
        if (width <= length - i && Packed(line + i, width) == filed.Value) Report(filed.Key, found);
      }
    }
  }
  return lookups;
}

template <typename Found>
std::size_t ShortKeyScan::Scan(const char* line, std::size_t length, Found&& found) {
  VIZAD_DCHECK(finished_);
  if (length == 0) return 0;
  if (++stamp_ == 0) {  // the stamps went round: forget every scan
    std::fill(reported_.begin(), reported_.end(), 0);
    stamp_ = 1;
  }
  // The line's first and last 1 .. kLongest bytes, and the whole of a short line.
  if (!start_.empty()) ScanAnchored<false>(start_, startInner_, line, length, found);
  if (!end_.empty()) ScanAnchored<true>(end_, endInner_, line, length, found);
  if (!whole_.empty() && length <= kLongest) {
    const std::uint32_t key = Find(whole_, Packed(line, length));
    if (key != kNone) Report(key, found);
  }
  const bool singles = !singles_.empty();
  const bool pairs = !anywhere_.empty();
  if (singles && pairs) return ScanBytes<true, true>(line, length, found);
  if (singles) return ScanBytes<true, false>(line, length, found);
  if (pairs) return ScanBytes<false, true>(line, length, found);
  return 0;
}

}  // namespace vizad
