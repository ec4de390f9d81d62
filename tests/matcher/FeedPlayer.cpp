// The feed player: a case played on a fresh matcher under one policy, and
// the ways of feeding the tests compare.
#include "tests/matcher/FeedPlayer.h"

#include <cassert>
#include <string>

#include "matcher/literal/FindNoCase.h"  // the one internal: the vector width in force
#include "tests/matcher/MatcherTestSupport.h"

namespace vizad::matcher_test {
namespace {

// The state the callbacks of one play share.
struct PlayState {
  Vizad* matcher = nullptr;  // the matcher played on
  const FeedCase* fed = nullptr;
  std::string* log = nullptr;  // the calls of the line being fed
  std::size_t nextLater = 0;   // next of FeedCase::Later to register
  std::size_t nextNested = 0;  // next nested line a kFeedAgain callback feeds
  int depth = 0;               // nesting of FeedLine
};
PlayState* gPlay = nullptr;  // the play whose callbacks run now

// Appends `text` to the line's log, a blank before it unless it is the first.
void Append(const std::string& text) {
  std::string& log = *gPlay->log;
  if (!log.empty()) log += ' ';
  log += text;
}

void Act(std::uint32_t id, std::uint32_t user, CaptureValue* values) {
  PlayState& play = *gPlay;
  Append(DescribeCall(id, values));
  const FeedCase& fed = *play.fed;
  switch (user) {
    case kRegister:
      if (play.nextLater < fed.Later.size()) {
        const std::string& pattern = fed.Later[play.nextLater++];
        *play.log +=
            "+" + std::to_string(play.matcher->RegisterEvent(pattern.c_str(), Act, kRecord));
      }
      break;
    case kClear:
      if (play.nextLater % 3 == 0) {  // now and then, so that lines still fire
        play.matcher->Clear();
        Append("clear");
      }
      ++play.nextLater;
      break;
    case kFeedAgain:
      if (play.depth < 3) {
        const std::vector<std::string>& nested = fed.Nested.empty() ? fed.Lines : fed.Nested;
        const std::string& line = nested[play.nextNested++ % nested.size()];
        ++play.depth;
        Append("[");
        play.matcher->FeedLine(line.c_str());
        Append("]");
        --play.depth;
      }
      break;
    default:
      break;
  }
}

}  // namespace

const std::vector<FeedPolicy>& EveryFeedPolicy() {
  static const std::vector<FeedPolicy> policies = {
      {"PlainWalk", IndexPolicy::PlainWalkOnly()},
      {"IndexAlways", IndexPolicy::IndexAlways()},
      {"ByCost", IndexPolicy::ByCost()},
      {"ByCostWithoutEntryFilter", IndexPolicy{IndexPolicy::Use::ByCost, 2, false}},
      // Waiting for quiet lines leaves stale indexes in place: never used.
      {"IndexAfterTwoQuietLines", IndexPolicy{IndexPolicy::Use::Always, 2, false}},
      {"EntryFilterBeforeThePlainWalk", IndexPolicy{IndexPolicy::Use::Never, 0, true}},
      {"EntryFilterBeforeTheIndex", IndexPolicy{IndexPolicy::Use::Always, 0, true}},
  };
  return policies;
}

Played Play(const FeedCase& fed, const IndexPolicy& policy) {
  assert(fed.Actions.empty() || fed.Actions.size() == fed.Patterns.size());
  Vizad matcher('#');
  matcher.SetIndexPolicy(policy);
  Played played;
  std::string registering;  // the "+ID" of callbacks during registration: none run
  PlayState play;
  play.matcher = &matcher;
  play.fed = &fed;
  play.log = &registering;
  PlayState* const outer = gPlay;
  gPlay = &play;
  for (std::size_t i = 0; i < fed.Patterns.size(); ++i) {
    const std::uint32_t action = fed.Actions.empty() ? kRecord : fed.Actions[i];
    played.IDs.push_back(matcher.RegisterEvent(fed.Patterns[i].c_str(), Act, action));
  }
  for (const std::string& line : fed.Lines) {
    std::string calls;
    play.log = &calls;
    matcher.FeedLine(line.c_str());
    played.Calls.push_back(std::move(calls));
  }
  played.Counters = matcher.IndexStatistics();
  for (unsigned slot = 0; slot < 256; ++slot) played.Methods[slot] = matcher.TreeMethod(slot);
  gPlay = outer;
  return played;
}

std::string FirstDifference(const FeedCase& fed, const Played& reference, const Played& played) {
  if (played.IDs != reference.IDs) return "the IDs handed out differ";
  if (played.Calls.size() != reference.Calls.size()) return "a different number of lines";
  for (std::size_t line = 0; line < played.Calls.size(); ++line) {
    if (played.Calls[line] == reference.Calls[line]) continue;
    return "line " + std::to_string(line) + " \"" + fed.Lines[line] + "\" gives \"" +
           played.Calls[line] + "\", not \"" + reference.Calls[line] + "\" (vector width " +
           std::to_string(VectorSearchWidth()) + ")";
  }
  return "";
}

}  // namespace vizad::matcher_test
