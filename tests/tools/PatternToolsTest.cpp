// The tools' pattern reading and explanation checked against the matcher and
// against a plain split: the check's "no segment" and "duplicate" findings
// are exactly what registration does (no event; two events on one end node),
// the per-pattern explanation says a pattern fires exactly when its callback
// runs, and the line reader hands out from memory, at any chunk boundary,
// the lines of a plain split with the limit applied.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "matcher/Forest.h"
#include "matcher/Vizad.h"
#include "tests/support/ExplainAgreement.h"
#include "tests/support/SplitMix64.h"
#include "tools/LineReader.h"
#include "tools/PatternCheck.h"
#include "tools/PatternFile.h"
#include "tools/ShowText.h"

namespace {

void Ignore(std::uint32_t, std::uint32_t, vizad::CaptureValue*) {}

// A random pattern from few symbols, so that escapes, adjacent captures,
// letter case and repeats come up often.
std::string RandomPattern(SplitMix64& random) {
  static constexpr std::string_view kSymbols = "##aAb x";
  std::string pattern;
  const std::size_t length = 1 + random.Below(7);
  for (std::size_t i = 0; i < length; ++i) pattern += kSymbols[random.Below(kSymbols.size())];
  return pattern;
}

TEST(PatternCheckTest, NoSegmentAndDuplicatesAreExactlyWhatRegistrationDoes) {
  SplitMix64 random(1701);
  for (int round = 0; round < 400; ++round) {
    vizad::Vizad matcher('#');
    PatternChecker checker({'#', false});
    std::vector<const vizad::PatternNode*> endOf;  // by line: the end node, or null
    for (std::uint32_t line = 1; line <= 12; ++line) {
      const std::string pattern = RandomPattern(random);
      bool noSegment = false;
      std::uint32_t duplicateOf = 0;
      for (const PatternWarning& warning : checker.Check(line, pattern)) {
        noSegment = noSegment || warning.issue == PatternIssue::NoSegment;
        if (warning.issue == PatternIssue::DuplicatePattern &&
            warning.message.find("but for the capture names") == std::string::npos) {
          duplicateOf = static_cast<std::uint32_t>(
              std::stoul(warning.message.substr(warning.message.find("line ") + 5)));
        }
      }
      const std::uint32_t id = matcher.RegisterEvent(pattern.c_str(), Ignore, line);
      EXPECT_EQ(noSegment, id == 0) << pattern;
      const vizad::PatternNode* end = id == 0 ? nullptr : matcher.EventRecords().at(id)->Node;
      std::uint32_t firstOnNode = 0;
      for (std::uint32_t earlier = 1; earlier < line && end != nullptr; ++earlier) {
        if (endOf[earlier - 1] == end) {
          firstOnNode = earlier;
          break;
        }
      }
      EXPECT_EQ(duplicateOf, firstOnNode)
          << "round " << round << ", line " << line << ": " << pattern;
      endOf.push_back(end);
    }
  }
}

// What a line gave each pattern line's callbacks: the captured values, in order.
std::map<std::uint32_t, std::vector<std::string>> gValues;
void KeepValues(std::uint32_t, std::uint32_t user, vizad::CaptureValue* values) {
  std::vector<std::string>& kept = gValues[user];
  for (const vizad::CaptureValue* pair = values; pair != nullptr; pair = pair->Next) {
    kept.emplace_back(pair->Value);
  }
  kept.emplace_back("|");  // one callback ends
}

TEST(PatternCheckTest, PatternsThatDifferOnlyInCaptureNamesFireAlikeOnEveryLine) {
  SplitMix64 random(4242);
  int pairs = 0;
  for (int round = 0; round < 300; ++round) {
    vizad::Vizad matcher('#');
    PatternChecker checker({'#', false});
    std::vector<std::pair<std::uint32_t, std::uint32_t>> alike;  // (earlier, later) lines
    for (std::uint32_t line = 1; line <= 12; ++line) {
      std::string pattern = RandomPattern(random);
      for (const PatternWarning& warning : checker.Check(line, pattern)) {
        if (warning.message.find("but for the capture names") != std::string::npos) {
          alike.emplace_back(static_cast<std::uint32_t>(std::stoul(
                                 warning.message.substr(warning.message.find("line ") + 5))),
                             line);
        }
      }
      matcher.RegisterEvent(pattern.c_str(), KeepValues, line);
    }
    pairs += static_cast<int>(alike.size());
    for (int fed = 0; fed < 40 && !alike.empty(); ++fed) {
      std::string text;
      const std::size_t length = 1 + random.Below(9);
      for (std::size_t i = 0; i < length; ++i) text += "aAb x#"[random.Below(6)];
      gValues.clear();
      matcher.FeedLine(text.c_str());
      for (const auto& [earlier, later] : alike) {
        EXPECT_EQ(gValues[earlier], gValues[later]) << "line \"" << text << "\"";
      }
    }
  }
  EXPECT_GT(pairs, 20);  // the symbols make such pairs often
}

// The lines of `bytes` as the reader must hand them out: split on "\n", one
// "\r" before it removed, no line after a final "\n", and a line longer than
// `limit` replaced by nullopt-like "<skipped>".
std::vector<std::string> PlainSplit(std::string_view bytes, std::size_t limit) {
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    const std::size_t newline = bytes.find('\n');
    std::string_view line = bytes.substr(0, newline);
    bytes.remove_prefix(newline == std::string_view::npos ? bytes.size() : newline + 1);
    if (newline != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(line.size() > limit ? "<skipped>" : std::string(line));
  }
  return lines;
}

std::vector<std::string> ReadAll(LineReader& reader) {
  std::vector<std::string> lines;
  char* text = nullptr;
  std::size_t length = 0;
  for (LineReader::Got got; (got = reader.Next(text, length)) != LineReader::Got::End;) {
    if (got == LineReader::Got::Skipped) {
      lines.emplace_back("<skipped>");
    } else {
      EXPECT_EQ(text[length], '\0');
      lines.emplace_back(text, length);
    }
  }
  return lines;
}

TEST(ShowTextTest, ValidUtf8IsShownAsTextAndEveryOtherByteEscaped) {
  struct Case {
    std::string_view bytes;
    std::string_view shown;   // bare
    std::string_view quoted;  // between quotes
  };
  const Case cases[] = {
      {"D\xc3\xbbran", "D\xc3\xbbran", "\"D\xc3\xbbran\""},                    // U+00FB as text
      {"\xe2\x82\xac \xf0\x9f\x98\x80", "\xe2\x82\xac \xf0\x9f\x98\x80", ""},  // 3 and 4 bytes
      {"D\xfbran", "D\\xfbran", ""},                                           // Latin-1: not UTF-8
      {"\xc3", "\\xc3", ""},                                                   // cut short
      {"\xc0\xaf", "\\xc0\\xaf", ""},                                          // overlong
      {"\xed\xa0\x80", "\\xed\\xa0\\x80", ""},                                 // a surrogate
      {"\xc2\x85", "\\xc2\\x85", ""},                                          // C1 control U+0085
      {"bell \x07\x1b[2J\x7f", "bell \\x07\\x1b[2J\\x7f", ""},                 // C0 and DEL
      {"a\tb", "a\\tb", ""},
      {"back\\slash \"q\"", "back\\\\slash \"q\"", "\"back\\\\slash \\\"q\\\"\""},
  };
  for (const Case& c : cases) {
    std::string shown;
    AppendShown(shown, c.bytes);
    EXPECT_EQ(shown, c.shown) << c.bytes;
    if (!c.quoted.empty()) {
      EXPECT_EQ(ShownQuoted(c.bytes), c.quoted) << c.bytes;
    }
  }
  // Columns: one a character, an escape as long as it is written.
  EXPECT_EQ(ShownColumns("D\xc3\xbbran", 3, false), 2u);  // "D" and "û"
  EXPECT_EQ(ShownColumns("\x07x", 1, true), 5u);          // the quote and "\x07"
  EXPECT_EQ(ShownColumns("a\"b", 2, true), 4u);           // the quote, "a" and "\""
}

TEST(PatternCheckTest, CheckOfPatternsInMemoryIsTheLoadersFindingsAndStatus) {
  const CheckReport clean = CheckPatternText("abc\n#a# x\n", "p.txt", {'#', false});
  EXPECT_EQ(clean.text, "");
  EXPECT_EQ(clean.status, 0);
  const CheckReport bad = CheckPatternText("abc \n#\n", "p.txt", {'#', false});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.text.substr(0, bad.text.find('\n')),
            "p.txt:1:4: warning: trailing blank: a line must end with it too");
  EXPECT_NE(bad.text.find("p.txt:2:1: error: pattern yields no segment"), std::string::npos);
  EXPECT_EQ(CheckPatternText("\n\n", "p.txt", {'#', false}).text,
            "p.txt: warning: no pattern: every line is empty or a comment\n");
}

TEST(LineReaderTest, BytesInMemoryGiveTheLinesOfAPlainSplitWithTheLimitApplied) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t limit;
  };
  const std::size_t chunk = 1 << 16;  // the reader's read size: lines across it
  const std::vector<Case> cases = {
      {"empty", "", 10},
      {"one line without a line break", "abc", 10},
      {"a final line break makes no empty line", "a\n\nb\n", 10},
      {"one carriage return goes", "a\r\r\nb\r", 10},
      {"at the limit, and one over", "12345\n123456\n1234\r\n", 5},
      {"a carriage return does not count toward the limit", "12345\r\n", 5},
      {"a long line across reads", std::string(3 * chunk, 'x') + "\nend\n", 4 * chunk},
      {"a long line over the limit across reads", std::string(3 * chunk, 'x') + "\nend", chunk},
      {"the last line over the limit", "ok\n" + std::string(chunk + 9, 'y'), chunk},
  };
  for (const Case& c : cases) {
    LineReader reader(std::string_view(c.bytes), c.limit);
    EXPECT_EQ(ReadAll(reader), PlainSplit(c.bytes, c.limit)) << c.name;
    EXPECT_FALSE(reader.Failed()) << c.name;
  }
}

TEST(LineReaderTest, RandomBytesGiveTheLinesOfAPlainSplit) {
  SplitMix64 random(1702);
  static constexpr std::string_view kBytes = "ab\r\n\n\r";
  for (int round = 0; round < 200; ++round) {
    std::string bytes;
    const std::size_t length = random.Below(3 << 16);
    // Long runs of one byte, so that lines cross reads and the limit.
    while (bytes.size() < length) {
      bytes.append(1 + random.Below(random.Below(8) == 0 ? 70000 : 40),
                   kBytes[random.Below(kBytes.size())]);
    }
    const std::size_t limit = 1 + random.Below(100000);
    LineReader reader(std::string_view(bytes), limit);
    ASSERT_EQ(ReadAll(reader), PlainSplit(bytes, limit)) << "round " << round;
  }
}

TEST(ExplainTest, EachPatternIsSaidToFireExactlyWhenItsCallbackRunsOnRandomInputs) {
  SplitMix64 random(1703);
  static constexpr std::string_view kLineBytes = "aAb x#.'";
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> patterns(1 + random.Below(6));
    for (std::string& pattern : patterns) pattern = RandomPattern(random);
    std::string line;
    const std::size_t length = random.Below(12);
    for (std::size_t i = 0; i < length; ++i) line += kLineBytes[random.Below(kLineBytes.size())];
    const std::string problem = ExplanationDisagreement('#', patterns, line);
    ASSERT_EQ(problem, "") << "round " << round << ", line '" << line << "'";
  }
}

}  // namespace
