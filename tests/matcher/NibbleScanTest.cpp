// The nibble scan: its build keeps every key's window in its bucket, and the
// vector loop keeps exactly the places the one-place lookup keeps, on random
// key sets and texts at every length and alignment. Which keys a line holds
// through the scan is FragmentScanTest's.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "matcher/Fold.h"
#include "matcher/literal/NibbleScan.h"
#include "matcher/literal/NibbleScanBuild.h"
#include "tests/support/SplitMix64.h"

namespace vizad {
namespace {

// Folded random bytes, from a small alphabet (so that keys share nibbles
// and texts hold them) with Latin-1 bytes, or from any byte value.
std::string FoldedText(SplitMix64& rng, std::size_t length, bool anyByte) {
  static const char kBytes[] = {'A', 'B', 'C', 'Q', 'a', '!', ' ', '\'', '1', '\xE9', '\xC9'};
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = anyByte ? static_cast<char>(rng.Below(256)) : kBytes[rng.Below(sizeof kBytes)];
    text += static_cast<char>(Fold(c));
  }
  return text;
}

// A plan of `count` random keys of 3 to 7 bytes, and the keys.
NibblePlan RandomPlan(SplitMix64& rng, std::size_t count, bool anyByte,
                      std::vector<std::string>& texts) {
  texts.clear();
  for (std::size_t k = 0; k < count; ++k) {
    texts.push_back(FoldedText(rng, kNibbleWindow + rng.Below(5), anyByte));
  }
  std::vector<NibbleKey> keys;
  for (const std::string& text : texts) {
    keys.push_back(NibbleKey{text.data(), static_cast<std::uint32_t>(text.size())});
  }
  return PlanNibbleScan(keys, 8);
}

TEST(NibbleScan, KeepsEveryKeysBucketAtItsWindow) {
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    SplitMix64 rng(seed);
    std::vector<std::string> texts;
    const NibblePlan plan = RandomPlan(rng, 1 + rng.Below(40), seed % 2 == 0, texts);
    ASSERT_EQ(plan.Bucket.size(), texts.size());
    for (std::size_t k = 0; k < texts.size(); ++k) {
      ASSERT_LT(plan.Bucket[k], kNibbleBuckets);
      ASSERT_LE(plan.Window[k] + kNibbleWindow, texts[k].size());
      EXPECT_NE(BucketsAt(plan.Tables, texts[k].data() + plan.Window[k]) >> plan.Bucket[k] & 1, 0u)
          << "seed " << seed << ", key '" << texts[k] << "'";
    }
    EXPECT_GT(plan.Work, kNibblePassProbes);  // some place may keep a bucket
  }
}

TEST(NibbleScan, GivesEachKeyABucketOfItsOwnWhileThereAreBuckets) {
  // Eight keys with no byte in common keep no place that none of them is at.
  const std::vector<std::string> texts = {"!SOW", "CAMP", "'MANA", "#RUN",
                                          "ZAP9", "%OFF", "&JOG",  "(XU)"};
  std::vector<NibbleKey> keys;
  for (const std::string& text : texts) {
    keys.push_back(NibbleKey{text.data(), static_cast<std::uint32_t>(text.size())});
  }
  const NibblePlan plan = PlanNibbleScan(keys, 8);
  std::vector<bool> taken(kNibbleBuckets, false);
  for (const std::uint8_t bucket : plan.Bucket) {
    EXPECT_FALSE(taken[bucket]) << int{bucket};
    taken[bucket] = true;
  }
}

TEST(NibbleScan, VectorLoopKeepsThePlacesTheOnePlaceLookupKeeps) {
  // Every length up to past a block, at every alignment of the text, for
  // tables that keep some places and lose others.
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    SplitMix64 rng(seed);
    std::vector<std::string> texts;
    const bool anyByte = seed % 4 == 0;
    const NibblePlan plan = RandomPlan(rng, 1 + rng.Below(12), anyByte, texts);
    const std::string text = FoldedText(rng, 300, anyByte);
    // Room for the loop's whole blocks past the last place.
    std::string buffer(64 + 256 + kNibbleBlock + kNibbleWindow, '\0');
    for (std::size_t align = 0; align < kNibbleBlock; ++align) {
      for (std::size_t places = 0; places <= 256; places += 1 + rng.Below(9)) {
        buffer.replace(align, places + kNibbleWindow - 1,
                       text.substr(0, places + kNibbleWindow - 1));
        std::uint64_t vector[4], scalar[4];
        NibbleCandidates(plan.Tables, buffer.data() + align, places, vector);
        NibbleCandidatesScalar(plan.Tables, buffer.data() + align, places, scalar);
        for (std::size_t w = 0; w < (places + 63) / 64; ++w) {
          ASSERT_EQ(vector[w], scalar[w])
              << "seed " << seed << ", align " << align << ", places " << places << ", word " << w;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vizad
