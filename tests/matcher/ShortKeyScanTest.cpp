// The short-key scan against the key-by-key check: keys of one to three
// bytes at the start, at the end, as the whole line or anywhere, each
// reported once a scan. A few cases that pin down each anchor, then random
// key sets over a small alphabet (letters of both cases, punctuation, a
// blank and Latin-1 bytes) so that keys share first bytes and overlap.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "matcher/literal/FindNoCase.h"
#include "matcher/literal/ShortKeyScan.h"
#include "tests/matcher/HeldKeys.h"
#include "tests/support/SplitMix64.h"

namespace vizad {
namespace {

// The test keys the scan reports for `line`, and whether it reported any
// key twice. Equal keys (up to case, same anchor) share a number.
struct ScanResult {
  std::set<std::uint32_t> Held;  // test key numbers
  bool Twice = false;            // a scan number was reported more than once
};

ScanResult ScanOnce(ShortKeyScan& scan, const std::vector<std::uint32_t>& numbers,
                    const std::string& line) {
  std::map<std::uint32_t, int> reports;
  scan.Scan(line.data(), line.size(), [&](std::uint32_t key) { ++reports[key]; });
  ScanResult result;
  for (const auto& [key, times] : reports) result.Twice = result.Twice || times > 1;
  for (std::uint32_t k = 0; k < numbers.size(); ++k) {
    if (reports.count(numbers[k]) != 0) result.Held.insert(k);
  }
  return result;
}

TEST(ShortKeyScanTest, EachAnchorIsHeldOnlyWhereItSays) {
  const std::vector<TestKey> keys = {
      {"!", KeyAnchor::End},    {">>", KeyAnchor::Anywhere}, {"[", KeyAnchor::Start},
      {"ok", KeyAnchor::Whole}, {": ", KeyAnchor::Anywhere}, {"%", KeyAnchor::Anywhere},
      {"!!", KeyAnchor::End},   {"a>", KeyAnchor::Anywhere}, {"OK", KeyAnchor::Whole},
  };
  struct Case {
    std::string Line;
    std::set<std::uint32_t> Held;
  };
  const std::vector<Case> cases = {
      {"Hi there!", {0}},     {"Hi there!!", {0, 6}},
      {"! at the start", {}}, {"a >> b", {1}},
      {"A>>B", {1, 7}},  // "a>" folded, and ">>" overlapping it
      {"[x] y", {2}},         {"y [x]", {}},
      {"Ok", {3, 8}},  // equal keys up to case share a number: both are held
      {"Ok!", {0}},           {"k", {}},
      {"who: 5%", {4, 5}},    {">", {}},
  };
  ShortKeyScan scan;
  const std::vector<std::uint32_t> numbers = FileAll(scan, keys);
  EXPECT_EQ(numbers[3], numbers[8]);
  for (const Case& c : cases) {
    const ScanResult result = ScanOnce(scan, numbers, c.Line);
    EXPECT_EQ(result.Held, c.Held) << "line '" << c.Line << "'";
    EXPECT_EQ(result.Held, HeldOneByOne(keys, c.Line)) << "line '" << c.Line << "'";
    EXPECT_FALSE(result.Twice) << "line '" << c.Line << "'";
  }
}

TEST(ShortKeyScanTest, RandomKeySetsAgreeWithTheKeyByKeyCheck) {
  const std::string alphabet = "aAbB!>:, -\xE9\xC9";
  const KeyAnchor anchors[] = {KeyAnchor::Anywhere, KeyAnchor::Start, KeyAnchor::End,
                               KeyAnchor::Whole};
  SplitMix64 rng(0x53484B);
  const auto draw = [&](std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += alphabet[rng.Below(alphabet.size())];
    return text;
  };
  for (int set = 0; set < 400; ++set) {
    std::vector<TestKey> keys;
    const std::size_t count = 1 + rng.Below(40);
    for (std::size_t k = 0; k < count; ++k) {
      keys.push_back(TestKey{draw(1 + rng.Below(ShortKeyScan::kLongest)), anchors[rng.Below(4)]});
    }
    ShortKeyScan scan;
    const std::vector<std::uint32_t> numbers = FileAll(scan, keys);
    for (int l = 0; l < 40; ++l) {
      const std::string line = draw(rng.Below(12));
      const ScanResult result = ScanOnce(scan, numbers, line);
      ASSERT_EQ(result.Held, HeldOneByOne(keys, line)) << "set " << set << " line '" << line << "'";
      ASSERT_FALSE(result.Twice) << "set " << set << " line '" << line << "'";
    }
  }
}

// `c` in the other letter case, or itself.
char OtherCase(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 32);
  return c;
}

// Hundreds of keys over a wide alphabet: many buckets, several keys in some
// of them, pairs the filter lets through that begin no key, and anchored
// keys of every width sharing their inner bytes.
TEST(ShortKeyScanTest, RandomLargeKeySetsAgreeWithTheKeyByKeyCheck) {
  std::string alphabet = "!>:, -%?@[]|=\xE9\xC9\x80\xFF";
  for (char c = 'a'; c <= 'z'; ++c) alphabet += c;
  for (char c = 'A'; c <= 'M'; ++c) alphabet += c;
  const KeyAnchor anchors[] = {KeyAnchor::Anywhere, KeyAnchor::Anywhere, KeyAnchor::Start,
                               KeyAnchor::End, KeyAnchor::Whole};
  SplitMix64 rng(0x4C41524745);
  const auto draw = [&](std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += alphabet[rng.Below(alphabet.size())];
    return text;
  };
  const std::size_t counts[] = {1, 2, 3, 5, 17, 64, 65, 300, 1000, 5000};
  for (const std::size_t count : counts) {
    std::vector<TestKey> keys;
    for (std::size_t k = 0; k < count; ++k) {
      keys.push_back(TestKey{draw(1 + rng.Below(ShortKeyScan::kLongest)), anchors[rng.Below(5)]});
    }
    ShortKeyScan scan;
    const std::vector<std::uint32_t> numbers = FileAll(scan, keys);
    for (int l = 0; l < 200; ++l) {
      // Every other line holds a key for sure, its letters in either case,
      // at the start, at the end or anywhere.
      std::string line = draw(rng.Below(30));
      if (l % 2 == 0) {
        std::string key = keys[rng.Below(keys.size())].Text;
        for (char& c : key) c = rng.Below(2) == 0 ? c : OtherCase(c);
        const std::size_t places[] = {0, line.size(), rng.Below(line.size() + 1)};
        line.insert(places[rng.Below(3)], key);
      }
      const ScanResult result = ScanOnce(scan, numbers, line);
      ASSERT_EQ(result.Held, HeldOneByOne(keys, line)) << count << " keys, line '" << line << "'";
      ASSERT_FALSE(result.Twice) << count << " keys, line '" << line << "'";
    }
  }
}

// The keys `scan` reports for `line`, in the order it reports them.
std::vector<std::uint32_t> ReportOrder(ShortKeyScan& scan, const std::string& line) {
  std::vector<std::uint32_t> order;
  scan.Scan(line.data(), line.size(), [&](std::uint32_t key) { order.push_back(key); });
  return order;
}

// Sets of one to ten Anywhere keys (the vector pre-pass takes those of up
// to eight first pairs and bytes, the byte loop the others) over lines of
// every length up to past two AVX2 blocks, a key at the start, at the end,
// astride a block's edge or nowhere. The alphabet holds bytes that differ
// from a key's only in the letter-case bit without being letters ('@' and
// '`', '[' and '{', 0xC9 and 0xE9, ' ' and 0x00). At the width this
// program runs (ctest runs it at every width), the keys reported and their
// order are those of a scan filed with the vector loops turned off.
TEST(ShortKeyScanTest, FewKeysAreFoundAtEveryLengthAsTheByteLoopFindsThem) {
  const std::string alphabet("aAzZ@`[{ \0\xC9\xE9>:", 14);
  SplitMix64 rng(0x56454354);
  const auto draw = [&](std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += alphabet[rng.Below(alphabet.size())];
    return text;
  };
  const int width = VectorSearchWidth();
  for (int set = 0; set < 300; ++set) {
    std::vector<TestKey> keys;
    const std::size_t count = 1 + rng.Below(10);
    for (std::size_t k = 0; k < count; ++k) {
      keys.push_back(TestKey{draw(1 + rng.Below(ShortKeyScan::kLongest)), KeyAnchor::Anywhere});
    }
    ShortKeyScan scan;
    const std::vector<std::uint32_t> numbers = FileAll(scan, keys);
    ASSERT_TRUE(ForceVectorSearchWidthForTesting(0));
    ShortKeyScan byteLoop;
    FileAll(byteLoop, keys);
    ASSERT_TRUE(ForceVectorSearchWidthForTesting(width));
    for (std::size_t length = 0; length <= 70; ++length) {
      std::string line = draw(length);
      const std::string& key = keys[rng.Below(keys.size())].Text;
      if (key.size() <= length) {
        const std::size_t places[] = {0, length - key.size(), rng.Below(length - key.size() + 1),
                                      std::min<std::size_t>(15, length - key.size()),
                                      std::min<std::size_t>(31, length - key.size())};
        const std::size_t at = places[rng.Below(5)];
        for (std::size_t i = 0; i < key.size(); ++i) {
          line[at + i] = rng.Below(2) == 0 ? key[i] : OtherCase(key[i]);
        }
      }
      const ScanResult result = ScanOnce(scan, numbers, line);
      ASSERT_EQ(result.Held, HeldOneByOne(keys, line)) << "set " << set << " length " << length;
      ASSERT_FALSE(result.Twice) << "set " << set << " length " << length;
      ASSERT_EQ(ReportOrder(scan, line), ReportOrder(byteLoop, line))
          << "set " << set << " length " << length;
    }
  }
}

}  // namespace
}  // namespace vizad
