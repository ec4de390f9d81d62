// The case-insensitive search: the fast search against a plain byte-by-byte
// reference on random texts, at every length and offset around the vector
// block sizes, and with haystacks that end right before an unreadable page.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "matcher/Fold.h"
#include "matcher/Vizad.h"
#include "matcher/literal/FindNoCase.h"
#include "tests/support/GuardedPage.h"

namespace vizad {
namespace {

// Folds 'a'..'z' to 'A'..'Z' and nothing else.
unsigned char ReferenceFold(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}

// The first start in [hay, hay + hayLen) at which the needle matches, tried
// one start at a time.
const char* ReferenceFind(const char* hay, std::size_t hayLen, const char* needle,
                          std::size_t needleLen) {
  for (std::size_t start = 0; start + needleLen <= hayLen; ++start) {
    std::size_t i = 0;
    while (i < needleLen && ReferenceFold(static_cast<unsigned char>(hay[start + i])) ==
                                ReferenceFold(static_cast<unsigned char>(needle[i]))) {
      ++i;
    }
    if (i == needleLen) return hay + start;
  }
  return nullptr;
}

// Bytes that make near misses likely: both cases of a few letters, the bytes
// that differ from a letter only in bit 0x20, and bytes above 127 (among them
// 0xC9 and 0xE9, which differ only in that bit too).
const unsigned char kAlphabet[] = {'a', 'A', 'b', 'B',  'z',  'Z',  '@',  '`',  '[',  '{',
                                   ' ', '.', '#', 0x01, 0x7F, 0xC9, 0xE9, 0xC1, 0xE1, 0xFF};

std::string RandomText(std::mt19937& rng, std::size_t length) {
  std::string text(length, '\0');
  for (char& c : text) c = static_cast<char>(kAlphabet[rng() % sizeof(kAlphabet)]);
  return text;
}

// A needle that occurs in `hay` with its letters' case changed at random, or
// a random one.
std::string NeedleFrom(std::mt19937& rng, const std::string& hay, std::size_t length) {
  if (length > hay.size() || rng() % 4 == 0) return RandomText(rng, length);
  std::string needle = hay.substr(rng() % (hay.size() - length + 1), length);
  for (char& c : needle) {
    const auto u = static_cast<unsigned char>(c);
    if (rng() % 2 == 0 && ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'))) c ^= 0x20;
  }
  return needle;
}

TEST(FindNoCase, KnownPlaces) {
  EXPECT_STREQ(FindNoCase("xxABCabc", "abc"), "ABCabc");
  EXPECT_STREQ(FindNoCase("aaab", "aab"), "aab");
  EXPECT_EQ(FindNoCase("xa", "ab"), nullptr);
  EXPECT_EQ(FindNoCase("", "a"), nullptr);
  EXPECT_EQ(FindNoCase("ab", "abc"), nullptr);
  const char* hay = "anything";
  EXPECT_EQ(FindNoCase(hay, ""), hay);
  const char* empty = "";
  EXPECT_EQ(FindNoCase(empty, ""), empty);
}

TEST(FindNoCase, OnlyAsciiLettersFold) {
  const std::string line(40, '.');
  // '@' and '`' differ from 'A' and 'a' only in bit 0x20, as do 0xC9 and 0xE9.
  EXPECT_EQ(FindNoCase((line + "@x").c_str(), "`X"), nullptr);
  EXPECT_EQ(FindNoCase((line + "[b").c_str(), "{B"), nullptr);
  EXPECT_EQ(FindNoCase((line + "\xC9t\xE9").c_str(), "\xE9T\xC9"), nullptr);
  EXPECT_NE(FindNoCase((line + "\xC9t\xE9").c_str(), "\xC9T\xE9"), nullptr);
  EXPECT_NE(FindNoCase((line + "This Makes").c_str(), "tHIS mAKES"), nullptr);
}

TEST(FindNoCase, TheFirstOfManyOccurrences) {
  std::string hay;
  for (int i = 0; i < 40; ++i) hay += "xThis makes ";
  for (std::size_t skip = 0; skip < 80; ++skip) {
    const char* found = FindNoCase(hay.c_str() + skip, "THIS MAKES ");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(static_cast<std::size_t>(found - hay.c_str()), (skip + 10) / 12 * 12 + 1) << skip;
  }
}

// Every haystack length from 0 to 160 and needle length from 1 to 70 covers
// the scalar, 16-byte and 32-byte searches and their shifted last blocks.
TEST(FindNoCase, AgreesWithTheReferenceAtEveryLength) {
  std::mt19937 rng(20261222);
  for (std::size_t hayLen = 0; hayLen <= 160; ++hayLen) {
    for (std::size_t needleLen = 1; needleLen <= 70; ++needleLen) {
      for (int round = 0; round < 6; ++round) {
        const std::string hay = RandomText(rng, hayLen);
        const std::string needle = NeedleFrom(rng, hay, needleLen);
        const char* expected = ReferenceFind(hay.data(), hayLen, needle.data(), needleLen);
        ASSERT_EQ(FindNoCaseIn(hay.data(), hayLen, needle.data(), needleLen), expected)
            << "hay " << hayLen << " needle " << needleLen << " round " << round;
        ASSERT_EQ(FindNoCaseScalarIn(hay.data(), hayLen, needle.data(), needleLen), expected);
        ASSERT_EQ(FindNoCase(hay.c_str(), needle.c_str()), expected);
      }
    }
  }
}

TEST(FindNoCase, AgreesWithTheReferenceOnLongRandomTexts) {
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    const std::size_t hayLen = rng() % 2048;
    const std::size_t needleLen = 1 + rng() % 12;
    const std::string hay = RandomText(rng, hayLen);
    const std::string needle = NeedleFrom(rng, hay, needleLen);
    ASSERT_EQ(FindNoCaseIn(hay.data(), hayLen, needle.data(), needleLen),
              ReferenceFind(hay.data(), hayLen, needle.data(), needleLen))
        << "round " << round;
  }
}

TEST(FindNoCase, NeverReadsPastTheTerminatorAtAPageEnd) {
  GuardedPage page;
  ASSERT_TRUE(page.ok());
  std::mt19937 rng(99);
  for (std::size_t hayLen = 0; hayLen <= 200; ++hayLen) {
    char* hay = page.Tail(hayLen + 1);  // the NUL is the page's last byte
    const std::string text = RandomText(rng, hayLen);
    std::memcpy(hay, text.data(), hayLen);
    hay[hayLen] = '\0';
    for (std::size_t needleLen = 1; needleLen <= 40; ++needleLen) {
      // A needle taken from the very end of the haystack, and a missing one.
      std::string needle = needleLen <= hayLen ? text.substr(hayLen - needleLen) : "";
      if (needle.empty()) needle = RandomText(rng, needleLen);
      ASSERT_EQ(FindNoCase(hay, needle.c_str()),
                ReferenceFind(hay, hayLen, needle.data(), needle.size()))
          << "hay " << hayLen << " needle " << needleLen;
      needle.back() = '\x02';  // occurs nowhere
      ASSERT_EQ(FindNoCase(hay, needle.c_str()), nullptr);
    }
  }
}

TEST(FindNoCase, MeasuredSearchEndsExactlyAtAPageEnd) {
  GuardedPage page;
  ASSERT_TRUE(page.ok());
  std::mt19937 rng(5);
  for (std::size_t hayLen = 1; hayLen <= 100; ++hayLen) {
    char* hay = page.Tail(hayLen);  // no terminator: the page ends the haystack
    const std::string text = RandomText(rng, hayLen);
    std::memcpy(hay, text.data(), hayLen);
    for (std::size_t needleLen = 1; needleLen <= hayLen && needleLen <= 40; ++needleLen) {
      const std::string needle = text.substr(hayLen - needleLen);
      ASSERT_EQ(FindNoCaseIn(hay, hayLen, needle.data(), needleLen),
                ReferenceFind(hay, hayLen, needle.data(), needleLen));
    }
  }
}

struct Seen {
  std::vector<std::string> calls;
};
Seen* gSeen = nullptr;

void Record(std::uint32_t id, std::uint32_t, CaptureValue* values) {
  std::string call = std::to_string(id);
  for (const CaptureValue* pair = values; pair != nullptr; pair = pair->Next) {
    call += std::string(" ") + pair->Name + "=" + pair->Value;
  }
  gSeen->calls.push_back(call);
}

// A 2047-character line in a 2048-byte buffer that ends a readable page, as
// the chat intake's copy can be.
TEST(FindNoCase, AFullChatCopyAtAPageEndIsMatched) {
  GuardedPage page;
  ASSERT_TRUE(page.ok());
  Vizad matcher('#');
  matcher.RegisterEvent("#*#This makes #1# Death#*#", Record, 1);
  matcher.RegisterEvent("Time of Death is #2#.", Record, 2);
  matcher.RegisterEvent("#*#Your Anti-Camp flag has been set. It will release in two hours.#*#",
                        Record, 4);
  char* copy = page.Tail(2048);

  struct Case {
    std::string tail;
    std::vector<std::string> calls;
  };
  const std::string filler(2047, 'x');
  const Case cases[] = {
      {" This makes 7 Death", {"1 *=" + filler.substr(0, 2047 - 19) + "  1=7 *="}},
      {" This makes 7 Deat", {}},
      {"Your Anti-Camp flag has been set. It will release in two hours.",
       {"3 *=" + filler.substr(0, 2047 - 63) + " *="}},
      {"Your Anti-Camp flag has been set. It will release in two hours", {}},
  };
  for (const Case& c : cases) {
    Seen seen;
    gSeen = &seen;
    std::memset(copy, 0, 2048);
    const std::string line = filler.substr(0, 2047 - c.tail.size()) + c.tail;
    std::memcpy(copy, line.data(), line.size());
    matcher.FeedLine(copy);
    EXPECT_EQ(seen.calls, c.calls) << c.tail;
  }

  Seen seen;
  gSeen = &seen;
  std::string time = "Time of Death is " + std::string(2047 - 18, '9') + ".";
  std::memcpy(copy, time.data(), time.size());
  copy[2047] = '\0';
  matcher.FeedLine(copy);
  ASSERT_EQ(seen.calls.size(), 1u);
  EXPECT_EQ(seen.calls[0], "2 2=" + std::string(2047 - 18, '9'));
  gSeen = nullptr;
}

}  // namespace
}  // namespace vizad
