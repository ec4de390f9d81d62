// Candidate evaluation: EvaluateCandidate called directly on end nodes, with
// the calls it queues read off the pending list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "matcher/CaptureList.h"
#include "matcher/Evaluate.h"
#include "matcher/Forest.h"
#include "matcher/Vizad.h"
#include "tests/matcher/MatcherTestSupport.h"

namespace vizad {
namespace {

using matcher_test::Ignore;
using matcher_test::TakePending;

// Registers `patterns` in order, evaluates the end node of the last one
// against `line` on an empty pending list, its calls laid out in an arena as
// FeedLine lays them out, and describes what was queued.
std::string Evaluate(std::initializer_list<const char*> patterns, const std::string& line) {
  Vizad matcher('#');
  std::uint32_t id = 0;
  for (const char* pattern : patterns) id = matcher.RegisterEvent(pattern, Ignore, 0);
  CallArena arena;
  PendingCalls pending(&arena);
  EvaluateCandidate(pending, matcher.EventRecords().at(id)->Node, line.c_str(), line.size());
  return TakePending(pending);
}

struct EvaluateCase {
  const char* pattern;
  const char* line;
  const char* queued;  // "" for nothing; "1(-)" for a call without values
};

TEST(EvaluateCandidate, DecidesEachLineAndCutsItsCaptures) {
  const EvaluateCase cases[] = {
      // Without captures the lengths decide.
      {"abc", "ABC", "1(-)"},
      {"abc", "abcd", ""},
      // The literal text before the first capture begins the line.
      {"Time of Death is #2#.", "time of death is 5.", "1(2=5)"},
      {"Time of Death is #2#.", "Time of Death is .", "1(2=)"},
      {"Time of Death is #2#.", "TTime of Death is 5.", ""},
      {"Time of Death is #2#.", "Time of Death", ""},
      // The first occurrence of each literal decides; the last capture takes the rest.
      {"#*#This makes #1# Death#*#", "a This makes 1 Death b This makes 2 Death c",
       "1(*=a ,1=1,*= b This makes 2 Death c)"},
      {"#*#This makes #1# Death#*#", "Someone: This makes 7 Death", "1(*=Someone: ,1=7,*=)"},
      {"#*#This makes #1# Death#*#", "THIS MAKES 7 DEATHS!", "1(*=,1=7,*=S!)"},
      {"#*#This makes #1# Death#*#", "This makes 7 Deat", ""},
      {"#a#-#b#.", "x-y-z.", "1(a=x,b=y-z)"},
      // Two captures in a row: the first takes the empty text.
      {"x#a##b#y", "x123y", "1(a=,b=123)"},
      {"x#a##b#y", "xy", "1(a=,b=)"},
      {"#a#", "any line at all", "1(a=any line at all)"},
      {"#a#", "", "1(a=)"},
      {"Time: #t#", "Time: ", "1(t=)"},
      {"Time: #t#", "time: 12:00", "1(t=12:00)"},
      {"#a#,#b#", ",x", "1(a=,b=x)"},
      {"#a#,#b#", "a,b,c", "1(a=a,b=b,c)"},
      {"#a#,#b#", "abc", ""},
      // Literal nodes in a row are joined into one run.
      {"ab##cd#x#", "AB#CDqq", "1(x=qq)"},
      {"ab##cd#x#", "AB#CD", "1(x=)"},
      {"ab##cd#x#", "AB#Cqq", ""},
      // Names keep the pattern's bytes, values the line's; only ASCII letters fold.
      {"#Name#:", "AbC:", "1(Name=AbC)"},
      {"\xe9#v#", "\xe9Xy", "1(v=Xy)"},
      {"\xe9#v#", "\xc9Xy", ""},
      {"#v#\xe9", "ab\xc9", ""},
      // The final run must fit the line and end it.
      {"#a#abc", "bc", ""},
      {"#a#abc", "abc", "1(a=)"},
      {"#a#abc", "xabcx", ""},
      // The final run may overlap nothing found before it: 'zz' is found at
      // 1..3, so the final 'z' cannot begin at 2.
      {"#a#zz#b#z", "xzz", ""},
      {"#a#zz#b#z", "xzzz", "1(a=x,b=)"},
  };
  for (const EvaluateCase& c : cases)
    EXPECT_EQ(Evaluate({c.pattern}, c.line), c.queued) << c.pattern << " / " << c.line;
}

TEST(EvaluateCandidate, AFinalRunBeginningBeforeThePositionQueuesNothing) {
  // '#a#x' makes the node 'x', so the run 'xy' of the second pattern is two
  // nodes. The walk can find 'x' and 'y' apart in 'x y xy' and reach the end
  // node; the joined run 'xy' is first found at 4..6, and the final 'y'
  // would begin at 5, before that position.
  EXPECT_EQ(Evaluate({"#a#x", "#a#xy#b#y"}, "x y xy"), "");
  EXPECT_EQ(Evaluate({"#a#x", "#a#xy#b#y"}, "xy-y"), "2(a=,b=-)");
  // The same with an escape cutting the run into 'x' and '#y'.
  EXPECT_EQ(Evaluate({"#a#x##y#b#y"}, "x #y x#y"), "");
  EXPECT_EQ(Evaluate({"#a#x##y#b#y"}, "x#y!y"), "1(a=,b=!)");
}

TEST(EvaluateCandidate, QueuesTheEarliestEventAtTheHeadAheadOfEarlierCalls) {
  Vizad matcher('#');
  matcher.RegisterEvent("ab#x#", Ignore, 10);
  matcher.RegisterEvent("ab#x#", Ignore, 20);
  PendingCalls pending;  // each call a heap block of its own
  pending.Push(99, 0, Ignore, CaptureCuts{});
  const PendingCall* earlier = pending.Head();
  EvaluateCandidate(pending, matcher.EventRecords().at(1)->Node, "abq", 3);
  const PendingCall* head = pending.Head();
  ASSERT_NE(head, nullptr);
  ASSERT_NE(head->Next, nullptr);
  EXPECT_EQ(head->ID, 1u);
  EXPECT_EQ(head->UserData, 10u);
  EXPECT_EQ(head->Callback, &Ignore);
  EXPECT_EQ(head->Next->ID, 2u);
  EXPECT_EQ(head->Next->UserData, 20u);
  EXPECT_EQ(head->Next->Next, earlier);
  // Each call owns its own copy of the values.
  const CaptureValue* first = head->Values;
  const CaptureValue* second = head->Next->Values;
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_NE(first->Name, second->Name);
  EXPECT_NE(first->Value, second->Value);
  EXPECT_EQ(TakePending(pending), "1(x=q) 2(x=q) 99(-)");
}

TEST(EvaluateCandidate, ACandidateWithoutEventsQueuesNothing) {
  Vizad matcher('#');
  matcher.RegisterEvent("ab#x#cd", Ignore, 0);
  PatternNode* capture = matcher.EventRecords().at(1)->Node->Parent;
  ASSERT_EQ(capture->Type, NodeType::Capture);
  PendingCalls pending;
  EvaluateCandidate(pending, capture, "ab--cd", 6);
  EXPECT_EQ(pending.Head(), nullptr);
  EvaluateCandidate(pending, capture->Parent, "ab", 2);  // literal, no captures
  EXPECT_EQ(pending.Head(), nullptr);
}

TEST(EvaluateCandidate, AChainWithoutCapturesAddsUpTheLengthsOfEveryNode) {
  EXPECT_EQ(Evaluate({"abc", "abcdef"}, "ABCDEF"), "2(-)");
  EXPECT_EQ(Evaluate({"abc", "abcdef"}, "ABCDEFG"), "");
  EXPECT_EQ(Evaluate({"abcdef", "abc"}, "abc"), "2(-)");
}

TEST(EvaluateCandidate, ALiteralRunLongerThanTheFixedBufferIsJoinedWhole) {
  const std::string longText(20000, 'x');
  // One literal node of 20000 bytes between two captures.
  const std::string single = "#a#" + longText + "#b#y";
  EXPECT_EQ(Evaluate({single.c_str()}, "q" + longText + "zzy"), "1(a=q,b=zz)");
  EXPECT_EQ(Evaluate({single.c_str()}, "q" + longText.substr(1) + "zzy"), "");
  // A run of 6000 escaped pieces 'uv', '#uv', ... joined: 17999 bytes.
  std::string escaped = "#a#";
  std::string joined;
  for (int i = 0; i < 6000; ++i) {
    escaped += i == 0 ? "uv" : "##uv";
    joined += i == 0 ? "uv" : "#uv";
  }
  escaped += "#b#";
  ASSERT_GT(joined.size(), 16383u);
  EXPECT_EQ(Evaluate({escaped.c_str()}, "pre" + joined + "post"), "1(a=pre,b=post)");
  EXPECT_EQ(Evaluate({escaped.c_str()}, "pre" + joined.substr(0, joined.size() - 1) + "post"), "");
}

}  // namespace
}  // namespace vizad
