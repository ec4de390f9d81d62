// Line feeding and dispatch: which trees a line walks, which candidates the
// walk reaches, the order of the callbacks, re-entry from callbacks, and
// paths and runs beyond the walk's fixed sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "matcher/Forest.h"
#include "matcher/Vizad.h"
#include "matcher/Walk.h"
#include "tests/matcher/FeedPlayer.h"
#include "tests/matcher/MatcherTestSupport.h"

namespace vizad {
namespace {

using matcher_test::Log;
using matcher_test::Record;
using matcher_test::ResetLog;

// Registers `patterns` in order, feeds `line` under the default policy and
// returns its calls.
std::string Feed(std::initializer_list<const char*> patterns, const std::string& line) {
  const matcher_test::Played played = matcher_test::Play(
      matcher_test::FeedCase{"", {patterns.begin(), patterns.end()}, {}, {line}, {}, {}},
      IndexPolicy::ByCost());
  for (const std::uint32_t id : played.IDs) EXPECT_NE(id, 0u);
  return played.Calls[0];
}

// The pattern list is only a view of an array that lives as long as the table initialised with it.
// Use a case while that table is in scope, and don't keep a copy beyond it.
struct FeedCase {
  const char* what;
  std::initializer_list<const char*> patterns;
  const char* line;
  // Calls read "id(name=value,...)" with a blank between them, and "" means that no callback may
  // run. The id is the one-based position of the pattern in the list.
  const char* calls;
};

TEST(FeedLine, RunsTheCallbacksOfTheSatisfiedEventsInWalkOrder) {
  // Captures are not retried further on: for "Time of Death is 10.30." the literal '.' is found
  // after "10", "30." is left over, and the event fails. With "10:30." the first '.' is also the
  // last byte, so the capture is "10:30".
  const FeedCase cases[] = {
      {"an empty line runs nothing", {"#a#", "abc"}, "", ""},
      {"a lower-case line walks the upper-case slot", {"Hello #x#"}, "hello you", "1(x=you)"},
      {"a high byte walks its own slot", {"\xe9t\xe9"}, "\xe9T\xe9", "1()"},
      {"bytes 233 and 201 do not fold", {"\xe9t\xe9"}, "\xc9t\xe9", ""},
      {"slot 0 alone when the first byte has no tree", {"#w#", "abc"}, "xyz", "1(w=xyz)"},
      {"nothing when no tree fits", {"abc"}, "xyz", ""},
      {"the first literal found is the one taken",
       {"Time of Death is #2#."},
       "Time of Death is 10.30.",
       ""},
      {"the line's own end decides",
       {"Time of Death is #2#."},
       "Time of Death is 10:30.",
       "1(2=10:30)"},
      {"the walk anchors nothing, the evaluation does",
       {"Time of Death is #2#."},
       "The Time of Death is 5.",
       ""},
      {"a trailing blank leaves no candidate",
       {"Time of Death is #2#."},
       "Time of Death is 5. ",
       ""},
      {"a pattern ending with a capture is a candidate with nothing left",
       {"#*#This makes #1# Death#*#"},
       "This makes 3 Death",
       "1(*=,1=3,*=)"},
      {"a shared prefix: the shorter pattern", {"abc", "abcdef"}, "abc", "1()"},
      {"a shared prefix: the longer pattern", {"abc", "abcdef"}, "ABCDEF", "2()"},
      {"a shared prefix: neither", {"abc", "abcdef"}, "abc xyz abc", ""},
      {"siblings start again from their level's start", {"ab#x#cd", "ab#y#ef"}, "abef", "2(y=)"},
      {"a finished sibling's positions are forgotten",
       {"a#x#b#y#c", "a#x#c"},
       "abc",
       "1(x=,y=) 2(x=b)"},
      {"the deeper candidate runs first", {"ab#x#", "ab#x#cd"}, "ab--cd", "2(x=--) 1(x=--cd)"},
      {"the later sibling runs first", {"abc", "ab#x#"}, "abc", "1() 2(x=c)"},
      {"one node's events run in registration order", {"ab", "AB", "ab"}, "ab", "1() 2() 3()"},
      {"the first character's slot runs before slot 0",
       {"#w#", "ab", "#v#b"},
       "ab",
       "2() 1(w=ab) 3(v=a)"},
      {"the plug-in's patterns, slot 0 in walk order",
       {"#*#This makes #1# Death#*#", "Time of Death is #2#.",
        "#*#Your Anti-Camp flag has been set. It will release in two hours.#*#"},
       "Your Anti-Camp flag has been set. It will release in two hours.",
       "3(*=,*=)"},
      {"a split run found apart whose final run would begin before the position",
       {"#a#x", "#a#xy#b#y"},
       "x y xy",
       ""},
      {"the same with an escape", {"#a#x##y#b#y"}, "x #y x#y", ""},
      {"and without the overlap it fires", {"#a#x", "#a#xy#b#y"}, "xy-y", "2(a=,b=-)"},
  };
  for (const FeedCase& c : cases) EXPECT_EQ(Feed(c.patterns, c.line), c.calls) << c.what;
}

TEST(WalkTree, ReturnsTheNumberOfCallbacksItRan) {
  Vizad matcher('#');
  matcher.RegisterEvent("abc", Record, 0);
  matcher.RegisterEvent("abc", Record, 0);
  matcher.RegisterEvent("ab#x#", Record, 0);
  ResetLog();
  EXPECT_EQ(WalkTree(nullptr, "abc"), 0);
  // The tree is passed in directly, so no slot is chosen from the line's first byte. The result
  // counts callbacks, not nodes: two events share the node of "abc" and the third belongs to
  // "ab#x#".
  EXPECT_EQ(WalkTree(matcher.RootSlots()['A'], "abc"), 3);
  EXPECT_EQ(Log(), "1() 2() 3(x=c)");
  EXPECT_EQ(WalkTree(matcher.RootSlots()['A'], "zzz"), 0);
}

TEST(WalkTree, PassesTheUserDataOfEachEvent) {
  struct Seen {
    // A function-local static, because a local class cannot have static data members and the
    // callback, a plain function, cannot capture a variable of the test.
    static std::vector<std::uint32_t>& Users() {
      static std::vector<std::uint32_t> users;
      return users;
    }
    static void Callback(std::uint32_t, std::uint32_t user, CaptureValue*) {
      Users().push_back(user);
    }
  };
  Vizad matcher('#');
  matcher.RegisterEvent("#*#This makes #1# Death#*#", Seen::Callback, 1);
  // The largest 32-bit value shows that the user word arrives whole, neither narrowed nor changed
  // in sign.
  matcher.RegisterEvent("#*#Death#*#", Seen::Callback, 4294967295u);
  matcher.FeedLine("This makes 3 Death");
  // 'This makes ' is the later sibling of 'Death' below the root capture.
  EXPECT_EQ(Seen::Users(), (std::vector<std::uint32_t>{1, 4294967295u}));
}

// ---- paths and runs beyond the fixed sizes -----------------------------

TEST(FeedLine, APathDeeperThanTheWalkStackIsWalkedLikeAnyOther) {
  // 'a#x#' 150 times: 300 segments, one path of 300 nodes.
  std::string pattern;
  std::string line;
  std::string expected = "1(";
  // The numbers contain no 'a', so each capture ends at the next level's literal: "a0a1a2..."
  // gives x=0, x=1, x=2 and so on, and the last capture runs to the end of the line.
  for (int i = 0; i < 150; ++i) {
    pattern += "a#x#";
    line += "a" + std::to_string(i);
    expected += (i ? ",x=" : "x=") + std::to_string(i);
  }
  expected += ")";
  Vizad matcher('#');
  matcher.RegisterEvent(pattern.c_str(), Record, 0);
  matcher.RegisterEvent((pattern + "!").c_str(), Record, 0);  // ends one level deeper
  std::size_t depth = 0;
  // Following first children alone measures the whole path, since neither pattern has branched
  // yet: 300 shared nodes and one for "!".
  for (const PatternNode* node = matcher.RootSlots()['A']; node != nullptr; node = node->FirstChild)
    ++depth;
  ASSERT_EQ(depth, 301u);
  ResetLog();
  matcher.FeedLine(line.c_str());
  EXPECT_EQ(Log(), expected);
  ResetLog();
  matcher.FeedLine((line + "!").c_str());
  EXPECT_EQ(Log().substr(0, 2), "2(");  // the deeper end node runs first
  EXPECT_NE(Log().find(" 1("), std::string::npos);
  // Siblings deep down are still tried from their level's start.
  matcher.RegisterEvent((pattern + "?").c_str(), Record, 0);
  ResetLog();
  matcher.FeedLine((line + "?").c_str());
  EXPECT_EQ(Log().substr(0, 2), "3(");
}

TEST(FeedLine, ALiteralRunLongerThanTheFixedBufferIsJoinedAndTested) {
  // 6000 escaped pieces 'uv', '#uv', ...: a path of 6002 nodes whose run of
  // 17999 bytes lies between two captures.
  std::string pattern = "#a#";
  std::string joined;
  for (int i = 0; i < 6000; ++i) {
    // "##" in a pattern stands for one '#' in the line, hence the different texts of the two
    // strings. The joined text has 2 + 5999 * 3 = 17999 bytes.
    pattern += i == 0 ? "uv" : "##uv";
    joined += i == 0 ? "uv" : "#uv";
  }
  pattern += "#b#";
  Vizad matcher('#');
  matcher.RegisterEvent(pattern.c_str(), Record, 0);
  ResetLog();
  matcher.FeedLine(("pre" + joined + "post").c_str());
  EXPECT_EQ(Log(), "1(a=pre,b=post)");
  ResetLog();
  std::string broken = joined;
  // Index 9000 is the 'u' of a piece in the middle of the run. The length stays the same and
  // thousands of bytes before it still agree, so only a comparison that reaches this far rejects
  // the line.
  broken[9000] = '!';
  matcher.FeedLine(("pre" + broken + "post").c_str());
  EXPECT_EQ(Log(), "");
}

// Records the pairs shown with each accepted verdict of a traced walk, as
// DescribeCall writes a call (ID 0).
class VerdictCaptures final : public WalkObserver {
 public:
  std::string shown;  // the described verdicts, joined by blanks
  void Verdict(const CandidateVerdict& verdict) override {
    if (verdict.Reason != Refusal::None) return;
    if (!shown.empty()) shown += ' ';
    shown += matcher_test::DescribeCall(0, verdict.Captures);
  }
};

TEST(FeedLine, ManyCapturesAndLongValuesReachEveryCallWholeAndInOrder) {
  // 100 captures, more than a check cuts without allocating, one of them
  // taking 5000 bytes and one the empty text; two events on the end node, so
  // each call gets its own copy.
  std::string pattern = "many";
  std::string line = "many";
  std::string pairs;
  for (int i = 0; i < 100; ++i) {
    const std::string name = "c" + std::to_string(i);
    const std::string value = i == 42 ? std::string(5000, 'v') : i == 7 ? "" : std::to_string(i);
    pattern += "#" + name + "#;";
    line += value + ";";
    pairs += (i == 0 ? "" : ",") + name + "=" + value;
  }
  Vizad matcher('#');
  matcher.RegisterEvent(pattern.c_str(), Record, 0);
  matcher.RegisterEvent(pattern.c_str(), Record, 0);
  ResetLog();
  matcher.FeedLine(line.c_str());
  EXPECT_EQ(Log(), "1(" + pairs + ") 2(" + pairs + ")");
  // The traced walk shows the check's pairs as the calls get them.
  VerdictCaptures observer;
  ResetLog();
  matcher.FeedLine(line.c_str(), observer);
  EXPECT_EQ(Log(), "1(" + pairs + ") 2(" + pairs + ")");
  EXPECT_EQ(observer.shown, "0(" + pairs + ")");
}

TEST(FeedLine, ATracedWalkShowsTheSamePairsAsTheCallbacksGet) {
  Vizad matcher('#');
  matcher.RegisterEvent("#who# tells you, '#msg#'", Record, 0);
  matcher.RegisterEvent("#*#tells#*#", Record, 0);
  matcher.RegisterEvent("Orlaith tells you, 'hi'", Record, 0);
  VerdictCaptures observer;
  ResetLog();
  matcher.FeedLine("Orlaith tells you, 'hi'", observer);
  EXPECT_EQ(Log(), "3() 1(who=Orlaith,msg=hi) 2(*=Orlaith ,*= you, 'hi')");
  // The verdicts come in walk order, the callbacks the last candidate first.
  EXPECT_EQ(observer.shown, "0() 0(*=Orlaith ,*= you, 'hi') 0(who=Orlaith,msg=hi)");
}

// ---- re-entry from callbacks ---------------------------------------------

Vizad* gMatcher = nullptr;  // the matcher the re-entering callbacks act on
// Each re-entering callback lowers it on every call, even at zero, so it may turn negative. A test
// sets it before feeding.
int gReentries = 0;         // how many times a callback may still re-enter

// The call is logged before the forest is cleared, so nothing is read through the values
// afterwards.
void ClearingCallback(std::uint32_t id, std::uint32_t user, CaptureValue* values) {
  Record(id, user, values);
  gMatcher->Clear();
}

void RegisteringCallback(std::uint32_t id, std::uint32_t user, CaptureValue* values) {
  Record(id, user, values);
  if (gReentries-- > 0) gMatcher->RegisterEvent("#n#", Record, 0);
}

void FeedingCallback(std::uint32_t id, std::uint32_t user, CaptureValue* values) {
  Record(id, user, values);
  if (gReentries-- > 0) gMatcher->FeedLine("cd");
  // The bar marks the callback's return: whatever stands between its own call and the bar ran
  // inside it.
  Log() += " |";
}

void RefeedingCallback(std::uint32_t id, std::uint32_t user, CaptureValue* values) {
  Record(id, user, values);
  // The first pair is read without a null check, so this callback belongs only on patterns that
  // have a capture.
  if (gReentries-- > 0) gMatcher->FeedLine(values->Value);
}

// Feeds a nested line whose calls have longer values, then records its own
// pairs again: they must be as they were before the nested line ran.
void RereadingCallback(std::uint32_t id, std::uint32_t, CaptureValue* values) {
  const std::string before = matcher_test::DescribeCall(id, values);
  if (gReentries-- > 0) {
    const std::string longer = "say " + std::string(3000, 'x') + " to " + std::string(3000, 'y');
    gMatcher->FeedLine(longer.c_str());
    gMatcher->RegisterEvent("say #a#", Record, 0);
  }
  Log() += (Log().empty() ? "" : " ") +
           std::string(before == matcher_test::DescribeCall(id, values) ? "kept" : "changed") +
           ":" + before;
}

TEST(Reentry, ACallbackThatClearsLetsTheQueuedCallsRunAndEmptiesSlotZero) {
  Vizad matcher('#');
  gMatcher = &matcher;
  matcher.RegisterEvent("ab", ClearingCallback, 0);
  matcher.RegisterEvent("ab", Record, 0);
  matcher.RegisterEvent("#w#", Record, 0);
  ResetLog();
  matcher.FeedLine("ab");
  EXPECT_EQ(Log(), "1() 2()");
  EXPECT_EQ(matcher.LastIssuedID(), 0u);
  EXPECT_TRUE(matcher.EventRecords().empty());
  // Clearing also restarts the numbering, so the next event gets ID 1 again.
  EXPECT_EQ(matcher.RegisterEvent("ab", Record, 0), 1u);
}

TEST(Reentry, APatternRegisteredByTheFirstWalkIsTriedInTheSecond) {
  Vizad matcher('#');
  gMatcher = &matcher;
  gReentries = 1;
  // "ab" lies in the slot of its first letter, which is walked before slot 0, where "#n#" goes.
  // The new event therefore already sees the line that caused its registration.
  matcher.RegisterEvent("ab", RegisteringCallback, 0);
  ResetLog();
  matcher.FeedLine("ab");
  EXPECT_EQ(Log(), "1() 2(n=ab)");
  ResetLog();
  matcher.FeedLine("ab");  // registers no more
  EXPECT_EQ(Log(), "1() 2(n=ab)");
  matcher_test::ExpectConsistent(matcher);
}

TEST(Reentry, ALineFedFromACallbackRunsCompletelyBeforeTheCallbackReturns) {
  Vizad matcher('#');
  gMatcher = &matcher;
  gReentries = 1;
  matcher.RegisterEvent("ab", FeedingCallback, 0);
  matcher.RegisterEvent("ab", Record, 0);
  matcher.RegisterEvent("cd", Record, 0);
  matcher.RegisterEvent("#w#", Record, 0);
  ResetLog();
  matcher.FeedLine("ab");
  // Event 1 logs itself and feeds "cd", which runs 3 and 4 to the end. Only then do event 2 and
  // slot 0 get their turn with "ab".
  EXPECT_EQ(Log(), "1() 3() 4(w=cd) | 2() 4(w=ab)");
}

TEST(Reentry, ACallbackMayFeedItsOwnCaptureAgain) {
  Vizad matcher('#');
  gMatcher = &matcher;
  // Three re-entries give four calls: the counter goes 3, 2, 1, 0, and the fourth call, with x=q,
  // feeds nothing.
  gReentries = 3;
  matcher.RegisterEvent("<#x#", RefeedingCallback, 0);
  ResetLog();
  matcher.FeedLine("<<<<q");
  EXPECT_EQ(Log(), "1(x=<<<q) 1(x=<<q) 1(x=<q) 1(x=q)");
}

TEST(Reentry, ACallbackStillReadsItsOwnPairsAfterANestedLineHasRun) {
  Vizad matcher('#');
  gMatcher = &matcher;
  gReentries = 1;
  matcher.RegisterEvent("say #a# to #b#", RereadingCallback, 0);
  matcher.RegisterEvent("say #a# to #b#", Record, 0);
  ResetLog();
  matcher.FeedLine("say hi to you");
  // The nested line's calls ran and were released inside the first callback;
  // the outer calls' pairs are untouched, and the second outer call still
  // gets its own.
  const std::string nested = "a=" + std::string(3000, 'x') + ",b=" + std::string(3000, 'y');
  EXPECT_EQ(Log(), "kept:1(" + nested + ") 2(" + nested + ") kept:1(a=hi,b=you) 2(a=hi,b=you)");
  // The event registered mid-line fires from the next line on.
  ResetLog();
  matcher.FeedLine("say it");
  EXPECT_EQ(Log(), "3(a=it)");
}

}  // namespace
}  // namespace vizad
