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
//                                         against the exact set of the keys'
//                                         first two bytes, and only a pair it
//                                         holds is compared with the keys of
//                                         its bucket (a one-byte key: every
//                                         byte, against a 256-bit set)
//
// The pair set is tested on the line's bytes as they are, not folded: it
// holds every spelling of each key's first two bytes ("a>" and "A>" for the
// key "A>"), so that the loop over every byte does no folding. It is kept
// in rows of 256 bits, one for each first byte that begins a key (its two
// letter cases share one) and an empty row 0 for every other byte:
//
//   keys ">>", "a>", "ab"   rowOf_['>'] = 1, rowOf_['a'] = rowOf_['A'] = 2,
//                           every other rowOf_ 0; row 1 holds '>', row 2
//                           holds '>', 'a', 'B', 'b'
//   line "x a>y"            the pairs "x ", " a", "a>", ">y": only "a>" is
//                           in its row, and it is compared with the keys
//
// A pair held, folded, is hashed to its bucket: the Anywhere keys are
// sorted by bucket, with as many buckets as the power of two at or above the
// key count, so that a pair held is compared with about one key, found
// without a search. The anchored keys are looked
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
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "matcher/Check.h"
#include "matcher/Fold.h"
#include "matcher/literal/FragmentScan.h"
#include "matcher/literal/ScanHash.h"

namespace vizad {

// The pairs and bytes the vector pre-pass compares every offset of a line
// with (ShortKeyScanLoop.h): offset i is a hit when, for some probe p,
// (line[i] | FirstMask[p]) == First[p] and (line[i + 1] | SecondMask[p]) ==
// Second[p].
struct ShortKeyProbes {
  // The most probes a pre-pass compares: each costs its loop four vector
  // operations a block of 16 or 32 offsets, where the byte-by-byte loop
  // spends about ten operations on every offset; with more, a key set has
  // more than eight first pairs and the byte loop's exact pair set is used.
  static constexpr std::size_t kMost = 8;
  std::uint32_t Count = 0;              // probes held, at most kMost
  unsigned char First[kMost] = {};      // the first byte, its loose bit set
  unsigned char FirstMask[kMost] = {};  // 0x20 for a letter, else 0
  unsigned char Second[kMost] = {};     // the second byte likewise; 0xFF: any
  unsigned char SecondMask[kMost] = {};
};

// Bit i: offset i of the kWidth + 1 bytes at `at` is a hit (16 offsets
// with SSE2, 32 with AVX2). Called only where the CPU runs its instructions.
std::uint32_t ShortKeyHitsSse2(const char* at, const ShortKeyProbes& probes);
std::uint32_t ShortKeyHitsAvx2(const char* at, const ShortKeyProbes& probes);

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
  static std::uint32_t Find(const std::vector<FiledKey>& list, std::uint32_t value) {
    // A search without a branch on the comparisons (a line's bytes give no
    // pattern to learn): the range [base, base + count) holds the last key
    // at or below `value`, halved until one is left. The values of a list
    // are distinct.
    if (list.empty()) return kNone;
    const FiledKey* base = list.data();
    std::size_t count = list.size();
    while (count > 1) {
      const std::size_t half = count / 2;
      base = base[half].Value <= value ? base + half : base;
      count -= half;
    }
    return base->Value == value ? base->Key : kNone;
  }
  // Fills probes_ and vectorWidth_ from anywhere_ and singles_. In Finish.
  void FileProbes();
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
  static constexpr std::size_t kBlock = 64;  // bytes whose offsets are written down at once
  template <bool kSingles, bool kPairs, typename Found>
  std::size_t ScanBytes(const char* line, std::size_t length, Found& found);
  // The offsets from `from` on that the vector pre-pass finds, looked up
  // in order; returns the lookups and sets `from` to the first offset left
  // to the byte loop. kWidth: 16 or 32.
  template <bool kSingles, bool kPairs, std::size_t kWidth, typename Found>
  std::size_t ScanVector(const char* line, std::size_t length, std::size_t& from, Found& found);
  // Looks offset i up among the one-byte keys and the pairs; returns the
  // lookups (0 .. 2).
  template <bool kSingles, bool kPairs, typename Found>
  std::size_t LookUpAt(const char* line, std::size_t length, std::size_t i, Found& found);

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
  // The bytes of singles_ in both letter cases, a bit each.
  ScanHash::Word singleBytes_[kByteWords] = {};
  // Per byte b, the row of pairRows_ that holds the bytes following b at
  // the start of an anywhere_ key (both letter cases of b share it), or 0,
  // the empty row. At most 230 rows hold bytes (the folded byte values).
  std::uint8_t rowOf_[256] = {};
  // Rows of 256 bits, row r at bits r * 256 ..: row rowOf_[b] holds byte c,
  // in both letter cases, where an anywhere_ key begins with b, c (folded).
  std::vector<ScanHash::Word> pairRows_;
  static constexpr unsigned kBucketHashBits = 12;  // the most buckets: 2^kBucketHashBits
  // The hash of the folded pair `pair` (first byte high) whose top bits name
  // its bucket.
  static unsigned PairBit(unsigned pair) {
    return (pair * kHashFactor32) >> (32 - kBucketHashBits);
  }
  unsigned bucketShift_ = kBucketHashBits;  // a pair's bucket: PairBit >> bucketShift_
  // Bucket b's keys: anywhere_[bucketFirst_[b] .. bucketFirst_[b + 1]).
  std::vector<std::uint32_t> bucketFirst_;
  ShortKeyProbes probes_;                // the first pairs and bytes of anywhere_ and singles_
  std::size_t vectorWidth_ = 0;          // 16 or 32: the pre-pass runs at that width; 0: never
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
std::size_t ShortKeyScan::LookUpAt(const char* line, std::size_t length, std::size_t i,
                                   Found& found) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(line);
  std::size_t lookups = 0;
  if constexpr (kSingles) {
    if (ScanHash::Test(singleBytes_, bytes[i])) {
      ++lookups;
      const std::uint32_t key = Find(singles_, Packed(line + i, 1));
      VIZAD_DCHECK(key != kNone);  // the set holds the bytes of singles_ only
      Report(key, found);
    }
  }
  if constexpr (kPairs) {
    if (i + 1 == length ||
        !ScanHash::Test(pairRows_.data(), unsigned{rowOf_[bytes[i]]} << 8 | bytes[i + 1])) {
      return lookups;
    }
    ++lookups;
    const unsigned pair = unsigned{kFold[bytes[i]]} << 8 | kFold[bytes[i + 1]];
    const unsigned bucket = PairBit(pair) >> bucketShift_;
    for (std::uint32_t k = bucketFirst_[bucket]; k < bucketFirst_[bucket + 1]; ++k) {
      const FiledKey& filed = anywhere_[k];
      if (filed.Value >> 16 != pair) continue;
      const std::size_t width = LengthOf(filed.Value);
      if (width <= length - i && Packed(line + i, width) == filed.Value) Report(filed.Key, found);
    }
  }
  return lookups;
}

template <bool kSingles, bool kPairs, std::size_t kWidth, typename Found>
std::size_t ShortKeyScan::ScanVector(const char* line, std::size_t length, std::size_t& from,
                                     Found& found) {
  // Blocks of kWidth offsets, each reading kWidth + 1 bytes, up to the
  // last pair (offset length - 2); the last block is moved back to end
  // there, its offsets already looked at dropped. The last byte is left to
  // the byte loop.
  VIZAD_DCHECK(from == 0 && length > kWidth);
  std::size_t lookups = 0;
  std::size_t done = 0;  // offsets below it are looked at
  while (done + 1 < length) {
    const std::size_t at = std::min(done, length - kWidth - 1);
    std::uint32_t hits;
#if defined(__i386__) || defined(__x86_64__)
    if constexpr (kWidth == 32) {
      hits = ShortKeyHitsAvx2(line + at, probes_);
    } else {
      hits = ShortKeyHitsSse2(line + at, probes_);
    }
#else
    hits = ~0u;  // no pre-pass: every offset (never reached, vectorWidth_ is 0)
#endif
    hits &= ~0u << (done - at);  // done - at < kWidth
    while (hits != 0) {
      lookups += LookUpAt<kSingles, kPairs>(line, length, at + std::countr_zero(hits), found);
      hits &= hits - 1;
    }
    done = at + kWidth;
  }
  from = length - 1;
  return lookups;
}

template <bool kSingles, bool kPairs, typename Found>
std::size_t ShortKeyScan::ScanBytes(const char* line, std::size_t length, Found& found) {
  // Every byte against the one-byte keys, and every pair of bytes against
  // the pair set of the longer keys' first two; a pair it holds is compared
  // with the keys of its bucket. With few first pairs and bytes, a vector
  // pre-pass finds the offsets to look up, and a loop of a branch a byte
  // takes only the line's last byte, or a line too short for a block (all
  // of it where there are no vector loops). Otherwise the line
  // is taken kBlock bytes at a time: first the offsets where either set
  // holds the byte or pair are written down without a branch (a set may
  // hold a tenth of a line's pairs, at no pattern a branch could learn),
  // then those offsets alone are looked up, in order, the one-byte keys of
  // an offset before its pair. The sets are read through locals: `found`
  // writes memory, and members would be read again after each call.
  std::size_t lookups = 0;
  std::size_t from = 0;
  if (vectorWidth_ == 32 && length > 32) {
    lookups += ScanVector<kSingles, kPairs, 32>(line, length, from, found);
  } else if (vectorWidth_ >= 16 && length > 16) {
    lookups += ScanVector<kSingles, kPairs, 16>(line, length, from, found);
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(line);
  const ScanHash::Word* singleBytes = singleBytes_;
  const std::uint8_t* rowOf = rowOf_;
  const ScanHash::Word* pairRows = pairRows_.data();
  const auto held = [&](std::size_t i) -> unsigned {
    unsigned hit = 0;
    if constexpr (kSingles) hit |= ScanHash::Test(singleBytes, bytes[i]) ? 1u : 0u;
    if constexpr (kPairs) {
      // The last byte begins no pair: it is paired with row 0's bit 0.
      const unsigned next = i + 1 < length ? bytes[i + 1] : 0u;
      const unsigned row = i + 1 < length ? unsigned{rowOf[bytes[i]]} : 0u;
      hit |= ScanHash::Test(pairRows, row << 8 | next) ? 1u : 0u;
    }
    return hit;
  };
  if (probes_.Count != 0) {
    // Few first pairs and bytes: a byte or pair held is rare enough for
    // the branch to be learnt.
    for (std::size_t i = from; i < length; ++i) {
      if (held(i) != 0) lookups += LookUpAt<kSingles, kPairs>(line, length, i, found);
    }
    return lookups;
  }
  std::uint32_t offsets[kBlock];
  for (std::size_t block = from; block < length; block += kBlock) {
    const std::size_t blockEnd = std::min(length, block + kBlock);
    std::size_t count = 0;
    for (std::size_t i = block; i < blockEnd; ++i) {
      offsets[count] = static_cast<std::uint32_t>(i);
      count += held(i);
    }
    for (std::size_t n = 0; n < count; ++n) {
      lookups += LookUpAt<kSingles, kPairs>(line, length, offsets[n], found);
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
