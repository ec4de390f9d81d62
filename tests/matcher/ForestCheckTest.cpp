// The forest check itself: a sound forest passes, and each broken rule is
// named. Every row breaks one field of a small forest and mends it again
// before the matcher releases the forest.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "matcher/Vizad.h"
#include "tests/matcher/MatcherTestSupport.h"
#include "tests/support/ForestCheck.h"

namespace vizad {
namespace {

using matcher_test::Ignore;

// Two literal children below "ab" and two sibling capture roots in slot 0.
void RegisterSmallForest(Vizad& matcher) {
  for (const char* pattern : {"abc", "abd", "#x#q", "#y#q"})
    matcher.RegisterEvent(pattern, Ignore, 0);
}

// Breaks one rule of the small forest; the returned function mends it.
using Breaker = std::function<std::function<void()>(Vizad&)>;

// Sets `field` to `wrong` and gives back the mending of it.
template <typename Field>
std::function<void()> Set(Field& field, Field wrong) {
  const Field right = field;
  field = wrong;
  return [&field, right] { field = right; };
}

PatternNode* Ab(Vizad& matcher) { return matcher.RootSlots()['A']; }
PatternNode* SecondChildOfAb(Vizad& matcher) { return Ab(matcher)->FirstChild->NextSibling; }

struct BrokenRule {
  const char* name;     // the rule broken
  Breaker breakIt;      // how
  const char* problem;  // what ForestProblem says
};

const BrokenRule kBrokenRules[] = {
    {"PrevSibling",
     [](Vizad& m) { return Set<PatternNode*>(SecondChildOfAb(m)->PrevSibling, nullptr); },
     "a broken PrevSibling link"},
    {"Parent", [](Vizad& m) { return Set<PatternNode*>(Ab(m)->FirstChild->Parent, nullptr); },
     "a broken Parent link"},
    {"LiteralLength", [](Vizad& m) { return Set<std::uint32_t>(Ab(m)->Length, 3); },
     "a literal's Length is wrong"},
    {"SiblingFirstLetters",
     [](Vizad& m) { return Set(Ab(m)->FirstChild->Text[0], SecondChildOfAb(m)->Text[0]); },
     "two siblings share a first letter"},
    {"SiblingCaptureNames",
     [](Vizad& m) {
       PatternNode* first = m.RootSlots()[0];
       return Set(first->Text[0], first->NextSibling->Text[0]);
     },
     "two sibling captures share a name"},
    {"EventLinkPrev",
     [](Vizad& m) {
       EventLink* link = Ab(m)->FirstChild->Events;
       return Set<EventLink*>(link->Prev, link);
     },
     "a broken event link"},
    {"EventNode",
     [](Vizad& m) { return Set<PatternNode*>(Ab(m)->FirstChild->Events->Event->Node, Ab(m)); },
     "an event off its node"},
    {"LastID", [](Vizad& m) { return Set<std::uint32_t>(VizadInternals::LastID(m), 5); },
     "the IDs 1..LastID are not all recorded"},
    {"PathSpellsThePattern", [](Vizad& m) { return Set(m.EventRecords().at(1)->Pattern[0], 'z'); },
     "an event's path spells other text"},
    {"PathNamesTheCaptures", [](Vizad& m) { return Set(m.EventRecords().at(3)->Pattern[1], 'w'); },
     "an event's path names other captures"},
};

TEST(ForestCheck, NamesEachBrokenRuleAndPassesOnceItIsMended) {
  Vizad matcher('#');
  RegisterSmallForest(matcher);
  ASSERT_EQ(ForestProblem(matcher), "");
  for (const BrokenRule& rule : kBrokenRules) {
    const std::function<void()> mend = rule.breakIt(matcher);
    EXPECT_EQ(ForestProblem(matcher), rule.problem) << rule.name;
    mend();
    EXPECT_EQ(ForestProblem(matcher), "") << rule.name;
  }
}

}  // namespace
}  // namespace vizad
