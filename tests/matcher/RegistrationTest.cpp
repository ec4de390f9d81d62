// Pattern registration: segment cutting, tree shapes, splits, IDs and Clear.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "matcher/Fold.h"
#include "matcher/Forest.h"
#include "matcher/Vizad.h"
#include "tests/matcher/MatcherTestSupport.h"
#include "tools/ForestJson.h"

namespace vizad {
namespace {

using matcher_test::ExpectConsistent;
using matcher_test::Ignore;

std::string Lit(const std::string& text, const std::string& events, const std::string& children) {
  return "{\"type\":\"literal\",\"text\":\"" + text + "\",\"events\":[" + events +
         "],\"children\":[" + children + "]}";
}
// Differs from Lit only in the type; `text` is the capture's name without its delimiters.
std::string Cap(const std::string& text, const std::string& events, const std::string& children) {
  return "{\"type\":\"capture\",\"text\":\"" + text + "\",\"events\":[" + events +
         "],\"children\":[" + children + "]}";
}

// The user data 4 of the third pattern has no part in its ID, which is 3 because it is the third
// registration. The first and third patterns share the capture root "*" in slot 0, and the newer
// child, "Your Anti-Camp...", stands before "This makes ". Slot 84 is 'T'.
TEST(Registration, ThePluginPatternsBuildTheWorkedExampleForest) {
  Vizad matcher('#');
  EXPECT_EQ(matcher.RegisterEvent("#*#This makes #1# Death#*#", Ignore, 1), 1u);
  EXPECT_EQ(matcher.RegisterEvent("Time of Death is #2#.", Ignore, 2), 2u);
  EXPECT_EQ(matcher.RegisterEvent(
                "#*#Your Anti-Camp flag has been set. It will release in two hours.#*#", Ignore, 4),
            3u);
  const std::string expected =
      "{\"last_id\":3,\"slots\":[{\"slot\":0,\"nodes\":[" +
      Cap("*", "",
          Lit("Your Anti-Camp flag has been set. It will release in two hours.", "",
              Cap("*", "3", "")) +
              "," + Lit("This makes ", "", Cap("1", "", Lit(" Death", "", Cap("*", "1", ""))))) +
      "]},{\"slot\":84,\"nodes\":[" +
      Lit("Time of Death is ", "", Cap("2", "", Lit(".", "2", ""))) + "]}]}";
  EXPECT_EQ(ForestJson(matcher), expected);
}

// Events move down with the lower part of a split. "abc" cuts "abcdef" into "abc" and "def", and
// event 1 goes with "def". "ABX" then cuts "abc" into "ab" and "c", and "c" keeps event 2 and the
// child "def". The last "abc" walks "ab", "c" without a split and puts 4 before 2.
TEST(Registration, SplitsKeepEventsOnTheShortenedNode) {
  Vizad matcher('#');
  for (const char* pattern : {"abcdef", "abc", "ABX", "abc"})
    matcher.RegisterEvent(pattern, Ignore, 0);
  const std::string expected =
      "{\"last_id\":4,\"slots\":[{\"slot\":65,\"nodes\":[" +
      Lit("ab", "", Lit("X", "3", "") + "," + Lit("c", "4,2", Lit("def", "1", ""))) + "]}]}";
  EXPECT_EQ(ForestJson(matcher), expected);
}

// The slot and segments of the one pattern registered on `matcher`, read
// down its path: "slot 65: L'ab' L'#cd'". The path must not branch.
std::string PathOf(const Vizad& matcher) {
  // Problems come back as text instead of failing here, so the caller's EXPECT_EQ prints them
  // beside the expected path.
  std::string out;
  for (unsigned slot = 0; slot < 256; ++slot) {
    const PatternNode* node = matcher.RootSlots()[slot];
    if (node == nullptr) continue;
    // A second occupied slot means a second tree, which a single pattern cannot make.
    if (!out.empty()) return "more than one root: " + out;
    out = "slot " + std::to_string(slot) + ":";
    for (; node != nullptr; node = node->FirstChild) {
      // Checked on the root too, so two roots chained in one slot are reported as a branch.
      if (node->NextSibling != nullptr) return "a branch in " + out;
      out += node->Type == NodeType::Literal ? " L'" : " C'";
      out += node->Text;
      out += "'";
    }
  }
  return out;
}

// `path` is the exact text PathOf returns, slot number included.
struct SegmentCase {
  const char* pattern;
  const char* path;
};

// Outside a capture a doubled delimiter is an escape that starts a new literal with the delimiter
// itself: "ab##cd" gives "ab" and "#cd". Inside a capture the first delimiter closes it, so the
// middle of "#a##b#" closes `a` and opens `b`. In "a###b" the first two make the literal "#" and
// the third opens `b`, which runs to the end of the pattern unclosed. A lone delimiter at the end,
// as in "abc#", adds no segment.
TEST(Registration, EachPatternIsCutIntoTheSegmentsOfTheEscapeRules) {
  const SegmentCase cases[] = {
      {"ab##cd", "slot 65: L'ab' L'#cd'"},
      {"##abc", "slot 35: L'#abc'"},
      {"a###b", "slot 65: L'a' L'#' C'b'"},
      {"#a##b#", "slot 0: C'a' C'b'"},
      {"abc#", "slot 65: L'abc'"},
      {"abc#name", "slot 65: L'abc' C'name'"},
      {"a#b#c#d", "slot 65: L'a' C'b' L'c' C'd'"},
      {"##", "slot 35: L'#'"},
      {"###", "slot 35: L'#'"},
      {"####", "slot 35: L'#' L'#'"},
      {"a##", "slot 65: L'a' L'#'"},
      {"#x###y#", "slot 0: C'x' L'#y'"},
      {"#*#This makes #1# Death#*#", "slot 0: C'*' L'This makes ' C'1' L' Death' C'*'"},
      {"Time of Death is #2#.", "slot 84: L'Time of Death is ' C'2' L'.'"},
      {"#*#Your Anti-Camp flag has been set. It will release in two hours.#*#",
       "slot 0: C'*' L'Your Anti-Camp flag has been set. It will release in two hours.' C'*'"},
  };
  for (const SegmentCase& c : cases) {
    // A fresh matcher for each case, because PathOf accepts one path only and the expected ID is
    // 1.
    Vizad matcher('#');
    EXPECT_EQ(matcher.RegisterEvent(c.pattern, Ignore, 0), 1u) << c.pattern;
    EXPECT_EQ(PathOf(matcher), c.path) << c.pattern;
    ExpectConsistent(matcher);
  }
}

// With '%' as the delimiter, '#' is an ordinary byte: "a#b#" stays one literal.
TEST(Registration, AnotherDelimiterCutsTheSameWay) {
  const SegmentCase cases[] = {
      {"ab%%cd", "slot 65: L'ab' L'%cd'"},
      {"%n%=%v%", "slot 0: C'n' L'=' C'v'"},
      {"a#b#", "slot 65: L'a#b#'"},
      {"%%", "slot 37: L'%'"},
  };
  for (const SegmentCase& c : cases) {
    Vizad matcher('%');
    EXPECT_EQ(matcher.RegisterEvent(c.pattern, Ignore, 0), 1u) << c.pattern;
    EXPECT_EQ(PathOf(matcher), c.path) << c.pattern;
  }
}

// Registers the patterns in order on a fresh '#' matcher and returns its dump.
std::string ForestOf(std::initializer_list<const char*> patterns) {
  Vizad matcher('#');
  // The order of the list decides the IDs, and with them the event numbers and sibling order in
  // the dump. A return of 0 would mean the pattern was not registered.
  for (const char* pattern : patterns) EXPECT_NE(matcher.RegisterEvent(pattern, Ignore, 0), 0u);
  ExpectConsistent(matcher);
  return ForestJson(matcher);
}

// Empty slots do not appear in a dump, so Forest(0, "") describes a matcher with nothing
// registered.
std::string Forest(unsigned lastId, const std::string& slots) {
  return "{\"last_id\":" + std::to_string(lastId) + ",\"slots\":[" + slots + "]}";
}
// Slots appear in ascending order. A literal root sits under its first byte, with ASCII letters in
// upper case (65 for "abc"), and capture roots share slot 0.
std::string Slot(unsigned slot, const std::string& nodes) {
  return "{\"slot\":" + std::to_string(slot) + ",\"nodes\":[" + nodes + "]}";
}

// An initializer_list does not own its elements. The pattern arrays live as long as the test's
// local `cases`, so a ShapeCase must not be copied out to outlive it.
struct ShapeCase {
  const char* what;
  std::initializer_list<const char*> patterns;
  std::string forest;
};

// The upper node of a split keeps the older text ("z" after "zeta", "Zulu") unless the new text
// ends at the split ("abc" after "ABCDEF"). A new sibling goes to the front, but a reused one
// stays in place: "#a#3" leaves root `a` behind `b`. In the case of a split below a capture, "xyz"
// is cut to "xy" and "z", then "xy" to "x" and "y", and "z" keeps its child `b` with event 1
// throughout.
TEST(Registration, TreesShareBeginningsAndSplitAsTheInsertionRulesSay) {
  const ShapeCase cases[] = {
      {"a shorter pattern after a longer one becomes the root",
       {"abcdef", "abc"},
       Forest(2, Slot(65, Lit("abc", "2", Lit("def", "1", ""))))},
      {"a longer pattern after a shorter one goes on below it",
       {"abc", "abcdef"},
       Forest(2, Slot(65, Lit("abc", "1", Lit("def", "2", ""))))},
      {"two patterns that share a part split at its end, the new rest first",
       {"abc", "ABX"},
       Forest(2, Slot(65, Lit("ab", "", Lit("X", "2", "") + "," + Lit("c", "1", ""))))},
      {"the upper node of a split takes the new text when that text ends there",
       {"ABCDEF", "abc"},
       Forest(2, Slot(65, Lit("abc", "2", Lit("DEF", "1", ""))))},
      {"a pattern registered twice makes no node and names the newer event first",
       {"ab#x#", "ab#x#"},
       Forest(2, Slot(65, Lit("ab", "", Cap("x", "2,1", ""))))},
      {"patterns that differ in letter case share every node, the first one's text kept",
       {"Hello #x#", "HELLO #x#", "hello #x#"},
       Forest(3, Slot(72, Lit("Hello ", "", Cap("x", "3,2,1", ""))))},
      {"capture names differ by case",
       {"#n#x", "#N#x"},
       Forest(2, Slot(0, Cap("N", "", Lit("x", "2", "")) + "," + Cap("n", "", Lit("x", "1", ""))))},
      {"'z' and 'Z' share slot 90",
       {"zeta", "Zulu"},
       Forest(2, Slot(90, Lit("z", "", Lit("ulu", "2", "") + "," + Lit("eta", "1", ""))))},
      {"bytes 233 and 201 are slots of their own and share nothing",
       {"\xe9t\xe9", "\xc9t\xc9"},
       Forest(2, Slot(201, Lit("\\u00c9t\\u00c9", "2", "")) + "," +
                     Slot(233, Lit("\\u00e9t\\u00e9", "1", "")))},
      {"a literal root and a capture root never share a slot",
       {"#x#", "x"},
       Forest(2, Slot(0, Cap("x", "1", "")) + "," + Slot(88, Lit("x", "2", "")))},
      {"literals and captures in one child list are matched by type",
       {"a#b#", "ab", "a#b#c"},
       Forest(3,
              Slot(65, Lit("a", "", Lit("b", "2", "") + "," + Cap("b", "1", Lit("c", "3", "")))))},
      {"a split below a capture keeps the lower node's children and events",
       {"#a#xyz#b#", "#a#xyq", "#a#x"},
       Forest(3,
              Slot(0, Cap("a", "",
                          Lit("x", "3",
                              Lit("y", "",
                                  Lit("q", "2", "") + "," + Lit("z", "", Cap("b", "1", "")))))))},
      {"slot 0 keeps one capture root for each first capture name, newest first",
       {"#a#1", "#b#2", "#a#3", "#c#"},
       Forest(4, Slot(0, Cap("c", "4", "") + "," + Cap("b", "", Lit("2", "2", "")) + "," +
                             Cap("a", "", Lit("3", "3", "") + "," + Lit("1", "1", ""))))},
  };
  for (const ShapeCase& c : cases) EXPECT_EQ(ForestOf(c.patterns), c.forest) << c.what;
}

// A repeated pattern gets an ID and a record of its own but shares the node of the first one.
// Records are looked up by ID, so at(3) is the third registration.
TEST(Registration, IdsCountFromOneAndAgainAfterClear) {
  Vizad matcher('#');
  EXPECT_EQ(matcher.RegisterEvent("a", Ignore, 7), 1u);
  EXPECT_EQ(matcher.RegisterEvent("b", Ignore, 8), 2u);
  EXPECT_EQ(matcher.RegisterEvent("a", Ignore, 9), 3u);
  ASSERT_EQ(matcher.EventRecords().size(), 3u);
  const EventRecord* third = matcher.EventRecords().at(3);
  EXPECT_EQ(third->UserData, 9u);
  EXPECT_STREQ(third->Pattern, "a");
  EXPECT_EQ(third->Callback, &Ignore);
  EXPECT_EQ(third->Node, matcher.EventRecords().at(1)->Node);
  // `third` is not used from here on, since Clear empties the records it was taken from.
  matcher.Clear();
  EXPECT_EQ(matcher.LastIssuedID(), 0u);
  EXPECT_TRUE(matcher.EventRecords().empty());
  for (const PatternNode* slot : matcher.RootSlots()) EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(matcher.RegisterEvent("c", Ignore, 0), 1u);
}

TEST(Registration, RegisteredPatternsAreCopies) {
  Vizad matcher('#');
  char pattern[] = "abc#x#";
  matcher.RegisterEvent(pattern, Ignore, 0);
  // The new text has the same length, so it fits the buffer exactly. A record or node still
  // pointing into `pattern` would now show z's.
  std::strcpy(pattern, "zzzzzz");
  EXPECT_STREQ(matcher.EventRecords().at(1)->Pattern, "abc#x#");
  // Literal roots are filed under the upper-case letter although the node keeps the text as
  // registered.
  EXPECT_STREQ(matcher.RootSlots()['A']->Text, "abc");
}

TEST(Registration, ClearOnAFreshMatcherChangesNothing) {
  Vizad matcher('#');
  matcher.Clear();
  EXPECT_EQ(ForestJson(matcher), Forest(0, ""));
  EXPECT_TRUE(matcher.EventRecords().empty());
}

// The 50 names differ, so slot 0 holds a chain of 50 sibling roots; a Clear that released only the
// head of each slot would leave 49 behind. "plain" adds a literal root in another slot.
TEST(Registration, ClearReleasesEveryCaptureRootOfSlotZero) {
  Vizad matcher('#');
  for (int i = 0; i < 50; ++i) {
    const std::string pattern = "#c" + std::to_string(i) + "#x" + std::to_string(i % 7);
    matcher.RegisterEvent(pattern.c_str(), Ignore, 0);
  }
  matcher.RegisterEvent("plain", Ignore, 0);
  ExpectConsistent(matcher);
  matcher.Clear();
  EXPECT_EQ(ForestJson(matcher), Forest(0, ""));  // the leak checker sees the rest
  EXPECT_EQ(matcher.RegisterEvent("#c0#x", Ignore, 0), 1u);
}

TEST(Registration, APatternThatYieldsNoSegmentRegistersNothing) {
  for (const char delimiter : {'#', '%'}) {
    Vizad matcher(delimiter);
    matcher.RegisterEvent("abc", Ignore, 0);
    const std::string before = ForestJson(matcher);
    // Built from the loop variable so that the one-byte pattern is the matcher's own delimiter in
    // both rounds.
    const char lone[] = {delimiter, '\0'};
    EXPECT_EQ(matcher.RegisterEvent("", Ignore, 0), 0u);
    EXPECT_EQ(matcher.RegisterEvent(lone, Ignore, 0), 0u);
    EXPECT_EQ(ForestJson(matcher), before);
    EXPECT_EQ(matcher.EventRecords().size(), 1u);
    // The refused patterns used up no ID: "abd" gets 2, straight after "abc".
    EXPECT_EQ(matcher.RegisterEvent("abd", Ignore, 0), 2u);
  }
}

TEST(Registration, NoIdIsHandedOutPastTheLargest) {
  Vizad matcher('#');
  // Starts the counter one below its end, so that the next registration takes the largest ID.
  VizadInternals::LastID(matcher) = std::numeric_limits<std::uint32_t>::max() - 1;
  EXPECT_EQ(matcher.RegisterEvent("abc", Ignore, 0), 4294967295u);
  const std::string before = ForestJson(matcher);
  // One more ID would wrap to 0, the value that reports a refusal. "abcdef" would lengthen an
  // existing tree and "#x#" would add a root, so the equal dumps show that neither path touches
  // the forest before refusing.
  EXPECT_EQ(matcher.RegisterEvent("abcdef", Ignore, 0), 0u);
  EXPECT_EQ(matcher.RegisterEvent("#x#", Ignore, 0), 0u);
  EXPECT_EQ(ForestJson(matcher), before);
  EXPECT_EQ(matcher.EventRecords().size(), 1u);
  EXPECT_EQ(matcher.LastIssuedID(), 4294967295u);
  matcher.Clear();
  EXPECT_EQ(matcher.RegisterEvent("abc", Ignore, 0), 1u);
}

// The pairs '[' and '{', '@' and '`', and bytes 233 and 201 differ by 0x20 just as letter cases
// do, so folding by that bit alone would wrongly match them. The end of the shorter text stops the
// count: "abc" and "ab" give 2.
TEST(Registration, CommonPrefixLengthFoldsOnlyAsciiLetters) {
  struct Case {
    const char* a;
    const char* b;
    std::uint32_t length;
  } const cases[] = {
      {"abc", "ABD", 2}, {"abc", "abc", 3}, {"abc", "ab", 2},      {"ab", "abc", 2},
      {"x", "y", 0},     {"", "abc", 0},    {"\xe9x", "\xc9x", 0}, {"\xe9x", "\xe9X", 2},
      {"[a", "{A", 0},   {"@", "`", 0},     {"a b", "A B!", 3},    {"#x", "#X", 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CommonPrefixLength(c.a, c.b), c.length) << c.a << " " << c.b;
}

TEST(Registration, ManyOverlappingPatternsKeepTheTreesConsistent) {
  Vizad matcher('#');
  const char* const words[] = {"a",    "ab",       "abc",     "aB#x#",  "AbC#y#d",
                               "#x#a", "#x#ab#y#", "##a",     "a##b",   "abd",
                               "ABDE", "b",        "#*#b#*#", "abc#x#", "abc#x#d"};
  // The second and third rounds repeat known patterns, so they add events to existing nodes.
  // Checking after each registration ties a broken rule to the insertion that caused it.
  for (int round = 0; round < 3; ++round) {
    for (const char* word : words) {
      EXPECT_NE(matcher.RegisterEvent(word, Ignore, 0), 0u);
      ExpectConsistent(matcher);
    }
  }
  // 15 patterns in 3 rounds, each given an ID of its own.
  EXPECT_EQ(matcher.LastIssuedID(), 45u);
}

}  // namespace
}  // namespace vizad
