// Fuzz target for the matcher: the input picks a capture delimiter, patterns
// of any bytes, lines to feed and what each event's callback does when it
// runs (register, clear, feed or walk again, to a bounded depth). Besides
// what the sanitizers catch, it checks on every step:
//   - each callback gets the captures its pattern names, in order, and the
//     pattern's literal runs joined with the captured values give the line;
//   - an event runs at most once per walk, and a walk's result is the number
//     of callbacks it ran;
//   - the forest keeps its shape (sibling rules, back links, event links,
//     each event's path spells its pattern);
//   - Clear leaves every root slot empty, no event and LastID 0;
//   - FeedLine through the event index (forced on for every tree), by
//     cost (the cost model's trial walks, then its choice, with the entry
//     prefilter) and with every tree behind the entry prefilter runs the same
//     callbacks, with the same IDs, words and captures, in the same order,
//     as the plain walk: every input is played all five ways.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "matcher/Fold.h"
#include "matcher/Forest.h"
#include "matcher/Vizad.h"
#include "matcher/Walk.h"
#include "tests/support/ForestCheck.h"
#include "tests/support/PatternShape.h"

namespace {

using vizad::CaptureValue;
using vizad::NodeType;
using vizad::PatternNode;
using vizad::SlotOfFirstByte;
using vizad::Vizad;

constexpr int kMaxDepth = 4;            // walks nested inside callbacks, at most
constexpr int kCallbackBudget = 3000;   // callbacks allowed to act, per input
constexpr std::size_t kMaxEvents = 80;  // registrations per input
constexpr std::size_t kMaxSteps = 160;  // top-level steps per input

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "matcher invariant broken: %s\n", what);
  std::abort();
}

void Check(bool holds, const char* what) {
  if (!holds) Fail(what);
}

// What an event's callback does when it runs.
enum class Action : std::uint8_t { Nothing, Register, Clear, Feed, Walk, kCount };

struct Registration {
  PatternShape Shape;    // expected captures and literal runs
  std::uint32_t ID = 0;  // the ID RegisterEvent returned
  Action Then = Action::Nothing;
  std::string Argument;  // pattern to register or line to feed
};

struct Session {
  Vizad* Matcher = nullptr;
  char Delimiter = '#';
  std::vector<Registration> Registrations;  // indexed by the event's user word
  int Depth = 0;                            // depth of the walk whose callbacks run
  int Ran[kMaxDepth + 2] = {};              // callbacks run, per walk depth
  const char* Line[kMaxDepth + 2] = {};     // line being walked, per depth
  std::set<std::uint32_t> Seen[kMaxDepth + 2];
  int Budget = kCallbackBudget;
  bool Changed = false;  // registered or cleared since the forest was last checked
  std::string Log;       // every callback and nested feed, in order
};

Session* gSession = nullptr;

void OnEvent(std::uint32_t id, std::uint32_t userData, CaptureValue* values);

void CheckCleared(const Vizad& matcher) {
  for (const PatternNode* root : matcher.RootSlots())
    Check(root == nullptr, "a root left after Clear");
  Check(matcher.EventRecords().empty(), "events left after Clear");
  Check(matcher.LastIssuedID() == 0, "LastID not 0 after Clear");
}

void DoClear() {
  gSession->Changed = true;
  gSession->Matcher->Clear();
  CheckCleared(*gSession->Matcher);
}

void DoRegister(const std::string& pattern, Action then, std::string argument) {
  Session& s = *gSession;
  if (s.Registrations.size() >= kMaxEvents) return;
  const auto userData = static_cast<std::uint32_t>(s.Registrations.size());
  Registration record;
  record.Shape = ReadPattern(pattern, s.Delimiter);
  record.Then = then;
  record.Argument = std::move(argument);
  const std::uint32_t lastBefore = s.Matcher->LastIssuedID();
  const std::size_t eventsBefore = s.Matcher->EventRecords().size();
  const std::uint32_t id = s.Matcher->RegisterEvent(pattern.c_str(), OnEvent, userData);
  s.Changed = true;
  if (record.Shape.SegmentCount == 0) {
    Check(id == 0, "a pattern without segments was registered");
    Check(
        s.Matcher->LastIssuedID() == lastBefore && s.Matcher->EventRecords().size() == eventsBefore,
        "a refused pattern changed the matcher");
    return;
  }
  Check(id == lastBefore + 1, "IDs are not handed out one after another");
  Check(s.Matcher->LastIssuedID() == id, "LastID is not the newest ID");
  record.ID = id;
  s.Registrations.push_back(std::move(record));
}

// Walks one tree as FeedLine does and checks that the result is the number
// of callbacks that ran.
int CheckedWalk(PatternNode* head, const char* line) {
  Session& s = *gSession;
  const int depth = ++s.Depth;
  s.Ran[depth] = 0;
  s.Line[depth] = line;
  s.Seen[depth].clear();
  const int ran = WalkTree(head, line);
  Check(ran == s.Ran[depth], "WalkTree's result differs from the callbacks run");
  Check(head != nullptr || ran == 0, "a walk of an empty slot ran callbacks");
  --s.Depth;
  return ran;
}

// FeedLine spelled out with checked walks: the first byte's slot, then slot 0.
void CheckedFeed(const char* line) {
  if (line[0] == '\0') return;
  CheckedWalk(gSession->Matcher->RootSlots()[SlotOfFirstByte(static_cast<unsigned char>(line[0]))],
              line);
  CheckedWalk(gSession->Matcher->RootSlots()[0], line);
}

// The real FeedLine; both of its walks count as one for the callback checks.
void Feed(const char* line) {
  Session& s = *gSession;
  const int depth = ++s.Depth;
  s.Line[depth] = line;
  s.Seen[depth].clear();
  s.Log += " [";
  s.Matcher->FeedLine(line);
  s.Log += " ]";
  --s.Depth;
}

void OnEvent(std::uint32_t id, std::uint32_t userData, CaptureValue* values) {
  Session& s = *gSession;
  Check(s.Depth >= 1, "a callback ran outside a walk");
  ++s.Ran[s.Depth];
  Check(userData < s.Registrations.size(), "a callback got a user word never registered");
  const Registration& event = s.Registrations[userData];
  Check(id == event.ID, "a callback got another event's ID");
  Check(s.Seen[s.Depth].insert(userData).second, "an event ran twice for one line");
  s.Log += ' ' + std::to_string(id) + ':' + std::to_string(userData);
  for (const CaptureValue* pair = values; pair != nullptr; pair = pair->Next) {
    s.Log += std::string(",") + pair->Name + '=' + pair->Value;
  }

  // The captures: the pattern's names in order; with the literal runs they
  // spell the line.
  const std::string line = s.Line[s.Depth];
  std::string spelled = event.Shape.Runs[0];
  std::size_t count = 0;
  for (const CaptureValue* pair = values; pair != nullptr; pair = pair->Next, ++count) {
    Check(count < event.Shape.Captures.size(), "more captures than the pattern has");
    Check(event.Shape.Captures[count] == pair->Name, "a capture has the wrong name");
    spelled += pair->Value;
    spelled += event.Shape.Runs[count + 1];
  }
  Check(count == event.Shape.Captures.size(), "fewer captures than the pattern has");
  Check(EqualFolded(spelled, line), "the captures and literal runs do not spell the line");

  if (s.Depth >= kMaxDepth || s.Budget <= 0) return;
  --s.Budget;
  // The registration may move when the callback registers: copy what is used.
  const Action then = event.Then;
  const std::string argument = event.Argument;
  switch (then) {
    case Action::Register:
      DoRegister(argument, Action::Nothing, std::string());
      break;
    case Action::Clear:
      DoClear();
      break;
    case Action::Feed:
      Feed(argument.c_str());
      break;
    case Action::Walk:
      CheckedFeed(argument.c_str());
      break;
    default:
      break;
  }
}

// The forest's shape: list links, slots, sibling rules, event links, and that
// every event's path spells its pattern.
void CheckForest(const Vizad& matcher) {
  const std::string problem = ForestProblem(matcher);
  if (!problem.empty()) Fail(problem.c_str());
}

// The input is a script of records separated by NUL bytes (no pattern or
// line can hold one). The first record's first byte is the capture delimiter
// ('#' when the record is empty); each further record is an opcode byte and
// its text:
//   R a pattern   register; a ('0'..'4') is what its callback does, and the
//                 next record is that action's pattern or line
//   F line        FeedLine
//   W line        FeedLine spelled out as two checked walks
//   S s line      walk the tree of slot s (any byte) against the line
//   C             Clear
//   L k v1 v2 ..  feed a line that follows registration k (a byte, taken
//                 modulo the count): its literal runs with the values,
//                 separated by \x01, where its captures stand
// Anything else is fed as a line, opcode included.
class Script {
 public:
  Script(const std::uint8_t* bytes, std::size_t size)
      : text_(reinterpret_cast<const char*>(bytes), size) {}

  bool Next(std::string& record) {
    if (position_ > text_.size()) return false;
    const std::size_t end = std::min(text_.find('\0', position_), text_.size());
    record = text_.substr(position_, end - position_);
    position_ = end + 1;
    return true;
  }

 private:
  std::string text_;
  std::size_t position_ = 0;
};

std::string LineFor(const Registration& event, const std::string& values) {
  std::string line;
  std::size_t from = 0;
  for (std::size_t i = 0; i < event.Shape.Runs.size(); ++i) {
    line += event.Shape.Runs[i];
    if (i < event.Shape.Captures.size() && from <= values.size()) {
      const std::size_t end = std::min(values.find('\x01', from), values.size());
      line += values.substr(from, end - from);
      from = end + 1;
    }
  }
  return line;
}

// Plays the script with the event index used as `policy` says; returns the
// log of the callbacks.
std::string Play(const std::uint8_t* bytes, std::size_t size, const vizad::IndexPolicy& policy) {
  Script script(bytes, size);
  std::string record;
  Session session;
  if (script.Next(record) && !record.empty()) session.Delimiter = record[0];
  Vizad matcher(session.Delimiter);
  matcher.SetIndexPolicy(policy);
  session.Matcher = &matcher;
  gSession = &session;

  for (std::size_t step = 0; step < kMaxSteps && script.Next(record); ++step) {
    const char opcode = record.empty() ? 'F' : record[0];
    const std::string rest = record.empty() ? std::string() : record.substr(1);
    switch (opcode) {
      case 'R': {
        const int action = rest.empty() ? 0 : (static_cast<unsigned char>(rest[0]) - '0');
        const auto then = (action >= 0 && action < static_cast<int>(Action::kCount))
                              ? static_cast<Action>(action)
                              : Action::Nothing;
        std::string argument;
        script.Next(argument);
        DoRegister(rest.empty() ? rest : rest.substr(1), then, std::move(argument));
        break;
      }
      case 'F':
        Feed(rest.c_str());
        break;
      case 'W':
        CheckedFeed(rest.c_str());
        break;
      case 'S': {
        const auto slot = rest.empty() ? 0u : static_cast<unsigned char>(rest[0]);
        CheckedWalk(matcher.RootSlots()[slot], rest.empty() ? "" : rest.c_str() + 1);
        break;
      }
      case 'C':
        DoClear();
        break;
      case 'L':
        if (!session.Registrations.empty() && !rest.empty()) {
          const Registration& event = session.Registrations[static_cast<unsigned char>(rest[0]) %
                                                            session.Registrations.size()];
          Feed(LineFor(event, rest.substr(1)).c_str());
        }
        break;
      default:
        Feed(record.c_str());
        break;
    }
    Check(session.Depth == 0, "a walk depth left behind");
    if (session.Changed) CheckForest(matcher);  // only registration and Clear change it
    session.Changed = false;
  }
  DoClear();
  gSession = nullptr;
  return session.Log;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string plain = Play(bytes, size, vizad::IndexPolicy::PlainWalkOnly());
  const std::string indexed = Play(bytes, size, vizad::IndexPolicy::IndexAlways());
  Check(indexed == plain, "FeedLine through the index ran other callbacks than the plain walk");
  // By cost: the trial's counted walks, the index when it wins, the plain
  // walk (behind the entry prefilter) when it does.
  const std::string byCost = Play(bytes, size, vizad::IndexPolicy::ByCost());
  Check(byCost == plain, "FeedLine by cost ran other callbacks than the plain walk");
  const std::string filtered =
      Play(bytes, size, vizad::IndexPolicy{vizad::IndexPolicy::Use::Never, 0, true});
  Check(filtered == plain,
        "FeedLine behind the entry prefilter ran other callbacks than the plain walk");
  return 0;
}
