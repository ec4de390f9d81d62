// The literal scans' hashes in both word widths, whichever this target
// uses: every slot and filter spot inside its table at every size the
// scans build, fragments that share one half still spread over the slots
// and mostly kept out of a filter of other fragments, and 16-byte fragments
// that differ in one half never sharing a value. The scans' results against
// the key-by-key check are FragmentScanTest's and ShortKeyScanTest's.
#include <gtest/gtest.h>

#include <bitset>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "matcher/literal/ScanHash.h"
#include "tests/support/SplitMix64.h"

namespace vizad {
namespace {

template <typename Hashing>
class ScanHashTest : public testing::Test {};
using Widths = testing::Types<ScanHashOf<std::uint32_t>, ScanHashOf<std::uint64_t>>;
TYPED_TEST_SUITE(ScanHashTest, Widths);

// The value of the 8 bytes at `bytes`, the first lowest, as FragmentScan
// reads a fragment.
std::uint64_t ValueOf(const std::string& bytes) {
  std::uint64_t value = 0;
  std::memcpy(&value, bytes.data(), bytes.size() < 8 ? bytes.size() : 8);
  return value;
}

// `count` distinct strings of `letters` lower-case letters.
std::vector<std::string> DistinctWords(std::size_t count, std::size_t letters, std::uint64_t seed) {
  SplitMix64 random(seed);
  std::set<std::string> seen;
  std::vector<std::string> words;
  while (words.size() < count) {
    std::string word;
    for (std::size_t i = 0; i < letters; ++i) word += static_cast<char>('a' + random.Below(26));
    if (seen.insert(word).second) words.push_back(word);
  }
  return words;
}

TYPED_TEST(ScanHashTest, EverySlotAndFilterSpotLiesInsideItsTableAtEverySize) {
  using Hashing = TypeParam;
  SplitMix64 random(7);
  // The sizes FragmentScan's tables take: 2^2 .. 2^24 slots, 16 filter bits a slot.
  for (unsigned bits = 2; bits <= 24; ++bits) {
    const unsigned filterBits = bits + 4;
    for (int i = 0; i < 2000; ++i) {
      const std::uint64_t value = random.Next() >> (i % 2 == 0 ? 0 : 32);
      const auto hash = Hashing::Of(value);
      EXPECT_LT(Hashing::Top(hash, bits), 1u << bits) << bits;
      const auto [word, set] = Hashing::Spot(hash, filterBits);
      EXPECT_LT(word, Hashing::WordsFor(std::size_t{1} << filterBits)) << filterBits;
      const auto ones = std::bitset<64>(set).count();
      EXPECT_TRUE(ones == 1 || ones == 2) << filterBits << " sets " << ones << " bits";
    }
  }
}

TYPED_TEST(ScanHashTest, FragmentsThatShareAHalfSpreadOverTheSlotsAndTheFilter) {
  using Hashing = TypeParam;
  constexpr unsigned kBits = 12;  // 4,096 slots for 4,096 fragments, as FragmentScan sizes them
  constexpr unsigned kFilterBits = kBits + 4;
  constexpr std::size_t kCount = std::size_t{1} << kBits;
  struct Case {
    const char* name;
    const char* before;  // the bytes before 4 drawn letters
    const char* after;   // and after them
  };
  const Case cases[] = {
      {"8-byte fragments, the first half shared", "you ", ""},
      {"8-byte fragments, the second half shared", "", " hit"},
      {"4-byte fragments", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> words = DistinctWords(2 * kCount, 4, kCount);
    const auto fragment = [&](const std::string& word) {
      return ValueOf(c.before + word + c.after);
    };
    std::set<unsigned> slots;
    std::vector<typename Hashing::Word> filter(Hashing::WordsFor(std::size_t{1} << kFilterBits));
    for (std::size_t i = 0; i < kCount; ++i) {
      const auto hash = Hashing::Of(fragment(words[i]));
      slots.insert(Hashing::Top(hash, kBits));
      const auto [word, set] = Hashing::Spot(hash, kFilterBits);
      filter[word] |= set;
    }
    // Hashed at random, 4,096 values take about 63% of 4,096 slots.
    EXPECT_GT(slots.size(), kCount / 2);
    // And about 1.4% of other values get through a filter of 16 bits a
    // value with two bits each.
    std::size_t through = 0;
    for (std::size_t i = kCount; i < 2 * kCount; ++i) {
      const auto [word, set] = Hashing::Spot(Hashing::Of(fragment(words[i])), kFilterBits);
      through += (filter[word] & set) == set ? 1 : 0;
    }
    EXPECT_LT(through, kCount * 3 / 100);
  }
}

TYPED_TEST(ScanHashTest, SixteenByteFragmentsThatDifferInOneHalfNeverShareAValue) {
  using Hashing = TypeParam;
  const std::vector<std::string> words = DistinctWords(20000, 8, 3);
  const std::uint64_t fixed = ValueOf("slain by");
  std::set<std::uint64_t> byFirstHalf;
  std::set<std::uint64_t> bySecondHalf;
  for (const std::string& word : words) {
    byFirstHalf.insert(Hashing::Mix16(ValueOf(word), fixed));
    bySecondHalf.insert(Hashing::Mix16(fixed, ValueOf(word)));
  }
  EXPECT_EQ(byFirstHalf.size(), words.size());
  EXPECT_EQ(bySecondHalf.size(), words.size());
}

}  // namespace
}  // namespace vizad
