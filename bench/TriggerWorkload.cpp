// The trigger workload's generator: entity lists made from syllables, message
// templates with their category weights, and the triggers cut from them.
#include "bench/TriggerWorkload.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// Entity kinds a template can name.
enum class Kind { Name, Creature, Spell, Zone, None };

// One message template. Placeholders: {N} name, {C} creature, {S} spell,
// {Z} zone, {D} number, {M} spoken message.
struct Template {
  const char* Short;    // short name for messages
  unsigned Weight;      // share of the log, in tenths of a percent
  const char* Line;     // the chat line
  Kind Entity;          // the entity a specific trigger names
  const char* Trigger;  // the trigger, with the entity's placeholder filled in
};

// Weights add up to 1000: combat 400, tells and says 250, spells 150,
// system 200.
const Template kTemplates[] = {
    {"hits-you", 130, "{C} hits YOU for {D} points of damage.", Kind::Creature,
     "#*#{C} hits YOU for #dmg# points of damage.#*#"},
    {"you-hit", 90, "You hit {C} for {D} points of damage.", Kind::Creature,
     "#*#You hit {C} for #dmg# points#*#"},
    {"player-hits", 70, "{N} hits {C} for {D} points of damage.", Kind::Name, "#*#{N} hits #rest#"},
    {"misses", 60, "{C} tries to hit YOU, but misses!", Kind::Creature,
     "#*#{C} tries to hit YOU#*#"},
    {"slain", 30, "You have slain {C}!", Kind::Creature, "#*#You have slain {C}!#*#"},
    {"slain-by", 20, "{C} has been slain by {N}!", Kind::Name, "#*#has been slain by {N}!#*#"},
    {"tell", 80, "{N} tells you, '{M}'", Kind::Name, "#*#{N} tells you, '#msg#'#*#"},
    {"say", 70, "{N} says, '{M}'", Kind::Name, "#*#{N} says, '#msg#'#*#"},
    {"group", 50, "{N} tells the group, '{M}'", Kind::Name, "#*#{N} tells the group, '#msg#'#*#"},
    {"shout", 30, "{N} shouts, '{M}'", Kind::Name, "#*#{N} shouts, '#msg#'#*#"},
    {"told", 20, "You told {N}, '{M}'", Kind::Name, "#*#You told {N}, '#msg#'#*#"},
    {"worn-off", 50, "Your {S} spell has worn off.", Kind::Spell,
     "#*#Your {S} spell has worn off.#*#"},
    {"casting", 50, "You begin casting {S}.", Kind::Spell, "#*#You begin casting {S}.#*#"},
    {"other-casts", 30, "{N} begins casting {S}.", Kind::Spell, "#*#begins casting {S}.#*#"},
    {"fizzles", 20, "Your {S} spell fizzles!", Kind::Spell, "#*#Your {S} spell fizzles#*#"},
    {"entered", 60, "You have entered {Z}.", Kind::Zone, "#*#You have entered {Z}.#*#"},
    {"online", 40, "Your friend {N} has come online.", Kind::Name,
     "#*#Your friend {N} has come online.#*#"},
    {"joined", 40, "{N} has joined the group.", Kind::Name, "#*#{N} has joined the group.#*#"},
    {"camp", 30, "It will take about {D} more seconds to prepare your camp.", Kind::None,
     "It will take about #n#."},
    {"affected", 30, "You are no longer affected by {S}.", Kind::None,
     "You are no longer affected by #spell#."},
};

// Triggers that take any entity; every N has them.
const Trigger kAnyEntity[] = {
    {"#*#You have slain #mob#!#*#", 4},
    {"You have entered #zone#.", 15},
};

// The Zipf rank of the entity of each template's first trigger: frequent
// enough to fire, not so frequent that most lines fire.
constexpr std::size_t kFirstTriggerRank = 7;

// The 24 beginnings and 20 endings give 480 names. Combine joins the parts with nothing between
// them, so "Bel" and "dric" make "Beldric".
const char* const kNameFirst[] = {"Or",  "Bel",  "Kor", "Tha", "Vel",  "Mar", "Syl", "El",
                                  "Dra", "Quin", "Ys",  "Tam", "Bram", "Fen", "Gar", "Hal",
                                  "Ist", "Jor",  "Lio", "Nes", "Pel",  "Rha", "Ul",  "Zan"};
const char* const kNameSecond[] = {"laith", "dric", "gan",   "rin",  "wyn", "ion", "vara",
                                   "den",   "ble",  "lan",   "olde", "sin", "mir", "oth",
                                   "usk",   "eth",  "andra", "ius",  "ova", "hild"};
// The article belongs to the first part, so templates write {C} without one. With the 20 nouns
// this gives 400 creatures.
const char* const kAdjectives[] = {"a gnoll", "a decaying", "an orc",     "a giant",  "a moss",
                                   "a fire",  "a frost",    "a goblin",   "a large",  "an elder",
                                   "a rabid", "a young",    "a skeletal", "a shadow", "a cave",
                                   "a swamp", "a plague",   "a sand",     "an ashen", "a storm"};
const char* const kNouns[] = {" pup",     " skeleton", " pawn",    " rat",    " snake",
                              " beetle",  " wolf",     " spider",  " bat",    " centurion",
                              " widow",   " drake",    " warrior", " shaman", " golem",
                              " crawler", " hag",      " wisp",    " boar",   " sentry"};
// The second parts of spells, zones and creatures carry their own leading blank, because Combine
// adds none. 16 by 16 parts make 256 spells.
const char* const kSpellFirst[] = {"Shield of", "Ward of",  "Aura of",   "Blessing of",
                                   "Curse of",  "Touch of", "Spirit of", "Breath of",
                                   "Gift of",   "Call of",  "Mark of",   "Blade of",
                                   "Veil of",   "Song of",  "Grasp of",  "Circle of"};
const char* const kSpellSecond[] = {
    " Thorns",  " Flame", " Frost", " the Wolf", " Stone", " Night",    " Dawn",  " Storms",
    " Shadows", " Vigor", " Ruin",  " Light",    " Ash",   " the Bear", " Tides", " Embers"};
// 8 by 6 parts make only 48 zones, so a zone of a given rank turns up more often than a name of
// that rank.
const char* const kZoneFirst[] = {"the Northern", "the Southern", "the Eastern", "the Western",
                                  "the Lower",    "the Upper",    "the Ruined",  "the Sunken"};
const char* const kZoneSecond[] = {" Plains", " Steppe", " Marsh", " Caverns", " Keep", " Forest"};
const char* const kWords[] = {"need",  "a",   "heal", "please", "thanks", "inc",   "camp",  "pull",
                              "on",    "the", "way",  "lol",    "ok",     "sure",  "buff",  "plz",
                              "mana",  "oom", "brb",  "back",   "group",  "loot",  "rot",   "afk",
                              "where", "are", "you",  "gate",   "train",  "zone!", "ready", "go."};

// Builds every pairing of the two lists, then shuffles it. A string's final position matters: it
// is the rank that Zipf draws.
std::vector<std::string> Combine(const char* const* first, std::size_t firstCount,
                                 const char* const* second, std::size_t secondCount,
                                 std::uint64_t seed) {
  std::vector<std::string> all;
  for (std::size_t i = 0; i < firstCount; ++i) {
    for (std::size_t j = 0; j < secondCount; ++j) all.push_back(std::string(first[i]) + second[j]);
  }
  Random rng(seed);  // a fixed order, so that the Zipf ranks mix the parts
  // Shuffles from the end down, swapping each slot with one at or before it. Without this, ranks 0
  // to 19 of the names would all begin with "Or", and those are the ones drawn most.
  for (std::size_t i = all.size(); i > 1; --i) std::swap(all[i - 1], all[rng.Below(i)]);
  return all;
}

// Each list is built on the first call and lives until the program ends, so callers may keep the
// reference. The shuffle seeds 1 to 4 are fixed here and not taken from the caller: a log and a
// trigger set made from different seeds still share the same entities at the same ranks.
const std::vector<std::string>& Entities(Kind kind) {
  static const std::vector<std::string> names =
      Combine(kNameFirst, std::size(kNameFirst), kNameSecond, std::size(kNameSecond), 1);
  static const std::vector<std::string> creatures =
      Combine(kAdjectives, std::size(kAdjectives), kNouns, std::size(kNouns), 2);
  static const std::vector<std::string> spells =
      Combine(kSpellFirst, std::size(kSpellFirst), kSpellSecond, std::size(kSpellSecond), 3);
  static const std::vector<std::string> zones =
      Combine(kZoneFirst, std::size(kZoneFirst), kZoneSecond, std::size(kZoneSecond), 4);
  static const std::vector<std::string> none;
  switch (kind) {
    case Kind::Name:
      return names;
    case Kind::Creature:
      return creatures;
    case Kind::Spell:
      return spells;
    case Kind::Zone:
      return zones;
    case Kind::None:
      break;
  }
  return none;
}

// Draws ranks 0 .. n-1 with weight 1 / (rank + 1).
class Zipf {
 public:
  // Stores running sums of the weights; for n = 3 they are 1, 1.5 and about 1.83. n must be at
  // least 1, because Draw reads the last sum.
  explicit Zipf(std::size_t n) {
    double total = 0;
    for (std::size_t i = 0; i < n; ++i)
      cumulative_.push_back(total += 1.0 / static_cast<double>(i + 1));
  }
  std::size_t Draw(Random& rng) const {
    // The divisor is 2^53: the bits kept by the shift become a fraction, which is then scaled to
    // the total weight.
    const double u =
        static_cast<double>(rng.Next() >> 11) / 9007199254740992.0 * cumulative_.back();
    // The first sum above u gives the rank. With the sums 1, 1.5 and 1.83, u = 0.4 gives rank 0
    // and u = 1.2 gives rank 1.
    return static_cast<std::size_t>(std::upper_bound(cumulative_.begin(), cumulative_.end(), u) -
                                    cumulative_.begin());
  }

 private:
  std::vector<double> cumulative_;
};

// Each sampler is sized from its entity list, so a drawn rank is a valid index into Entities of
// the same kind. KindOf does not return None, so for its results the default case means Zone.
const Zipf& ZipfOf(Kind kind) {
  static const Zipf names(Entities(Kind::Name).size());
  static const Zipf creatures(Entities(Kind::Creature).size());
  static const Zipf spells(Entities(Kind::Spell).size());
  static const Zipf zones(Entities(Kind::Zone).size());
  switch (kind) {
    case Kind::Name:
      return names;
    case Kind::Creature:
      return creatures;
    case Kind::Spell:
      return spells;
    default:
      return zones;
  }
}

// `format` with every placeholder filled in by `fill(kind)`.
template <typename Fill>
std::string Expand(const char* format, Fill&& fill) {
  std::string text;
  for (const char* p = format; *p != '\0'; ++p) {
    // A placeholder is exactly a brace, one character and a closing brace; any other brace is
    // copied as text. Testing p[1] for the end first keeps p[2] from being read past the
    // terminator.
    if (*p != '{' || p[1] == '\0' || p[2] != '}') {
      text += *p;
      continue;
    }
    text += fill(p[1]);
    // Skips two characters, and the loop's own step skips the third. The filled-in text is not
    // scanned again for placeholders.
    p += 2;
  }
  return text;
}

// Any letter other than N, C or S counts as a zone, so D and M must be handled before this is
// called.
Kind KindOf(char letter) {
  switch (letter) {
    case 'N':
      return Kind::Name;
    case 'C':
      return Kind::Creature;
    case 'S':
      return Kind::Spell;
    default:
      return Kind::Zone;
  }
}

std::string Spoken(Random& rng) {
  std::string text;
  // Gives 2 to 8 words; the same word may come up more than once.
  const std::size_t words = 2 + rng.Below(7);
  for (std::size_t i = 0; i < words; ++i) {
    if (i > 0) text += ' ';
    text += kWords[rng.Below(std::size(kWords))];
  }
  return text;
}

// A sentence's capital: the log writes "A gnoll pup hits YOU".
std::string Capitalised(std::string text) {
  // In the range a to z, flipping this bit turns lower case into upper: 'a' is 0x61 and becomes
  // 0x41. The range test leaves names, already capitalised, as they are.
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] ^= 0x20;
  return text;
}

}  // namespace

std::size_t TriggerTemplateCount() { return std::size(kTemplates); }

// `index` is not checked and must be below TriggerTemplateCount(). It is a position in kTemplates,
// and kAnyEntity holds such positions as plain numbers (4 and 15), so reordering the table means
// updating them.
const char* TriggerTemplateName(std::size_t index) { return kTemplates[index].Short; }

// One generator serves the template choice and every placeholder in turn, so adding or removing a
// single draw changes all the text that follows for a given seed.
Corpus TriggerCorpus(std::size_t lines, std::uint64_t seed) {
  Random rng(seed);
  std::vector<unsigned> cumulative;
  unsigned total = 0;
  for (const Template& t : kTemplates) cumulative.push_back(total += t.Weight);
  Corpus corpus;
  for (std::size_t i = 0; i < lines; ++i) {
    // With cumulative weights 130, 220, 290 and so on, a pick of 129 selects template 0 and a pick
    // of 130 selects template 1.
    const unsigned pick = static_cast<unsigned>(rng.Below(total));
    const std::size_t index = static_cast<std::size_t>(
        std::upper_bound(cumulative.begin(), cumulative.end(), pick) - cumulative.begin());
    const std::string line = Expand(kTemplates[index].Line, [&rng](char letter) -> std::string {
      // One number in four is drawn from 1 to 2000, the others from 1 to 60, so small values
      // dominate.
      if (letter == 'D') return std::to_string(1 + rng.Below(rng.Below(4) == 0 ? 2000 : 60));
      if (letter == 'M') return Spoken(rng);
      const Kind kind = KindOf(letter);
      return Entities(kind)[ZipfOf(kind).Draw(rng)];
    });
    // Capitalising comes after expansion, so only the line's first letter changes. Trigger
    // patterns keep the entity's lower-case article, so a line opening with {C} differs from its
    // pattern in that letter's case.
    corpus.Add(Capitalised(line));
  }
  return corpus;
}

// The seed affects only the shuffled tail: the first 22 triggers, 20 from the templates and 2 from
// kAnyEntity, are the same for every seed. For one seed, a smaller count yields a prefix of a
// larger one.
std::vector<Trigger> Triggers(std::size_t count, std::uint64_t seed) {
  std::vector<Trigger> all;     // every specific trigger: template by entity
  std::vector<Trigger> chosen;  // the result, in registration order
  std::set<std::string> taken;
  auto take = [&](const Trigger& trigger) {
    // Drops a pattern already chosen and everything once `count` is reached.
    if (chosen.size() < count && taken.insert(trigger.Pattern).second) chosen.push_back(trigger);
  };
  auto specific = [](std::size_t index, const std::string& entity) {
    const Template& t = kTemplates[index];
    // The same entity fills any placeholder whatever its letter, so a trigger text may name only
    // its template's Entity kind. That is why the "other-casts" trigger leaves out the caster.
    return Trigger{Expand(t.Trigger, [&entity](char) { return entity; }), index};
  };
  for (std::size_t index = 0; index < std::size(kTemplates); ++index) {
    const Template& t = kTemplates[index];
    if (t.Entity == Kind::None) {
      take(Trigger{t.Trigger, index});
      continue;
    }
    take(specific(index, Entities(t.Entity)[kFirstTriggerRank]));
    // This list includes the entity just taken, and `taken` rejects the repeat later.
    for (const std::string& entity : Entities(t.Entity)) all.push_back(specific(index, entity));
  }
  for (const Trigger& trigger : kAnyEntity) take(trigger);
  Random rng(seed);
  for (std::size_t i = all.size(); i > 1; --i) std::swap(all[i - 1], all[rng.Below(i)]);
  // `all` holds 6992 triggers; with the two templates without an entity and the two in kAnyEntity,
  // at most 6996 can be returned. A larger `count` gives a shorter result, not an error.
  for (const Trigger& trigger : all) take(trigger);
  return chosen;
}
