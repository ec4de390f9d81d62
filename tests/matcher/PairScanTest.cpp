// The entry prefilter's scan: each vector width, given the line's length or
// measuring it, against the scalar scan at every alignment and length around
// the block widths (with literals planted just outside the line), on lines
// that end at an unreadable page, and on the bytes that differ from a
// literal's only in bit 0x20, which the vector loops compare loosely; and
// the pair the build probes a literal by.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "matcher/Fold.h"
#include "matcher/literal/FindNoCase.h"
#include "matcher/literal/PairScan.h"
#include "matcher/literal/PairScanBuild.h"
#include "tests/support/GuardedPage.h"
#include "tests/support/SplitMix64.h"

namespace vizad {
namespace {

#if defined(__i386__) || defined(__x86_64__)
constexpr bool kX86 = true;
#else
constexpr bool kX86 = false;
#endif

// Literals as the prefilter keeps them: folded, with their probes.
struct ProbeSet {
  std::vector<std::string> texts;    // the folded literals
  std::vector<unsigned> treeBits;    // the tree each answers for
  std::vector<std::uint32_t> pairs;  // the pair each is probed by
  std::vector<PairProbe> probes;     // made by Seal
  unsigned trees = 0;                // every tree bit of the probes: what the prefilter asks for

  void Add(const std::string& literal, std::uint32_t pairAt, unsigned tree) {
    std::string folded = literal;
    FoldInto(folded.data(), folded.data(), folded.size());
    texts.push_back(std::move(folded));
    treeBits.push_back(tree);
    pairs.push_back(pairAt);
    trees |= tree;
  }
  // Points the probes at the texts, once no more are added.
  void Seal() {
    probes.clear();
    for (std::size_t i = 0; i < texts.size(); ++i) {
      probes.push_back(PairProbeFor(texts[i].data(), static_cast<std::uint32_t>(texts[i].size()),
                                    pairs[i], treeBits[i]));
    }
  }
};

// Each width the CPU runs that takes a line of `length`, with its name.
struct Width {
  const char* name;
  std::size_t minLength;  // the width scans lines longer than this only
  unsigned (*scan)(const char*, std::size_t, const PairProbe*, std::size_t, unsigned);
  int needs;  // CpuVectorWidth() at least this
};
std::vector<Width> Widths() {
  std::vector<Width> widths;
#if defined(__i386__) || defined(__x86_64__)
  widths.push_back(Width{"sse2", 16, ScanPairsSse2, 16});
  widths.push_back(Width{"avx2", 32, ScanPairsAvx2, 32});
#endif
  std::vector<Width> usable;
  for (const Width& width : widths) {
    if (CpuVectorWidth() >= width.needs) usable.push_back(width);
  }
  return usable;
}

// Bytes that make near misses likely: both cases of a few letters, the bytes
// that differ from one of them only in bit 0x20, and bytes above 127 that
// differ so too.
const unsigned char kAlphabet[] = {'a', 'A', 'b', 'B',  '@', '`',  'k',  'K',
                                   '[', '{', ' ', 0x01, '.', 0xC9, 0xE9, 0x7F};

std::string RandomText(SplitMix64& rng, std::size_t length) {
  std::string text(length, ' ');
  for (char& c : text) c = static_cast<char>(kAlphabet[rng.Below(sizeof kAlphabet)]);
  return text;
}

// One to six literals, some cut from `line` (at its start, its end, across a
// block boundary or anywhere, a letter's case changed now and then), some
// random; each probed by a random pair, for tree 1 or 2. Not sealed: the
// caller seals the set where it keeps it.
ProbeSet RandomProbes(SplitMix64& rng, const std::string& line) {
  ProbeSet set;
  const std::size_t count = 1 + rng.Below(rng.Below(4) == 0 ? 12 : 6);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t length = 2 + rng.Below(11);
    std::string literal;
    if (length <= line.size() && rng.Below(3) != 0) {
      const std::size_t room = line.size() - length;
      const std::size_t boundary = std::size_t{16} << rng.Below(2);  // 16 or 32
      std::size_t start = 0;
      switch (rng.Below(4)) {
        case 0:
          start = 0;
          break;
        case 1:
          start = room;
          break;
        case 2:
          start = boundary > length / 2 ? boundary - length / 2 : 0;
          break;
        default:
          start = rng.Below(room + 1);
          break;
      }
      if (start > room) start = room;
      literal = line.substr(start, length);
      if (rng.Below(3) == 0) {
        char& c = literal[rng.Below(length)];
        if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') c = static_cast<char>(c ^ 0x20);
      }
    } else {
      literal = RandomText(rng, length);
    }
    set.Add(literal, static_cast<std::uint32_t>(rng.Below(length - 1)),
            static_cast<unsigned>(1 + rng.Below(2)));
  }
  return set;
}

// Each measuring scan the CPU runs, with its name.
struct MeasuringWidth {
  const char* name;
  unsigned (*scan)(const char*, const PairProbe*, std::size_t, unsigned, std::size_t&);
  int needs;  // CpuVectorWidth() at least this
};
std::vector<MeasuringWidth> MeasuringWidths() {
  std::vector<MeasuringWidth> widths;
#if defined(__i386__) || defined(__x86_64__)
  widths.push_back(MeasuringWidth{"sse2", MeasureAndScanPairsSse2, 16});
  widths.push_back(MeasuringWidth{"avx2", MeasureAndScanPairsAvx2, 32});
#endif
  std::vector<MeasuringWidth> usable;
  for (const MeasuringWidth& width : widths) {
    if (CpuVectorWidth() >= width.needs) usable.push_back(width);
  }
  return usable;
}

TEST(PairScan, EveryVectorScanAnswersAsTheScalarScanAtEveryAlignmentAndLength) {
  const std::vector<Width> widths = Widths();
  const std::vector<MeasuringWidth> measuring = MeasuringWidths();
  if (!kX86 || widths.empty()) GTEST_SKIP() << "no vector scan on this CPU";
  SplitMix64 rng(15);
  std::vector<char> buffer(64 + 256 + 64);
  // The buffer's first 64-byte boundary past 64 bytes: each offset from it
  // is one alignment.
  const auto misalign = reinterpret_cast<std::uintptr_t>(buffer.data() + 64) % 64;
  char* const aligned = buffer.data() + 64 + (misalign == 0 ? 0 : 64 - misalign);
  std::size_t lines = 0;
  std::size_t found = 0;
  for (std::size_t length = 0; length <= 136; ++length) {
    for (std::size_t offset = 0; offset < 64; ++offset) {
      for (int round = 0; round < 4; ++round) {
        const std::string line = RandomText(rng, length);
        ProbeSet set = RandomProbes(rng, line);
        set.Seal();
        // A literal planted just before the line and just past its NUL: a
        // measuring scan reads those bytes and must mask them off. (At most
        // 12 bytes each side: the buffer has 64 before `aligned` and at
        // least 57 after the NUL.)
        const std::string& stray = set.texts[0];
        char* const at = aligned + offset;
        std::memcpy(at - stray.size(), stray.data(), stray.size());
        std::memcpy(at, line.data(), length);
        at[length] = '\0';
        std::memcpy(at + length + 1, stray.data(), stray.size());
        const unsigned expected =
            ScanPairsScalar(at, length, set.probes.data(), set.probes.size(), set.trees);
        ++lines;
        found += expected != 0 ? 1 : 0;
        const auto where = [&] {
          return testing::Message()
                 << "length " << length << " offset " << offset << " round " << round
                 << " first literal '" << set.texts[0] << "' at pair " << set.probes[0].PairAt;
        };
        for (const Width& width : widths) {
          if (length <= width.minLength) continue;
          ASSERT_EQ(width.scan(at, length, set.probes.data(), set.probes.size(), set.trees),
                    expected)
              << width.name << " " << where();
        }
        // The measuring scans, on the first probes that they take.
        const std::size_t taken = std::min(set.probes.size(), kMaxMeasuredProbes);
        unsigned trees = 0;
        for (std::size_t i = 0; i < taken; ++i) trees |= set.probes[i].Tree;
        const unsigned expectedTaken = ScanPairsScalar(at, length, set.probes.data(), taken, trees);
        for (const MeasuringWidth& width : measuring) {
          std::size_t measured = ~std::size_t{0};
          ASSERT_EQ(width.scan(at, set.probes.data(), taken, trees, measured), expectedTaken)
              << width.name << " measuring, " << where();
          ASSERT_EQ(measured, length) << width.name << " measuring, " << where();
        }
      }
    }
  }
  // The comparison means something: lines with and without the literals.
  EXPECT_GT(found, lines / 8);
  EXPECT_LT(found, lines);
}

TEST(PairScan, EveryVectorScanFindsALiteralThatEndsTheLineAtAPageEndAndReadsNoFurther) {
  const std::vector<Width> widths = Widths();
  const std::vector<MeasuringWidth> measuring = MeasuringWidths();
  if (!kX86 || widths.empty()) GTEST_SKIP() << "no vector scan on this CPU";
  GuardedPage page;
  ASSERT_TRUE(page.ok());
  SplitMix64 rng(7);
  for (std::size_t length = 0; length <= 200; ++length) {
    const std::string text = RandomText(rng, length);
    for (std::size_t literal = 2; literal <= std::min<std::size_t>(12, length); ++literal) {
      ProbeSet set;
      set.Add(text.substr(length - literal), static_cast<std::uint32_t>(literal - 2), 1);
      set.Add("\x02\x03", 0, 2);  // occurs nowhere
      set.Seal();
      // The scans given the length: the page's last byte is the line's.
      char* line = page.Tail(length);
      std::memcpy(line, text.data(), length);
      for (const Width& width : widths) {
        if (length <= width.minLength) continue;
        ASSERT_EQ(width.scan(line, length, set.probes.data(), set.probes.size(), set.trees), 1u)
            << width.name << " length " << length << " literal " << literal;
      }
      // The measuring scans: the NUL is the page's last byte.
      line = page.Tail(length + 1);
      std::memcpy(line, text.data(), length);
      line[length] = '\0';
      for (const MeasuringWidth& width : measuring) {
        std::size_t measured = 0;
        ASSERT_EQ(width.scan(line, set.probes.data(), set.probes.size(), 1u, measured), 1u)
            << width.name << " measuring, length " << length << " literal " << literal;
        ASSERT_EQ(measured, length);
        // Every wanted tree found, the rest of the line is only measured.
        ASSERT_EQ(width.scan(line, set.probes.data(), 1, 1u, measured), 1u);
        ASSERT_EQ(measured, length);
      }
    }
  }
}

TEST(PairScan, TakesLettersInEitherCaseButNoOtherByteThatDiffersInBit0x20) {
  struct Case {
    const char* what;
    const char* line;
    const char* literal;
    bool occurs;
  };
  const Case cases[] = {
      {"a letter in the other case", "we say HELLO there", "hello", true},
      {"mixed cases", "we say hElLo there", "HeLlO", true},
      {"'@' is not '`'", "mail me at x@y please", "x`y", false},
      {"'[' is not '{'", "the list [1] here", "{1]", false},
      {"a blank is not a control byte", "one\x01two and more", "one two", false},
      {"Latin-1 letters keep their case", "caf\xC9 au lait", "caf\xE9", false},
      {"Latin-1 letters match themselves", "caf\xE9 au lait", "caf\xE9", true},
      {"a literal that would begin before the line", "ak at the start of it", "mak", false},
      {"a pair that first occurs too early to begin the literal", "ak then make it", "mak", true},
      {"a literal that would run past the end", "ending with ma", "mak", false},
  };
  const std::vector<Width> widths = Widths();
  for (const Case& c : cases) {
    for (const std::size_t pad : {std::size_t{0}, std::size_t{20}, std::size_t{40}}) {
      // Padded at the front with bytes of no literal, so that each width
      // takes the line and the match falls in later blocks.
      const std::string line = std::string(pad, '=') + c.line;
      const std::string literal = c.literal;
      for (std::uint32_t pairAt = 0; pairAt + 1 < literal.size(); ++pairAt) {
        ProbeSet set;
        set.Add(literal, pairAt, 1);
        set.Seal();
        const unsigned expected = c.occurs ? 1u : 0u;
        EXPECT_EQ(ScanPairsScalar(line.data(), line.size(), set.probes.data(), 1, 1), expected)
            << c.what << ", scalar, pair " << pairAt;
        for (const Width& width : widths) {
          if (line.size() <= width.minLength) continue;
          EXPECT_EQ(width.scan(line.data(), line.size(), set.probes.data(), 1, 1), expected)
              << c.what << ", " << width.name << ", pad " << pad << ", pair " << pairAt;
        }
      }
    }
  }
}

TEST(PairScan, ProbesALiteralByThePairTheSampledLinesHoldLeastThenByTheRarestBytes) {
  struct Case {
    const char* what;
    const char* literal;
    const char* sampled;  // the lines sampled; null: the sample is not complete
    std::uint32_t pairAt;
  };
  const Case cases[] = {
      {"a rare letter's pair over common ones", "see jake", nullptr, 4},
      {"the rarer of two pairs without a blank", "the zoo", nullptr, 4},
      {"any pair without a blank over those with one", "a b cd e", nullptr, 4},
      {"the first of equally rare pairs", "eeqe", nullptr, 1},
      {"the one pair of two bytes", "ab", nullptr, 0},
      {"a byte no text holds over letters", "tea\x01tea", nullptr, 2},
      {"a pair the lines lack over one of rarer bytes that they hold", "time of death",
       "of course, the time of day", 8},
      {"the rarest bytes among pairs the lines hold equally often", "see jake",
       "see jake; see jake", 4},
      {"the lines' pairs counted as the scan compares them, in either case", "quiz show",
       "quiz quiz", 7},
  };
  for (const Case& c : cases) {
    std::string folded = c.literal;
    FoldInto(folded.data(), folded.data(), folded.size());
    PairCounts seen{};
    if (c.sampled != nullptr) CountPairs(seen, c.sampled, std::strlen(c.sampled));
    EXPECT_EQ(RarestPair(folded, seen, c.sampled != nullptr), c.pairAt) << c.what;
  }
}

}  // namespace
}  // namespace vizad
