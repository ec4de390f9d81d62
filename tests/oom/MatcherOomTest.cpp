// The matcher under failing allocations: each session (registration, feeding
// with captures, re-entrant callbacks, the event index's build) is run once
// for every allocation it makes, with that allocation failing, once or from
// then on. After each run the forest must pass the forest check, no block may
// be left behind, and later lines must give exactly the calls of a matcher
// built afresh from the events the run kept, walked node by node.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "matcher/Forest.h"
#include "matcher/Vizad.h"
#include "tests/oom/FailingAllocator.h"
#include "tests/support/CaseName.h"
#include "tests/support/ForestCheck.h"

namespace {

using failing_allocator::Mode;
using vizad::CaptureValue;
using vizad::IndexPolicy;
using vizad::Vizad;

// The calls seen since Calls() was last cleared, "ID(name=value,...)" joined by
// blanks. Its buffer is reserved once, so recording a call leaves the count of
// live blocks as it was.
std::string& Calls() {
  static std::string calls = [] {
    std::string text;
    text.reserve(1 << 20);
    return text;
  }();
  return calls;
}

void AppendCall(std::uint32_t id, const CaptureValue* values) {
  const failing_allocator::Pause pause;  // the log is the test's, not the matcher's
  std::string& calls = Calls();
  if (!calls.empty()) calls += ' ';
  calls += std::to_string(id) + "(";
  for (const CaptureValue* pair = values; pair != nullptr; pair = pair->Next) {
    if (pair != values) calls += ',';
    calls += pair->Name;
    calls += '=';
    calls += pair->Value;
  }
  calls += ')';
}

// Records the call.
void Record(std::uint32_t id, std::uint32_t, CaptureValue* values) { AppendCall(id, values); }

// Records the call after copying its pairs, as a real handler does; the copy
// may throw, and then nothing is recorded.
void CopyThenRecord(std::uint32_t id, std::uint32_t, CaptureValue* values) {
  std::vector<std::string> copies;
  for (const CaptureValue* pair = values; pair != nullptr; pair = pair->Next) {
    copies.emplace_back(pair->Value);
  }
  AppendCall(id, values);
}

// The matcher a re-entrant callback works on, and whether it re-enters (only
// while its session runs, never while later lines are compared).
Vizad* reentered = nullptr;
bool reentering = false;

int reentryDepth = 0;  // nested FeedLine calls under way

// Records the call; on a call of user word 7 from an outer line, while
// re-entering, feeds a nested line and registers one more event mid-line.
void Reenter(std::uint32_t id, std::uint32_t userData, CaptureValue* values) {
  AppendCall(id, values);
  if (!reentering || userData != 7 || reentered == nullptr || reentryDepth > 0) return;
  struct Depth {
    Depth() { ++reentryDepth; }
    ~Depth() { --reentryDepth; }
  } depth;
  reentered->FeedLine("nested Orlaith tells you, 'hush'");
  if (reentered->EventRecords().size() < 12) {
    reentered->RegisterEvent("nested #what#", Record, 1);
  }
}

// One session on a fresh matcher: steps that each register or feed. A step
// whose allocation fails throws std::bad_alloc, which the sweep catches, and
// the session goes on with its next step.
struct Session {
  const char* name;
  IndexPolicy policy;                              // the session matcher's
  std::vector<std::function<void(Vizad&)>> steps;  // in order
  std::vector<const char*> laterLines;             // compared after the run
};

void Register(Vizad& matcher, const char* pattern, vizad::EventCallback callback = Record,
              std::uint32_t userData = 0) {
  matcher.RegisterEvent(pattern, callback, userData);
}

std::function<void(Vizad&)> Registering(const char* pattern, vizad::EventCallback callback = Record,
                                        std::uint32_t userData = 0) {
  return [=](Vizad& matcher) { Register(matcher, pattern, callback, userData); };
}

std::function<void(Vizad&)> Feeding(const char* line) {
  return [=](Vizad& matcher) { matcher.FeedLine(line); };
}

// The traced walk, whose observer is told every step and verdict.
std::function<void(Vizad&)> FeedingTraced(const char* line) {
  return [=](Vizad& matcher) {
    struct Silent : vizad::WalkObserver {
    } observer;
    matcher.FeedLine(line, observer);
  };
}

// A literal pattern of `segments` captures and literals, longer than the
// chain the check collects without allocating.
const std::string& LongPattern() {
  static const std::string pattern = [] {
    std::string text = "deep";
    for (int i = 0; i < 150; ++i) text += "#c" + std::to_string(i) + "#-";
    return text;
  }();
  return pattern;
}
const std::string& LongLine() {
  static const std::string line = [] {
    std::string text = "deep";
    for (int i = 0; i < 150; ++i) text += std::to_string(i) + "-";
    return text;
  }();
  return line;
}
// A line whose literal run is longer than the check joins without allocating.
const std::string& LongRunPattern() {
  static const std::string pattern = "wide #w#" + std::string(20000, 'r');
  return pattern;
}
const std::string& LongRunLine() {
  static const std::string line = "wide open" + std::string(20000, 'R');
  return line;
}

// A line whose message is longer than the first chunk of the call arena.
const std::string& LongTellLine() {
  static const std::string line = "Orlaith tells you, '" + std::string(9000, 'm') + "'";
  return line;
}

// Enough events in slot 'k' and slot 0 for their trees to be indexed.
const std::vector<std::string>& IndexedPatterns() {
  static const std::vector<std::string> patterns = [] {
    std::vector<std::string> made;
    for (int i = 0; i < 24; ++i) {
      made.push_back("k" + std::to_string(i) + " says #a# to #b#");
      made.push_back("#*#marker" + std::to_string(i) + "#*#");
    }
    return made;
  }();
  return patterns;
}

std::vector<Session> Sessions() {
  std::vector<Session> sessions;
  sessions.push_back(Session{
      "registration splits shares and escapes",
      IndexPolicy::PlainWalkOnly(),
      {Registering("abc#x#def"), Registering("abd"), Registering("ab#y#"), Registering("abc#x#dex"),
       Registering("a##b#z#"), Registering("#*#This makes #1# Death#*#"),
       Registering("Time of Death is #2#."), Registering("ABC#x#def"), Feeding("abcQdef")},
      {"abcQdef", "abd", "abZZ", "abcQdex", "a#bq", "He says This makes 3 Deaths now",
       "Time of Death is noon."}});
  sessions.push_back(
      Session{"feeding plain and traced copies captures for every event of a node",
              IndexPolicy::PlainWalkOnly(),
              {Registering("#who# tells you, '#msg#'", CopyThenRecord),
               Registering("#who# tells you, '#msg#'", Record), Registering("#who# tells you, #*#"),
               Registering(LongPattern().c_str()), Registering(LongRunPattern().c_str()),
               Feeding("Orlaith tells you, 'hi there'"), Feeding(LongLine().c_str()),
               Feeding(LongRunLine().c_str()), Feeding("Orlaith tells you, 'again'"),
               FeedingTraced("Orlaith tells you, 'traced'"), FeedingTraced(LongLine().c_str())},
              {"Orlaith tells you, 'hi there'", LongLine().c_str(), LongRunLine().c_str(),
               "x tells you, y"}});
  sessions.push_back(Session{
      "re-entrant callbacks feed and register mid-line",
      IndexPolicy::PlainWalkOnly(),
      {Registering("#*#Orlaith tells you, '#msg#'", Reenter, 7),
       Registering("nested #*#", CopyThenRecord), Registering("#who# tells you, '#msg#'", Reenter),
       Feeding("nested Orlaith tells you, 'go'"), Feeding("Orlaith tells you, 'go'"),
       Feeding("nested one")},
      {"nested Orlaith tells you, 'go'", "nested one", "Orlaith tells you, 'hush'"}});
  // The call arena: one line queues more calls than its first chunk holds,
  // another a capture longer than it, and a callback's nested line grows it
  // while the outer line's calls are still waiting in it.
  std::vector<std::function<void(Vizad&)>> arenaSteps = {
      Registering("#*#Orlaith tells you, '#msg#'", Reenter, 7)};
  for (int i = 0; i < 30; ++i) arenaSteps.push_back(Registering("#who# tells you, '#msg#'"));
  arenaSteps.push_back(Registering("nested #*#", CopyThenRecord));
  for (int i = 0; i < 20; ++i) arenaSteps.push_back(Registering("#*#hush#*#"));
  arenaSteps.push_back(Feeding("Orlaith tells you, 'go'"));
  arenaSteps.push_back(Feeding(LongTellLine().c_str()));
  arenaSteps.push_back(Feeding("Orlaith tells you, 'go'"));
  sessions.push_back(Session{"delivery grows the call arena mid-line and under nested lines",
                             IndexPolicy::PlainWalkOnly(),
                             arenaSteps,
                             {"Orlaith tells you, 'go'", LongTellLine().c_str(), "nested hush"}});
  std::vector<std::function<void(Vizad&)>> indexSteps;
  for (const std::string& pattern : IndexedPatterns()) {
    indexSteps.push_back(Registering(pattern.c_str()));
  }
  indexSteps.push_back(Feeding("k3 says hello to you"));
  indexSteps.push_back(Feeding("the marker17 is here"));
  indexSteps.push_back(Registering("k3 says #a# to #b#", CopyThenRecord));
  indexSteps.push_back(Feeding("k3 says more to them"));
  sessions.push_back(Session{
      "the index build falls back to the plain walk",
      IndexPolicy::IndexAlways(),
      indexSteps,
      {"k3 says hello to you", "the marker17 is here", "k23 says a to b", "kk says nothing"}});
  return sessions;
}

// Everything a run of one session kept, checked once allocations succeed
// again. The texts are reserved before the run and filled in place, so that
// they do not count as blocks the run left behind.
struct Outcome {
  std::string forestProblem;       // ForestProblem after the run
  std::string laterMismatch;       // the first later line whose calls differ, and both call lists
  std::int64_t leftBlocks = 0;     // blocks live after the matcher is gone, beyond the baseline
  bool escaped = false;            // something other than std::bad_alloc came out of a step
  bool struck = false;             // the armed failure happened during the run
  std::uint64_t indexedWalks = 0;  // tree walks the session matcher did through an index

  Outcome() {
    forestProblem.reserve(kTextRoom);
    laterMismatch.reserve(kTextRoom);
  }
  static constexpr std::size_t kTextRoom = 1 << 16;
};

// The calls `matcher` makes for `line`.
std::string CallsFor(Vizad& matcher, const char* line) {
  Calls().clear();
  matcher.FeedLine(line);
  return Calls();
}

// A matcher with exactly the events of `kept` (IDs 1..n, same callbacks and
// user words), walked node by node: the reference for later lines.
void Rebuild(const Vizad& kept, Vizad& reference) {
  for (const auto& [id, record] : kept.EventRecords()) {
    reference.RegisterEvent(record->Pattern, record->Callback, record->UserData);
  }
}

Outcome RunSession(const Session& session, std::uint64_t failAt, Mode mode) {
  Outcome outcome;
  Calls().clear();  // made before the baseline
  const std::int64_t baseline = failing_allocator::Live();
  {
    Vizad matcher('#');
    matcher.SetIndexPolicy(session.policy);
    reentered = &matcher;
    reentering = true;
    failing_allocator::Arm(failAt, mode);
    for (const auto& step : session.steps) {
      try {
        step(matcher);
      } catch (const std::bad_alloc&) {
        // dropped, as the plug-in drops its line
      } catch (...) {
        outcome.escaped = true;
      }
    }
    outcome.struck = failing_allocator::Disarm();
    outcome.indexedWalks = matcher.IndexStatistics().IndexedWalks;
    reentering = false;
    outcome.forestProblem.assign(ForestProblem(matcher));
    if (outcome.forestProblem.empty()) {
      Vizad reference('#');
      reference.SetIndexPolicy(IndexPolicy::PlainWalkOnly());
      Rebuild(matcher, reference);
      for (const char* line : session.laterLines) {
        const std::string expected = CallsFor(reference, line);
        const std::string got = CallsFor(matcher, line);
        if (got != expected && outcome.laterMismatch.empty()) {
          const std::string mismatch =
              std::string(line).substr(0, 80) + ": " + got + " instead of " + expected;
          outcome.laterMismatch.assign(mismatch, 0, Outcome::kTextRoom - 1);
        }
      }
    }
    reentered = nullptr;
  }
  Calls().clear();
  outcome.leftBlocks = failing_allocator::Live() - baseline;
  return outcome;
}

struct SweepCase {
  std::string name;
  std::size_t session;  // index into Sessions()
  Mode mode;
};

void PrintTo(const SweepCase& sweep, std::ostream* out) { *out << sweep.name; }

class MatcherUnderFailingAllocations : public ::testing::TestWithParam<SweepCase> {};

TEST_P(MatcherUnderFailingAllocations, keepsTheForestWholeLeaksNothingAndMatchesLaterLines) {
  const std::vector<Session> sessions = Sessions();
  const Session& session = sessions[GetParam().session];
  std::uint64_t points = 0;
  for (std::uint64_t n = 1;; ++n) {
    const Outcome outcome = RunSession(session, n, GetParam().mode);
    if (!outcome.struck) {  // the run needed fewer than n allocations: it ran whole
      if (session.policy.Method == IndexPolicy::Use::Always) {
        EXPECT_GT(outcome.indexedWalks, 0u) << "the whole run must walk through the index";
      }
      break;
    }
    ++points;
    ASSERT_FALSE(outcome.escaped) << "allocation " << n << ": a step threw something else";
    ASSERT_EQ(outcome.forestProblem, "") << "allocation " << n << " failing";
    ASSERT_EQ(outcome.laterMismatch, "") << "allocation " << n << " failing";
    ASSERT_EQ(outcome.leftBlocks, 0) << "allocation " << n << " failing leaves blocks behind";
  }
  std::printf("[ sweep    ] %s: %llu failure points\n", session.name,
              static_cast<unsigned long long>(points));
  EXPECT_GT(points, 10u) << "the session allocates, so the sweep must have struck";
}

std::vector<SweepCase> SweepCases() {
  std::vector<SweepCase> cases;
  const std::vector<Session> sessions = Sessions();
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    cases.push_back(SweepCase{std::string(sessions[i].name) + " failing once", i, Mode::kOnce});
    cases.push_back(
        SweepCase{std::string(sessions[i].name) + " failing from then on", i, Mode::kFromThenOn});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EverySession, MatcherUnderFailingAllocations,
                         ::testing::ValuesIn(SweepCases()), CaseName());

// A line whose index build runs out of memory is walked node by node instead:
// FeedLine returns normally with every call of the line, and the next line
// builds the index again.
TEST(IndexBuildUnderFailingAllocations, fallsBackToThePlainWalkWithTheSameCalls) {
  constexpr char kLine[] = "k3 says hello to the marker17";
  Vizad reference('#');
  reference.SetIndexPolicy(IndexPolicy::PlainWalkOnly());
  for (const std::string& pattern : IndexedPatterns()) Register(reference, pattern.c_str());
  const std::string expected = CallsFor(reference, kLine);
  ASSERT_NE(expected, "");

  std::uint64_t fallbacks = 0;  // runs whose build failed and whose line was matched in full
  std::uint64_t points = 0;
  for (std::uint64_t n = 1;; ++n) {
    Vizad matcher('#');
    matcher.SetIndexPolicy(IndexPolicy::IndexAlways());
    for (const std::string& pattern : IndexedPatterns()) Register(matcher, pattern.c_str());
    Calls().clear();
    bool threw = false;
    failing_allocator::Arm(n, Mode::kOnce);
    try {
      matcher.FeedLine(kLine);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    if (!failing_allocator::Disarm()) break;  // the line needed fewer than n allocations
    ++points;
    const std::string got = Calls();
    if (!threw) {
      ASSERT_EQ(got, expected) << "allocation " << n << " failing: a line that returned lost calls";
    }
    const bool builtBoth = matcher.IndexStatistics().Builds == 2;
    if (!threw && !builtBoth) ++fallbacks;
    ASSERT_EQ(CallsFor(matcher, kLine), expected) << "allocation " << n << " failing";
    EXPECT_GT(matcher.IndexStatistics().IndexedWalks, 0u) << "allocation " << n << " failing";
  }
  std::printf(
      "[ sweep    ] a line through two index builds: %llu failure points, %llu of them "
      "fell back to the plain walk\n",
      static_cast<unsigned long long>(points), static_cast<unsigned long long>(fallbacks));
  EXPECT_GT(fallbacks, 10u) << "a build's allocations fail without failing the line";
}

// Once a matcher has seen its lines, delivering their calls takes no
// allocation: the calls, their pairs and texts go to the arena's chunks,
// reused from line to line, whichever way the trees are walked. A warmed
// line that queues 25 calls a node therefore allocates exactly as much as
// the same line queueing one (nothing at all, but in a build whose fixed
// buffers are cut small so that they spill on every line).
TEST(DeliveryFromTheArena, aWarmedMatcherAllocatesNothingMoreForEveryCallItQueues) {
  const std::vector<const char*> lines = {"Orlaith tells you, 'go north'",
                                          "k3 says hello to the marker17",
                                          "the marker5 is here",
                                          "k7 says a to b",
                                          "nothing fires here",
                                          LongTellLine().c_str()};
  const IndexPolicy policies[] = {IndexPolicy::PlainWalkOnly(), IndexPolicy::IndexAlways(),
                                  IndexPolicy::ByCost()};
  for (const IndexPolicy& policy : policies) {
    std::uint64_t made[2] = {0, 0};  // a warmed round's allocations: one call a node, 25
    std::string calls[2];
    for (const int copies : {1, 25}) {
      Vizad matcher('#');
      matcher.SetIndexPolicy(policy);
      for (int copy = 0; copy < copies; ++copy) {
        for (const std::string& pattern : IndexedPatterns()) Register(matcher, pattern.c_str());
      }
      // Three calls of a long capture each time: more than a first chunk
      // holds, less than the arena keeps (CallArena::kKeptBytes).
      for (int copy = 0; copy < 3; ++copy) Register(matcher, "#who# tells you, '#msg#'");
      // Enough rounds for the index builds and the cost model's choices.
      for (int round = 0; round < 200; ++round) {
        for (const char* line : lines) matcher.FeedLine(line);
      }
      Calls().clear();
      const std::uint64_t before = failing_allocator::Made();
      for (const char* line : lines) matcher.FeedLine(line);
      made[copies == 1 ? 0 : 1] = failing_allocator::Made() - before;
      calls[copies == 1 ? 0 : 1] = Calls();
    }
    EXPECT_EQ(made[1], made[0]) << "policy " << static_cast<int>(policy.Method)
                                << ": a warmed matcher allocated for the calls it queued";
    EXPECT_NE(calls[0].find("(a=hello,b=the marker17)"), std::string::npos);
    // The call lists differ only in how many calls the indexed patterns queue.
    const auto callsIn = [](const std::string& log) {
      return std::count(log.begin(), log.end(), '(');
    };
    EXPECT_GT(callsIn(calls[1]), 5 * callsIn(calls[0]));
  }
}

// The injector itself, so that a sweep that finds nothing means something.
TEST(FailingAllocator, failsExactlyTheArmedAllocationAndCountsLiveBlocks) {
  const std::int64_t before = failing_allocator::Live();
  failing_allocator::Arm(2, Mode::kOnce);
  int* first = new int(1);
  EXPECT_THROW(static_cast<void>(new int(2)), std::bad_alloc);
  int* third = new (std::nothrow) int(3);
  EXPECT_TRUE(failing_allocator::Disarm());
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(failing_allocator::Live() - before, 2);
  delete first;
  delete third;
  EXPECT_EQ(failing_allocator::Live(), before);

  failing_allocator::Arm(1, Mode::kFromThenOn);
  EXPECT_EQ(new (std::nothrow) char[4], nullptr);
  EXPECT_EQ(new (std::nothrow) char[4], nullptr);
  EXPECT_TRUE(failing_allocator::Disarm());
  EXPECT_FALSE(failing_allocator::Disarm());
}

}  // namespace
