// ScanHash: the hashes and bit-set words of the literal scans, in the width
// of the target's registers. FragmentScan files a fragment value (up to 64
// bits) in a table slot and a two-bit filter spot, both named by the top
// bits of one multiplicative hash of the value, and mixes a 16-byte fragment
// into 64 bits; ShortKeyScan keeps exact bit sets of bytes and a filter of
// byte pairs. Which keys a scan reports never depends on any of this: the
// hash only picks where a fragment is filed and which fragments the filter
// lets through to be compared in full.
//
// On a 64-bit target the hash is one 64-bit multiply and a filter word is
// 64 bits. On a 32-bit target a 64-bit multiply is three 32-bit ones and
// every 64-bit value takes two of the eight registers, so there the hash
// multiplies the value's two halves by two odd 32-bit factors and adds
// them up with an exclusive or, and the words are 32 bits. The word is
// chosen once, from the width of size_t; both forms are compiled on every
// target (ScanHashOf<Word>), so that tests/matcher/ScanHashTest.cpp checks
// both wherever it runs.
//
// Worked example: the 8-byte fragment "slain by" has the value
// 0x7962206e69616c73 (its bytes, the first lowest). In a table of 2^10 slots
// and a filter of 2^14 bits:
//
//   64-bit: hash = value * 0x9E3779B97F4A7C15 = 0x1d52a92b3bc3996f
//           slot = top 10 bits = 117; filter bit = top 14 bits = 1876,
//           word 1876 / 64 = 29, bit 1876 % 64 = 20; second bit = the next
//           6 bits = 42: word 29 must hold bits 20 and 42
//   32-bit: hash = 0x69616c73 * 0x9E3779B1 ^ 0x7962206e * 0x85EBCA77
//                = 0x2f535683 ^ 0xc52ddf22 = 0xea7e89a1
//           slot = top 10 bits = 937; filter bit = top 14 bits = 15007,
//           word 15007 / 32 = 468, bit 15007 % 32 = 31; second bit = the
//           next 5 bits = 20: word 468 must hold bits 31 and 20
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "matcher/Check.h"
#include "matcher/literal/LiteralKey.h"

namespace vizad {

// The 32-bit multiplier of the low half of a value, and of the byte pairs
// of ShortKeyScan: 2^32 divided by the golden ratio, odd.
inline constexpr std::uint32_t kHashFactor32 = 0x9E3779B1u;
// The 32-bit multiplier of the high half: another odd constant with bits
// spread over the word, so that the two halves do not cancel out.
inline constexpr std::uint32_t kHighHashFactor32 = 0x85EBCA77u;

template <typename WordType>
struct ScanHashOf {
  using Word = WordType;  // of a hash and of a filter or bit set
  static_assert(std::is_same_v<Word, std::uint32_t> || std::is_same_v<Word, std::uint64_t>,
                "the scans hash in 32-bit or 64-bit words");
  static constexpr unsigned kBits = 8 * sizeof(Word);          // of a hash and of a word
  static constexpr unsigned kWordShift = kBits == 64 ? 6 : 5;  // log2 of kBits

  // The hash of a fragment value; its top bits mix every bit of the value.
  static Word Of(std::uint64_t value) {
    if constexpr (kBits == 64) {
      return value * kHashFactor;
    } else {
      return static_cast<std::uint32_t>(value) * kHashFactor32 ^
             static_cast<std::uint32_t>(value >> 32) * kHighHashFactor32;
    }
  }
  // The top `bits` (1 .. kBits - 1) bits of `hash`.
  static unsigned Top(Word hash, unsigned bits) {
    VIZAD_DCHECK(bits >= 1 && bits < kBits);
    return static_cast<unsigned>(hash >> (kBits - bits));
  }
  // The filter word, in a filter of 2^filterBits bits (kWordShift ..
  // kBits - 1), of `hash` and the two bits of it a fragment sets: the bit
  // the hash's top filterBits name, and the one its next kWordShift bits
  // name in the same word (fewer when the filter takes nearly all of the
  // hash: the missing low bits read as 0).
  static std::pair<std::size_t, Word> Spot(Word hash, unsigned filterBits) {
    VIZAD_DCHECK(filterBits >= kWordShift && filterBits < kBits);
    const unsigned bit = Top(hash, filterBits);
    unsigned second;
    if constexpr (kBits == 64) {
      VIZAD_DCHECK(filterBits <= kBits - kWordShift);
      second = static_cast<unsigned>(hash >> (kBits - kWordShift - filterBits)) & (kBits - 1);
    } else {  // a 32-bit filter may take up to 28 of the hash's 32 bits
      second = static_cast<unsigned>(static_cast<Word>(hash << filterBits) >> (kBits - kWordShift));
    }
    return {bit >> kWordShift, Word{1} << (bit & (kBits - 1)) | Word{1} << second};
  }

  // The words of a bit set of `bits` bits.
  static constexpr std::size_t WordsFor(std::size_t bits) { return (bits + kBits - 1) / kBits; }
  // Whether bit `bit` of the set `words` is on.
  static bool Test(const Word* words, unsigned bit) {
    return (words[bit >> kWordShift] >> (bit & (kBits - 1)) & 1) != 0;
  }
  // Turns bit `bit` of the set `words` on.
  static void Set(Word* words, unsigned bit) {
    words[bit >> kWordShift] |= Word{1} << (bit & (kBits - 1));
  }

  // The 64-bit value of a 16-byte fragment whose first 8 bytes are `low`
  // and last 8 `high`: `low` and a bijection of `high` added up with an
  // exclusive or, so that fragments that differ in one half only never
  // share a value.
  static std::uint64_t Mix16(std::uint64_t low, std::uint64_t high) {
    if constexpr (kBits == 64) {
      return low ^ ((high << 29 | high >> 35) * kHashFactor);
    } else {
      // Each half of `high` multiplied by an odd factor, and the halves
      // swapped, so that the bytes of one half of the fragment move into
      // the other half of the value.
      const std::uint32_t first = static_cast<std::uint32_t>(high) * kHighHashFactor32;
      const std::uint32_t second = static_cast<std::uint32_t>(high >> 32) * kHashFactor32;
      return low ^ (std::uint64_t{first} << 32 | second);
    }
  }
};

// The form this target's scans use.
using ScanHash =
    ScanHashOf<std::conditional_t<sizeof(std::size_t) >= 8, std::uint64_t, std::uint32_t>>;

}  // namespace vizad
