// The folds of matcher/Fold.h and the vector search's byte tests, each held
// against the fold table over every byte value, lane and alignment: the
// table is the one rule, and a fold that disagrees with it at one byte would
// make the index or the search miss a line the walk matches.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "matcher/Fold.h"
#include "matcher/literal/FindNoCaseLoop.h"

namespace vizad {
namespace {

// Bytes next to the ends of the letter ranges, NUL and the high half.
constexpr unsigned char kNeighbours[] = {0x00, 0x20, 0x40, 'A',  'Z',  0x5B, 0x60, 'a',
                                         'z',  0x7B, 0x7F, 0x80, 0xC1, 0xE1, 0xFA, 0xFF};

TEST(FoldTable, MakesExactlyTheFiftyTwoAsciiLettersMatchAnotherByte) {
  int pairs = 0;
  for (unsigned b = 0; b < 256; ++b) {
    for (unsigned c = 0; c < 256; ++c) {
      if (b != c && kFold[b] == kFold[c]) ++pairs;
    }
  }
  EXPECT_EQ(pairs, 52);  // 'a'-'A' and 'A'-'a' for 26 letters
  EXPECT_EQ(kFold['q'], 'Q');
  EXPECT_EQ(kFold[0xE9], 0xE9);
  EXPECT_EQ(kFold[0], 0);
}

TEST(FoldedFragment, FoldsEveryByteInEveryLaneAndAtEveryAlignmentAsTheTableDoes) {
  unsigned char buffer[16];
  for (unsigned offset = 0; offset < 8; ++offset) {
    for (unsigned lane = 0; lane < 4; ++lane) {
      for (unsigned b = 0; b < 256; ++b) {
        for (const unsigned char neighbour : kNeighbours) {
          std::memset(buffer, neighbour, sizeof buffer);
          buffer[offset + lane] = static_cast<unsigned char>(b);
          unsigned char expected[4];
          for (unsigned i = 0; i < 4; ++i) expected[i] = kFold[buffer[offset + i]];
          std::uint32_t word;
          std::memcpy(&word, expected, sizeof word);
          ASSERT_EQ(FoldedFragment(reinterpret_cast<const char*>(buffer) + offset), word)
              << "byte " << b << " lane " << lane << " offset " << offset << " beside "
              << unsigned{neighbour};
        }
      }
    }
  }
}

TEST(FoldInto, FoldsEveryByteAtEveryAlignmentAndLengthAndWritesNothingElse) {
  std::vector<unsigned char> source(600);
  for (std::size_t i = 0; i < source.size(); ++i) {
    source[i] = static_cast<unsigned char>(i * 7 + i / 256);  // every byte value, in shifting order
  }
  std::vector<char> target(source.size() + 64);
  for (std::size_t from = 0; from < 32; ++from) {
    for (std::size_t n = 0; n <= 300; ++n) {
      const std::size_t to = (from * 5) % 17;
      std::memset(target.data(), 0x55, target.size());
      FoldInto(target.data() + to, reinterpret_cast<const char*>(source.data()) + from, n);
      for (std::size_t i = 0; i < target.size(); ++i) {
        const bool inside = i >= to && i < to + n;
        const auto expected = inside ? kFold[source[from + i - to]] : 0x55;
        ASSERT_EQ(static_cast<unsigned char>(target[i]), expected)
            << "from " << from << " length " << n << " at " << i;
      }
    }
  }
}

TEST(FoldInto, FoldsABufferInPlace) {
  char text[] = "Orlaith TELLS you, '\xe9\xc9z{`@['";
  FoldInto(text, text, sizeof text - 1);
  EXPECT_STREQ(text, "ORLAITH TELLS YOU, '\xe9\xc9Z{`@['");
  // At every length: the last bytes are folded as a block that overlaps
  // bytes already folded in place.
  const std::string line = "a mixed Case line, with Latin-1 \xe9\xc9 and `@[{ too, folded whole";
  for (std::size_t n = 0; n <= line.size(); ++n) {
    std::string buffer = line;
    FoldInto(buffer.data(), buffer.data(), n);
    for (std::size_t i = 0; i < line.size(); ++i) {
      const auto byte = static_cast<unsigned char>(line[i]);
      ASSERT_EQ(static_cast<unsigned char>(buffer[i]), i < n ? kFold[byte] : byte)
          << "length " << n << " at " << i;
    }
  }
}

TEST(ByteTestFor, MatchesExactlyTheBytesTheTableFoldsAlike) {
  for (unsigned c = 0; c < 256; ++c) {
    const ByteTest test = ByteTestFor(static_cast<char>(c));
    for (unsigned b = 0; b < 256; ++b) {
      const bool passes = static_cast<unsigned char>(b | test.Mask) == test.Value;
      ASSERT_EQ(passes, kFold[b] == kFold[c]) << "needle byte " << c << " line byte " << b;
    }
  }
}

}  // namespace
}  // namespace vizad
