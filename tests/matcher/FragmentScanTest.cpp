// The literal scan against a key-by-key check: the keys a line holds where
// their anchors say, whatever table, width and stride each key was filed
// under. Cases that pin down one way of filing, then random key sets with
// shared heads and tails, numbered families, Latin-1 bytes and lines longer
// than a chunk.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "matcher/Fold.h"
#include "matcher/literal/FragmentRefiling.h"
#include "matcher/literal/FragmentScan.h"
#include "matcher/literal/NibbleScan.h"
#include "tests/matcher/HeldKeys.h"
#include "tests/support/SplitMix64.h"

namespace vizad {
namespace {

// The scans of one half of the refiling's learning window.
constexpr std::uint32_t kHalfWindow = 32;

// The keys the scan reports for `line`, with `keys` filed in one scan. A
// key equal to an earlier one (up to case, same anchor) is reported under
// the earlier one's number: `numbers` maps each test key to the scan's.
// With `refiling`, the scan learns from each line as the index's does, so
// the later lines of a set meet the keys filed again.
std::set<std::uint32_t> Scanned(FragmentScan& scan, const std::vector<std::uint32_t>& numbers,
                                const std::string& line, FragmentRefiling* refiling = nullptr) {
  std::set<std::uint32_t> reported;
  const auto report = [&](std::uint32_t key) { reported.insert(key); };
  if (refiling != nullptr && !refiling->Done()) {
    refiling->ScanAndLearn(scan, line.data(), line.size(), report);
  } else {
    scan.Scan(line.data(), line.size(), report);
  }
  std::set<std::uint32_t> held;
  for (std::uint32_t k = 0; k < numbers.size(); ++k) {
    if (reported.count(numbers[k]) != 0) held.insert(k);
  }
  return held;
}

// `count` keys "<head><n><tail>" with the given anchor.
std::vector<TestKey> Family(const std::string& head, const std::string& tail, int count,
                            KeyAnchor anchor) {
  std::vector<TestKey> keys;
  for (int n = 1; n <= count; ++n) keys.push_back({head + std::to_string(n) + tail, anchor});
  return keys;
}

struct ScanCase {
  const char* Name;
  std::vector<TestKey> Keys;
  std::vector<std::string> Lines;
};

TEST(FragmentScan, ReportsExactlyTheKeysEachLineHoldsWhereTheirAnchorsSay) {
  const std::string pad(300, '-');
  const ScanCase cases[] = {
      {"anchored keys sharing their last 16 bytes by the hundred",
       Family(" for ", " points of damage.", 300, KeyAnchor::End),
       {"Orc hits you for 57 points of damage.", "Orc hits you for 157 points of damage.",
        "for 57 points of damage. and more", "57 points of damage."}},
      {"anchored keys sharing their first 16 bytes by the hundred",
       Family("Your skill has increased to ", ".", 300, KeyAnchor::Whole),
       {"Your skill has increased to 12.", "YOUR SKILL HAS INCREASED TO 299.",
        "Your skill has increased to 12. ", "Your skill has increased to 1"}},
      {"start keys, some sharing a head",
       Family("You receive ", " platinum", 40, KeyAnchor::Start),
       {"You receive 7 platinum from a corpse", "Then You receive 7 platinum",
        "you receive 40 platinum"}},
      {"floating keys of every length from 4 to 19 bytes",
       [] {
         std::vector<TestKey> keys;
         for (std::size_t n = 4; n < 20; ++n)
           keys.push_back({std::string(n - 1, 'x') + "!", KeyAnchor::Anywhere});
         return keys;
       }(),
       {"xxxx!", "yy xxxxxxxxxx! zz", "xxxxxxxxxxxxxxxxxxx!", "xxx!"}},
      {"a floating key across the chunk boundary and at the line end",
       {{"across the boundary", KeyAnchor::Anywhere}, {"last word", KeyAnchor::Anywhere}},
       {pad.substr(0, 250) + "across the boundary" + pad, pad + "last word",
        pad.substr(0, 249) + "ACROSS THE BOUNDARY"}},
      {"Latin-1 bytes, which only match themselves",
       {{"caf\xE9 au lait", KeyAnchor::Anywhere}, {"\xC9t\xE9 chaud", KeyAnchor::End}},
       {"un caf\xE9 au lait", "un CAF\xE9 AU LAIT", "un caf\xC9 au lait", "un \xC9T\xE9 CHAUD"}},
  };
  for (const ScanCase& test : cases) {
    FragmentScan scan;
    const std::vector<std::uint32_t> numbers = FileAll(scan, test.Keys);
    FragmentRefiling refiling(2 * kHalfWindow);
    for (const std::string& line : test.Lines) {
      EXPECT_EQ(Scanned(scan, numbers, line, &refiling), HeldOneByOne(test.Keys, line))
          << test.Name << ", line '" << line << "'";
    }
  }
}

// Random texts from a small alphabet, so that keys share fragments and lines
// hold them in other cases.
std::string Text(SplitMix64& rng, std::size_t length) {
  static const char kBytes[] = {'a',  'b', 'c', 'A', 'B',    ' ',   ' ',
                                '\'', '.', '1', '2', '\xE9', '\xC9'};
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += kBytes[rng.Below(sizeof kBytes)];
  return text;
}

// Words after a channel command's head: short, some sharing their first bytes.
const char* const kCommands[] = {"!heal", "!hea", "!buff", "!bu", "'!sit", "!port", "inc"};

TEST(FragmentScan, AgreesWithTheKeyByKeyCheckOnRandomKeySets) {
  std::size_t held = 0;
  for (std::uint64_t seed = 1; seed <= 400; ++seed) {
    SplitMix64 rng(seed);
    const std::string head = Text(rng, 4 + rng.Below(14));
    const std::string tail = Text(rng, 4 + rng.Below(14));
    std::vector<TestKey> keys;
    const std::size_t count = 1 + rng.Below(rng.Below(3) == 0 ? 400 : 40);
    for (std::size_t i = 0; i < count; ++i) {
      const auto anchor = static_cast<KeyAnchor>(rng.Below(4));
      switch (rng.Below(4)) {
        case 0:  // a numbered family member sharing the head and the tail
          keys.push_back({head + std::to_string(rng.Below(500)) + tail, anchor});
          break;
        case 3:  // a channel command: a long shared head, one of a few words, a number
          keys.push_back({head + kCommands[rng.Below(std::size(kCommands))] +
                              (rng.Below(2) == 0 ? " " + std::to_string(rng.Below(2000)) : ""),
                          anchor});
          break;
        case 1:  // sharing the head or the tail
          keys.push_back(
              {rng.Below(2) == 0 ? head + Text(rng, rng.Below(8)) : Text(rng, rng.Below(8)) + tail,
               anchor});
          break;
        default:
          keys.push_back({Text(rng, 4 + rng.Below(rng.Below(4) == 0 ? 40 : 10)), anchor});
          break;
      }
    }
    FragmentScan scan;
    const std::vector<std::uint32_t> numbers = FileAll(scan, keys);
    FragmentRefiling refiling(2 * kHalfWindow);
    for (std::uint32_t l = 0; l < 3 * kHalfWindow; ++l) {  // learnt, then measured
      std::string line;
      const std::size_t parts = rng.Below(4);
      for (std::size_t p = 0; p < parts; ++p) {
        std::string part = keys[rng.Below(keys.size())].Text;
        for (char& c : part) {
          if (rng.Below(6) == 0) c = static_cast<char>(c ^ 0x20);  // another case, or another byte
        }
        line += Text(rng, rng.Below(rng.Below(5) == 0 ? 300 : 6)) + part;
      }
      line += Text(rng, rng.Below(4));
      if (line.size() < FragmentScan::kFragment) line += Text(rng, FragmentScan::kFragment);
      const std::set<std::uint32_t> expected = HeldOneByOne(keys, line);
      ASSERT_EQ(Scanned(scan, numbers, line, &refiling), expected)
          << "seed " << seed << ", line '" << line << "'";
      held += expected.size();
    }
  }
  EXPECT_GT(held, 2000u);  // the lines did hold keys
}

TEST(FragmentScan, ProbesLongKeysSparselyAndMeetsFewFragmentsOfCommonText) {
  // 2,000 keys "looted a <item> from " sharing their head and tail: filed
  // under 8-byte fragments of their items at a stride of 2 or more (the
  // made-up names share many 8-byte fragments, so not 8), lines of common
  // words with the same head and tail meet next to none of them.
  static const char* const kSyllables[] = {"kor",  "vel", "tha", "mir", "dra", "quin", "ys",
                                           "bram", "fen", "gar", "hal", "ist", "jor",  "lio"};
  static const char* const kWords[] = {"the",   "of",    "and",   "to",    "in",
                                       "that",  "with",  "for",   "this",  "from",
                                       "which", "their", "would", "there", "a"};
  SplitMix64 rng(7);
  auto syllables = [&rng](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += kSyllables[rng.Below(14)];
    return text;
  };
  FragmentScan scan;
  for (int k = 0; k < 2000; ++k) {
    const std::string key = "looted a " + syllables(6) + "ish " + syllables(3) + " from ";
    scan.AddKey(key.data(), key.size(), KeyAnchor::Anywhere);
  }
  scan.Finish();
  std::size_t matches = 0;
  for (int l = 0; l < 100; ++l) {
    std::string line = "Tamsin looted a";
    for (int w = 0; w < 10; ++w) line += std::string(" ") + kWords[rng.Below(15)];
    line += " from a corpse";
    matches += scan.Scan(line.data(), line.size(), [](std::uint32_t) {});
  }
  EXPECT_LT(matches, 100u);              // under one a line
  EXPECT_LE(scan.ProbesPerByte(), 0.5);  // no stride-1 table
}

TEST(FragmentScan, FilesKeysSharingALongHeadUnderTheFragmentWhereTheyDiffer) {
  // 480 start keys "Your faction standing with <group> of <place> got "
  // share their first 27 bytes: each is filed under a fragment at an offset
  // from the line's start, past the shared head, so a line of the same head
  // meets about one fragment, and no strided table is needed.
  static const char* const kGroups[] = {"Guards",  "Merchants", "Priests", "Knights",
                                        "Keepers", "Wardens",   "Sages",   "Hunters",
                                        "Order",   "Legion",    "Council", "Tribe"};
  static const char* const kPlaces[] = {
      "Qeynos",      "the Deep",   "Ashford",    "Greymoor",      "Kelethin",     "the Vale",
      "Rivervale",   "Halas",      "the Steppe", "Thurgadin",     "Neriak",       "Oggok",
      "Felwithe",    "Paineel",    "Erudin",     "Shadeholm",     "Brell's Rest", "Cabilis",
      "Grobb",       "Highpass",   "Surefall",   "Misty Thicket", "the Karana",   "Lavastorm",
      "Befallen",    "Everfrost",  "Runnyeye",   "Nagafen",       "Kithicor",     "Splitpaw",
      "Blackburrow", "Crushbone",  "Unrest",     "Mistmoore",     "Najena",       "Guk",
      "Solusek",     "Permafrost", "Kedge",      "Sebilis"};
  FragmentScan scan;
  std::vector<std::string> keys;
  for (const char* group : kGroups) {
    for (const char* place : kPlaces) {
      keys.push_back(std::string("Your faction standing with ") + group + " of " + place + " got ");
      scan.AddKey(keys.back().data(), keys.back().size(), KeyAnchor::Start);
    }
  }
  scan.Finish();
  EXPECT_EQ(scan.ProbesPerByte(), 0.0);
  std::size_t matches = 0;
  std::size_t found = 0;
  for (std::size_t k = 0; k < keys.size(); k += 7) {
    const std::string held = keys[k] + "better.";
    const std::string other = "Your faction standing with Wardens of Norrath got worse.";
    for (const std::string& line : {held, other}) {
      matches += scan.Scan(line.data(), line.size(), [&](std::uint32_t) { ++found; });
    }
  }
  const std::size_t lines = 2 * ((keys.size() + 6) / 7);
  EXPECT_EQ(found, lines / 2);  // each held key once, the other line none
  EXPECT_LE(matches, lines);    // about one fragment a line, not hundreds
}

TEST(FragmentScan, FilesKeysAgainAwayFromFragmentsTheLinesHoldOften) {
  // "You have slain " shares every fragment with the keys "You have slain
  // <creature>!", so it is filed under all of its 8-byte fragments, among
  // them "YOU HAVE", which every "You have entered <zone>." line meets.
  // Once the scan has learnt that, it files the key where those lines
  // miss it, and still finds it where it is.
  static const char* const kCreatures[] = {"a gnoll", "an orc pawn",   "a rat",      "a moss snake",
                                           "a bat",   "a fire beetle", "a skeleton", "a wolf",
                                           "a bear",  "a wisp",        "a spider",   "a drake"};
  std::vector<TestKey> keys = {{"You have slain ", KeyAnchor::Anywhere}};
  for (const char* creature : kCreatures) {
    keys.push_back({std::string("You have slain ") + creature + "!", KeyAnchor::Anywhere});
  }
  FragmentScan scan;
  const std::vector<std::uint32_t> numbers = FileAll(scan, keys);
  const auto entered = [](std::uint32_t i) {
    return "You have entered the Western Marsh " + std::to_string(i) + ".";
  };
  FragmentRefiling refiling(2 * kHalfWindow);
  const auto ignore = [](std::uint32_t) {};
  std::size_t before = 0;
  for (std::uint32_t i = 0; i < kHalfWindow; ++i) {
    const std::string line = entered(i);
    before += refiling.ScanAndLearn(scan, line.data(), line.size(), ignore);
  }
  std::size_t after = 0;
  for (std::uint32_t i = 0; i < 2 * kHalfWindow; ++i) {
    const std::string line = entered(i);
    after += refiling.Done() ? scan.Scan(line.data(), line.size(), ignore)  // the filing kept
                             : (refiling.ScanAndLearn(scan, line.data(), line.size(), ignore), 0);
  }
  EXPECT_TRUE(refiling.Done());
  EXPECT_GE(before, kHalfWindow);  // every line met the key's fragment
  EXPECT_EQ(after, 0u);
  const std::string slain = "Tamsin says: You have slain a gnoll! Well done.";
  EXPECT_EQ(Scanned(scan, numbers, slain), HeldOneByOne(keys, slain));
  EXPECT_EQ(HeldOneByOne(keys, slain).size(), 2u);
}

// Channel commands and short words of 4 to 7 bytes, the keys that would
// need a dense 4-byte table, beside a few long keys.
std::vector<TestKey> ShortCommandKeys() {
  std::vector<TestKey> keys;
  for (const char* text : {"!SOW", "CAMP", "'MANA", "!BUFF", "THE 656", "!LOOT", "caf\xE9",
                           "\xC9t\xE9!", "aaaa", "aaab"}) {
    keys.push_back({text, KeyAnchor::Anywhere});
  }
  keys.push_back({"Orlaith tells you, '", KeyAnchor::Anywhere});
  keys.push_back({"You have slain ", KeyAnchor::Start});
  return keys;
}

TEST(FragmentScan, FindsShortKeysAtEveryPlaceOfTheLineAndEveryAlignment) {
  // The short keys go to the nibble scan where its loop runs, to the
  // strided tables elsewhere: the keys found are the same.
  const std::vector<TestKey> keys = ShortCommandKeys();
  FragmentScan scan;
  const std::vector<std::uint32_t> numbers = FileAll(scan, keys);
  EXPECT_EQ(scan.NibbleKeyCount() != 0, NibbleScanIsVectored());
  const std::string pad(300, '-');
  const std::vector<std::string> lines = {
      "!SOW",                                 // the whole line, shorter than a block
      "camp",                                 // another case
      "!sow camp 'mana !buff the 656 !loot",  // every key once
      "!SO",                                  // a window without its key
      "xCAMPx'MAN!BUF!BUFFTHE 65",            // one held, the others cut short
      "aaaaab",                               // overlapping keys
      "CAF\xE9 \xC9T\xE9!",                   // Latin-1 bytes, which only match themselves
      "CAF\xC9 \xE9T\xE9!",                   // and not in another case
      pad.substr(0, 252) + "CAMP" + pad,      // ending at the chunk boundary
      pad.substr(0, 254) + "!SOW" + pad,      // across it
      pad.substr(0, 256) + "'MANA",           // just past it, at the line's end
      pad.substr(0, 255) + "CAMP",            // the window in the last bytes of a chunk
      pad + "THE 656",                        // at the end of a long line
      "Orlaith tells you, '!loot'",
      "You have slain aaab",
  };
  for (const std::string& line : lines) {
    const std::set<std::uint32_t> expected = HeldOneByOne(keys, line);
    // The line at every alignment, in a buffer of its own.
    for (std::size_t align = 0; align < 32; ++align) {
      std::string buffer(align, '#');
      buffer += line;
      std::set<std::uint32_t> reported;
      scan.Scan(buffer.data() + align, line.size(),
                [&](std::uint32_t key) { reported.insert(key); });
      std::set<std::uint32_t> held;
      for (std::uint32_t k = 0; k < numbers.size(); ++k) {
        if (reported.count(numbers[k]) != 0) held.insert(k);
      }
      ASSERT_EQ(held, expected) << "line '" << line << "', align " << align;
    }
  }
}

TEST(FragmentScan, AgreesWithTheKeyByKeyCheckOnRandomShortKeySets) {
  // A few short Anywhere keys (the nibble scan's, where its loop runs)
  // among longer ones, the lines holding them at random places and cases.
  std::size_t held = 0;
  for (std::uint64_t seed = 1; seed <= 200; ++seed) {
    SplitMix64 rng(seed);
    std::vector<TestKey> keys;
    const std::size_t shortCount = 1 + rng.Below(rng.Below(3) == 0 ? 80 : 12);
    for (std::size_t i = 0; i < shortCount; ++i) {
      keys.push_back({Text(rng, 4 + rng.Below(4)), KeyAnchor::Anywhere});
    }
    for (std::size_t i = rng.Below(30); i > 0; --i) {
      keys.push_back({Text(rng, 8 + rng.Below(20)), static_cast<KeyAnchor>(rng.Below(4))});
    }
    FragmentScan scan;
    const std::vector<std::uint32_t> numbers = FileAll(scan, keys);
    for (std::uint32_t l = 0; l < 60; ++l) {
      std::string line;
      for (std::size_t p = rng.Below(4); p > 0; --p) {
        std::string part = keys[rng.Below(keys.size())].Text;
        for (char& c : part) {
          if (rng.Below(6) == 0) c = static_cast<char>(c ^ 0x20);
        }
        line += Text(rng, rng.Below(rng.Below(5) == 0 ? 300 : 6)) + part;
      }
      line += Text(rng, rng.Below(4));
      const std::set<std::uint32_t> expected = HeldOneByOne(keys, line);
      ASSERT_EQ(Scanned(scan, numbers, line), expected)
          << "seed " << seed << ", line '" << line << "'";
      held += expected.size();
    }
  }
  EXPECT_GT(held, 1000u);  // the lines did hold keys
}

}  // namespace
}  // namespace vizad
