// The chat intake: the gate of host state, the bounded copy and the lines
// that are dropped rather than fed.
#include <string>
#include <vector>

#include "tests/plugin/PluginFixture.h"
#include "tests/support/CaseName.h"

namespace {

using Lines = std::vector<std::string>;

// The host's character state as a gate case sets it.
enum class Character {
  NoPointer,  // ppCharData itself null
  NoRecord,   // ppCharData points to a null record pointer
  WordZero,   // a record whose word at 0x2DD0 is 0
  WordSet,    // a record whose word at 0x2DD0 is set
};

struct GateCase {
  const char* name;     // the host state
  int inZone;           // gbInZone
  Character character;  // what ppCharData leads to
  bool fed;             // whether a death-count line is recorded
};

const GateCase kGateCases[] = {
    {"InZoneWithCharacter", 1, Character::WordSet, true},
    {"OutOfZone", 0, Character::WordSet, false},
    {"OutOfZoneWithoutCharacter", 0, Character::NoPointer, false},
    {"NoCharacterRecord", 1, Character::NoRecord, false},
    {"NoCharacterDataPointer", 1, Character::NoPointer, false},
    {"GateWordZero", 1, Character::WordZero, false},
};

class GateTest : public PluginTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(GateTest, FeedsOnlyWhileInZoneWithAReadyCharacter) {
  const GateCase& c = GetParam();
  HostSetInZone(c.inZone);
  switch (c.character) {
    case Character::NoPointer:
      ppCharData = nullptr;
      break;
    case Character::NoRecord:
      HostSetCharacter(0);
      break;
    case Character::WordZero:
      HostSetCharacter(1);
      break;
    case Character::WordSet:
      HostSetCharacter(2);
      break;
  }
  const Lines echo = Hear("This makes 6 Death");  // checks the result 0 as well
  if (c.fed) {
    EXPECT_EQ(echo, Lines{"Ombrith Death:6"});
    EXPECT_EQ(Setting("DeathCount"), "6");
  } else {
    EXPECT_EQ(echo, Lines{});
    EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
  }
}

INSTANTIATE_TEST_SUITE_P(HostStates, GateTest, ::testing::ValuesIn(kGateCases), CaseName());

// A line of exactly `length` characters: `start`, padding, then `end`.
std::string LineOfLength(std::size_t length, const std::string& start, const std::string& end) {
  return start + std::string(length - start.size() - end.size(), 'x') + end;
}

TEST_F(PluginTest, LineOf2047CharactersIsFedWhole) {
  // The full stop that ends the pattern is the line's 2047th character.
  const std::string line = LineOfLength(2047, "Time of Death is ", ".");
  const std::string value = line.substr(17, 2047 - 18);
  EXPECT_EQ(Hear(line.c_str()), Lines{"Ombrith ToD: " + value});
  EXPECT_EQ(Setting("TimeOfDeath"), value);
}

TEST_F(PluginTest, LineOf2048CharactersIsDroppedNotCut) {
  // Cut to 2047 characters this line would still match and record a count.
  const std::string line = LineOfLength(2048, "This makes 5 Death", "");
  EXPECT_EQ(Hear(line.c_str()), Lines{});
  const std::string longer = LineOfLength(5000, "This makes 5 Death", "");
  EXPECT_EQ(Hear(longer.c_str()), Lines{});
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
  // One character less and it is fed.
  EXPECT_EQ(Hear(LineOfLength(2047, "This makes 5 Death", "").c_str()), Lines{"Ombrith Death:5"});
}

TEST_F(PluginTest, EmptyAndMissingLinesAreDropped) {
  EXPECT_EQ(Hear(""), Lines{});
  EXPECT_EQ(Hear(nullptr), Lines{});
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
}

TEST_F(PluginTest, IntakeShowsAndTracesNothingOfItsOwn) {
  HostSetInZone(0);
  Hear("This makes 6 Death");
  HostSetInZone(1);
  Hear("You say, 'hello'");
  EXPECT_EQ(chat_, Lines{});
  EXPECT_EQ(trace_, Lines{});
}

TEST_F(PluginTest, IntakeReadsOnlyTheLine) {
  // Whatever the host passes after the line makes no difference.
  EXPECT_EQ(OnIncomingChat("This makes 3 Death", 0xFFFFFFFFu), 0u);
  EXPECT_EQ(OnIncomingChat("Time of Death is 1:00.", 15), 0u);
  EXPECT_EQ(chat_, (Lines{"Ombrith Death:3", "Ombrith ToD: 1:00"}));
}

}  // namespace
