// ByteSignature (matcher/index/ByteSignature.h): a text's signature covers
// that of every text made of its bytes in either letter case, so the index
// never sets aside an end node whose check the line may pass; and it tells
// apart the bytes that patterns of punctuation hang on.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "matcher/Fold.h"
#include "matcher/index/ByteSignature.h"
#include "tests/support/SplitMix64.h"

namespace vizad {
namespace {

// `c` in the other letter case, or itself.
char OtherCase(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b >= 'a' && b <= 'z') return static_cast<char>(b - 32);
  if (b >= 'A' && b <= 'Z') return static_cast<char>(b + 32);
  return c;
}

TEST(ByteSignature, OfAnyByteIsCoveredByThatOfEveryByteEqualToItUpToLetterCase) {
  for (unsigned b = 0; b < 256; ++b) {
    for (unsigned c = 0; c < 256; ++c) {
      if (kFold[b] != kFold[c]) continue;
      const char held = static_cast<char>(b);
      const char needed = static_cast<char>(c);
      EXPECT_TRUE(MayHoldAll(ByteSignature(&held, 1), ByteSignature(&needed, 1))) << b << " " << c;
    }
  }
}

TEST(ByteSignature, OfARandomTextCoversThatOfAnyPickOfItsBytesInEitherCase) {
  SplitMix64 rng(20270103);
  for (int round = 0; round < 2000; ++round) {
    std::string text(1 + rng.Next() % 80, '\0');
    for (char& c : text) c = static_cast<char>(rng.Next() % 256);
    std::string picked;
    for (std::size_t n = rng.Next() % 8; n > 0; --n) {
      const char c = text[rng.Next() % text.size()];
      picked += rng.Next() % 2 == 0 ? c : OtherCase(c);
    }
    EXPECT_TRUE(MayHoldAll(ByteSignature(text.data(), text.size()),
                           ByteSignature(picked.data(), picked.size())));
  }
}

TEST(ByteSignature, TellsALineWithoutTheMarksOrLettersAPatternNeedsFromOneWithThem) {
  struct Case {
    const char* line;
    const char* needed;
    bool mayHold;
  };
  const Case cases[] = {
      {"Orlaith has 20 hp left", "!", false},
      {"Orlaith has 20 hp left", " HP", true},
      {"oom! 20 hp", "! HP", true},
      {"a -> b", "->", true},
      {"a = b", "%", false},
      {"[x] y", "]", true},
      {"abcdefghijklm", "Z", false},
      {"0123456789", "7", true},
      {"no digits here", "5", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MayHoldAll(ByteSignature(c.line, std::string(c.line).size()),
                         ByteSignature(c.needed, std::string(c.needed).size())),
              c.mayHold)
        << c.line << " / " << c.needed;
  }
}

}  // namespace
}  // namespace vizad
