// The tree visit: the order and depths of its Pre and Post calls, children
// skipped when Pre says so, and trees far deeper than any call stack visited,
// dumped and released.
#include <gtest/gtest.h>

#include <string>

#include "matcher/Forest.h"
#include "matcher/TreeVisit.h"
#include "matcher/Vizad.h"
#include "tests/matcher/MatcherTestSupport.h"
#include "tools/ForestJson.h"

namespace vizad {
namespace {

using matcher_test::Ignore;

// Writes "<text depth" for Pre and ">text" for Post, skipping the children
// of the node whose text is `skip`.
struct Transcript {
  std::string out;   // the calls so far, blank-separated
  std::string skip;  // a node whose children are not visited
  bool Pre(const PatternNode* node, std::size_t depth) {
    out += (out.empty() ? "<" : " <") + std::string(node->Text) + std::to_string(depth);
    return node->Text != skip;
  }
  void Post(const PatternNode* node, std::size_t) { out += " >" + std::string(node->Text); }
};

struct VisitCase {
  const char* name;        // what is visited
  const char* skip;        // the node whose children Pre skips, or ""
  const char* transcript;  // the calls, as Transcript writes them
};

// Slot 'A' of {"ab", "abc", "abd", "ax", "ay#k#"}: ab (children d, c), then
// y (child capture k), then x, as the newest-first lists hold them.
const VisitCase kVisitCases[] = {
    {"WholeTree", "", "<a0 <y1 <k2 >k >y <x1 >x <b1 <d2 >d <c2 >c >b >a"},
    {"SkippedChildren", "b", "<a0 <y1 <k2 >k >y <x1 >x <b1 >b >a"},
    {"SkippedRoot", "a", "<a0 >a"},
};

TEST(VisitTrees, VisitsEachListFromItsHeadAndEachSubtreeBeforeTheNextSibling) {
  Vizad matcher('#');
  for (const char* pattern : {"ab", "abc", "abd", "ax", "ay#k#"}) {
    matcher.RegisterEvent(pattern, Ignore, 0);
  }
  for (const VisitCase& c : kVisitCases) {
    Transcript transcript{"", c.skip};
    VisitTrees(matcher.RootSlots()['A'], transcript);
    EXPECT_EQ(transcript.out, c.transcript) << c.name;
  }
  Transcript empty{"", ""};
  VisitTrees(matcher.RootSlots()['Q'], empty);
  EXPECT_EQ(empty.out, "");
}

TEST(VisitTrees, VisitsAChildListWithoutLeavingIt) {
  Vizad matcher('#');
  for (const char* pattern : {"abc", "abd", "ax"}) matcher.RegisterEvent(pattern, Ignore, 0);
  const PatternNode* b = matcher.RootSlots()['A']->FirstChild->NextSibling;  // children: x, b
  ASSERT_STREQ(b->Text, "b");
  Transcript transcript{"", ""};
  VisitTrees(b->FirstChild, transcript);
  EXPECT_EQ(transcript.out, "<d0 >d <c0 >c");
}

TEST(VisitTrees, DumpsAndReleasesATreeHundredsOfThousandsOfLevelsDeep) {
  std::string pattern;
  for (int i = 0; i < 200000; ++i) pattern += "a#c#";  // a literal and a capture a level
  Vizad matcher('#');
  ASSERT_EQ(matcher.RegisterEvent(pattern.c_str(), Ignore, 0), 1u);
  std::size_t deepest = 0;
  struct Depth {
    std::size_t& deepest;  // the largest depth seen
    bool Pre(const PatternNode*, std::size_t depth) {
      if (depth > deepest) deepest = depth;
      return true;
    }
    void Post(const PatternNode*, std::size_t) {}
  };
  VisitTrees(matcher.RootSlots()['A'], Depth{deepest});
  EXPECT_EQ(deepest, 399999u);
  std::string expected = R"({"last_id":1,"slots":[{"slot":65,"nodes":[)";
  for (int i = 0; i < 200000; ++i) {
    expected += R"({"type":"literal","text":"a","events":[],"children":[)";
    expected += i + 1 < 200000 ? R"({"type":"capture","text":"c","events":[],"children":[)"
                               : R"({"type":"capture","text":"c","events":[1],"children":[)";
  }
  for (int i = 0; i < 400000; ++i) expected += "]}";
  EXPECT_TRUE(ForestJson(matcher) == expected + "]}]}");
  matcher.Clear();  // no recursion: a stack overflow would end the test here
  EXPECT_EQ(matcher.RootSlots()['A'], nullptr);
}

}  // namespace
}  // namespace vizad
