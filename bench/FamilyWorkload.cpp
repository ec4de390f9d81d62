// The families workload's templates, member lists and generators.
#include "bench/FamilyWorkload.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Member kinds: what a family's triggers differ in.
enum class Member { Item, Number, Name, Faction, Skill };

// One family. In Trigger, {V} is the member; in Line, {V} the member, {N} a
// player's name, {C} a creature, {D} a number.
struct Family {
  const char* Short;    // name for messages
  Member Kind;          // what its triggers differ in
  const char* Trigger;  // the trigger pattern
  const char* Line;     // a chat line of the template
};

// The position of a row is the family index that FamilyName takes and FamilyTrigger stores.
// FamilyTriggers deals its triggers out in this order, so moving or adding a row changes which
// triggers a given count and seed produce.
const Family kFamilies[] = {
    // End-anchored: hundreds share the tail "'s corpse.".
    {"looted", Member::Item, "#*#looted {V} from #who#'s corpse.",
     "{N} looted {V} from {C}'s corpse."},
    // End-anchored: the tail " has been added to your loot window." shared.
    {"loot-window", Member::Item, "#*#{V} has been added to your loot window.",
     "--{V} has been added to your loot window."},
    // Start-anchored: the head "You receive " shared, the number differs.
    {"receive", Member::Number, "You receive {V} platinum from #who#.",
     "You receive {V} platinum from {N}."},
    // Start-anchored: the head "Your faction standing with " shared.
    {"faction", Member::Faction, "Your faction standing with {V} got #how#.",
     "Your faction standing with {V} got {H}."},
    // Floating: a skill and a number inside the literal.
    {"better-at", Member::Skill, "#*#You have become better at {V}#*#",
     "You have become better at {V}"},
    // End-anchored with a name near the end: the tail "'" shared.
    {"hail", Member::Name, "#who# tells you, 'Hail, {V}'", "{N} tells you, 'Hail, {V}'"},
};

const char* const kAdjectives[] = {
    "Rusty",    "Fine",   "Cracked", "Ornate", "Ancient", "Gleaming", "Tattered", "Jagged",
    "Polished", "Cursed", "Blessed", "Frozen", "Burning", "Silent",   "Runed",    "Heavy",
    "Light",    "Bone",   "Iron",    "Silver", "Golden",  "Jade",     "Obsidian", "Crystal"};
const char* const kNouns[] = {"Dagger", "Sword", "Cap",  "Ring",   "Cloak", "Boots",  "Gauntlets",
                              "Shield", "Staff", "Wand", "Amulet", "Belt",  "Bracer", "Mask",
                              "Robe",   "Spear", "Axe",  "Mace",   "Bow",   "Tome",   "Gem",
                              "Pelt",   "Fang",  "Tusk", "Silk",   "Chips"};
const char* const kFirst[] = {"Or",  "Bel",  "Kor", "Tha", "Vel",  "Mar", "Syl", "El",
                              "Dra", "Quin", "Ys",  "Tam", "Bram", "Fen", "Gar", "Hal",
                              "Ist", "Jor",  "Lio", "Nes", "Pel",  "Rha", "Ul",  "Zan"};
const char* const kSecond[] = {"laith", "dric", "gan",  "rin",  "wyn", "ion", "vara", "den",
                               "ble",   "lan",  "olde", "sin",  "mir", "oth", "usk",  "eth",
                               "andra", "ius",  "ova",  "hild", "ric", "ael", "ondo", "ith"};
const char* const kGroups[] = {"Guards of",  "Merchants of", "Priests of",  "Knights of",
                               "Keepers of", "Wardens of",   "Clan of",     "Circle of",
                               "Sages of",   "Hunters of",   "Order of",    "Legion of",
                               "Shield of",  "Brood of",     "Council of",  "Tribe of",
                               "Sisters of", "Brothers of",  "Children of", "Watch of"};
// Each place starts with a space because Members joins groups and places with nothing between
// them: "Guards of" and " Varnhold" give "Guards of Varnhold".
const char* const kPlaces[] = {
    " Varnhold",   " Oskaveld",   " Duskmire",    " Tallowmere", " Ironcairn", " Sablecrest",
    " Wyrmgate",   " Hollowfen",  " Cinderreach", " Frostmere",  " Highmoor",  " Ashford",
    " Marrowdeep", " Brackwater", " the North",   " the Deep",   " the Vale",  " the Marsh",
    " the Ashes",  " the Tides",  " the Storm",   " the Dawn",   " the Moon",  " the Stone",
    " the Flame",  " the Wolf",   " the Bear",    " the Raven",  " the Oak",   " the Thorn"};
const char* const kSkills[] = {"Tailoring",  "Baking",   "Brewing",  "Fletching", "Jewelcraft",
                               "Pottery",    "Smithing", "Fishing",  "Tinkering", "Alchemy",
                               "Research",   "Begging",  "Tracking", "Foraging",  "Swimming",
                               "Dodge",      "Parry",    "Riposte",  "Block",     "Kick",
                               "Bash",       "Backstab", "Taunt",    "Meditate",  "First Aid",
                               "Navigation", "Hide",     "Sneak",    "Climbing",  "Lockpicking"};
const char* const kCreatures[] = {
    "a marsh toad", "a bog lurker", "a dune crawler", "an ash wasp",     "a rabid wolf",
    "a cave bat",   "a plague rat", "a sand golem",   "a hollow knight", "an elder wisp"};
const char* const kStandings[] = {"better", "worse", "much better", "much worse"};
// These formats hold no {V}, so the member list that FamilyLog picks along with them goes unused.
const char* const kChat[] = {"{N} hits {C} for {D} points of damage.",
                             "{C} hits YOU for {D} points of damage.",
                             "{N} says, 'need a heal plz'",
                             "You have entered the Amber Steppe.",
                             "{N} begins casting Ward of Ash.",
                             "Your Shield of Thorns spell has worn off.",
                             "{N} tells the group, 'inc {C}'",
                             "You have slain {C}!",
                             "{C} tries to hit YOU, but misses!",
                             "{N} has joined the group."};

// Builds every pair of a first and a second part, A * B texts in all (24 adjectives and 26 nouns
// make 624 items), then shuffles them. The array references let the compiler deduce both sizes, so
// a table can grow without a count to update.
template <std::size_t A, std::size_t B>
std::vector<std::string> Combine(const char* const (&first)[A], const char* const (&second)[B],
                                 const char* between, std::uint64_t seed) {
  std::vector<std::string> all;
  for (const char* a : first) {
    for (const char* b : second) all.push_back(std::string(a) + between + b);
  }
  Random rng(seed);  // a fixed order, so that the Zipf ranks mix the parts
  // Swaps the last open place with one drawn from the places 0 .. i-1, then shrinks the open
  // range. Without the shuffle the lowest ranks, which the log favours, would all share the first
  // adjective.
  for (std::size_t i = all.size(); i > 1; --i) std::swap(all[i - 1], all[rng.Below(i)]);
  return all;
}

// Each list is built once, on first use, and lives until the program ends, so callers may hold the
// reference. A text's position is also its Zipf rank in the log, and the fixed seeds keep that
// ranking the same whatever seed the caller's workload uses.
const std::vector<std::string>& Members(Member kind) {
  static const std::vector<std::string> items = Combine(kAdjectives, kNouns, " ", 11);
  static const std::vector<std::string> names = Combine(kFirst, kSecond, "", 12);
  static const std::vector<std::string> factions = Combine(kGroups, kPlaces, "", 13);
  static const std::vector<std::string> skills = [] {
    std::vector<std::string> all;
    for (const char* skill : kSkills) {
      // Levels run from 5 to 200 in steps of five, so 30 skills give 1,200 texts such as
      // "Tailoring! (5)".
      for (int level = 1; level <= 40; ++level)
        all.push_back(std::string(skill) + "! (" + std::to_string(level * 5) + ")");
    }
    Random rng(14);
    for (std::size_t i = all.size(); i > 1; --i) std::swap(all[i - 1], all[rng.Below(i)]);
    return all;
  }();
  static const std::vector<std::string> numbers = [] {
    std::vector<std::string> all;
    for (int n = 1; n <= 1200; ++n) all.push_back(std::to_string(n));
    Random rng(15);
    for (std::size_t i = all.size(); i > 1; --i) std::swap(all[i - 1], all[rng.Below(i)]);
    return all;
  }();
  switch (kind) {
    case Member::Item:
      return items;
    case Member::Name:
      return names;
    case Member::Faction:
      return factions;
    case Member::Skill:
      return skills;
    // Number leaves the switch for the return below it, so the function ends in a return whatever
    // the value of `kind`.
    case Member::Number:
      break;
  }
  return numbers;
}

// Draws ranks 0 .. n-1 with weight close to 1 / (rank + 1): (n + 1)^u - 1
// for u uniform in [0, 1).
std::size_t ZipfRank(Random& rng, std::size_t n) {
  // The shift leaves 53 random bits, as many as a double holds exactly, and the divisor is 2 to
  // the 53rd, so u can never round up to 1.
  const double u = static_cast<double>(rng.Next() >> 11) / 9007199254740992.0;
  // With n = 1200, u = 0.5 gives the square root of 1201, about 34.66, less 1, so rank 33: half of
  // all draws fall on roughly the first 34 members. Rank 0 alone gets about a tenth of them.
  const auto rank = static_cast<std::size_t>(std::pow(static_cast<double>(n) + 1.0, u) - 1.0);
  // Rounding in pow could bring the result up to n for u just below 1; the cap keeps it a valid
  // index. The list must not be empty, as n - 1 would wrap around.
  return std::min(rank, n - 1);
}

// Replaces each {X}, one character between braces, with what `fill` returns for that character,
// and copies the rest. Filled-in text is not scanned again, and marks such as #who# pass through
// untouched for the matcher.
template <typename Fill>
std::string Expand(const char* format, Fill&& fill) {
  std::string text;
  for (const char* p = format; *p != '\0'; ++p) {
    // Testing p[1] for the terminator first keeps p[2] inside the string when a brace is the last
    // character.
    if (*p == '{' && p[1] != '\0' && p[2] == '}') {
      text += fill(p[1]);
      // Skips the letter and the closing brace less one step, which the loop's own increment makes
      // up.
      p += 2;
    } else {
      text += *p;
    }
  }
  return text;
}

}  // namespace

std::size_t FamilyCount() { return std::size(kFamilies); }

// `index` is not checked and must be below FamilyCount().
const char* FamilyName(std::size_t index) { return kFamilies[index].Short; }

std::vector<FamilyTrigger> FamilyTriggers(std::size_t count, std::uint64_t seed) {
  // Each family takes distinct members in an order of its own drawn from
  // `seed`: family f's k-th trigger names the k-th member of its order.
  Random rng(seed);
  const std::size_t families = std::size(kFamilies);
  std::vector<std::vector<std::size_t>> orders(families);
  // Looted and loot-window draw on the same item list, but each gets its own shuffle, so their
  // k-th triggers usually name different items.
  for (std::size_t f = 0; f < families; ++f) {
    const std::size_t members = Members(kFamilies[f].Kind).size();
    for (std::size_t i = 0; i < members; ++i) orders[f].push_back(i);
    for (std::size_t i = members; i > 1; --i) std::swap(orders[f][i - 1], orders[f][rng.Below(i)]);
  }
  std::vector<FamilyTrigger> triggers;
  // Deals one trigger to each family in turn. With six families, k = 7 gives family 1 and the
  // second entry of its order, so the family counts never differ by more than one.
  for (std::size_t k = 0; triggers.size() < count; ++k) {
    const std::size_t index = k % families;
    const Family& family = kFamilies[index];
    const std::vector<std::string>& members = Members(family.Kind);
    // Stops short of `count` once a family has used up its members, since going on would repeat a
    // trigger. The 576 names run out first, at k = 3461, which makes 3,461 triggers the most these
    // tables can give.
    if (k / families >= members.size()) break;
    const std::string& member = members[orders[index][k / families]];
    triggers.push_back(
        FamilyTrigger{Expand(family.Trigger, [&member](char) { return member; }), index});
  }
  return triggers;
}

Corpus FamilyLog(std::size_t lines, std::uint64_t seed) {
  Random rng(seed);
  Corpus corpus;
  for (std::size_t i = 0; i < lines; ++i) {
    const bool family = rng.Below(10) < 6;
    // The family is drawn even when the line turns out to be other chat. Adding, dropping or
    // reordering any draw here changes all later lines made from the same seed.
    const Family& chosen = kFamilies[rng.Below(std::size(kFamilies))];
    const char* format = family ? chosen.Line : kChat[rng.Below(std::size(kChat))];
    const std::vector<std::string>& members = Members(chosen.Kind);
    corpus.Add(Expand(format, [&](char letter) -> std::string {
      switch (letter) {
        case 'V':
          // Low ranks come up most, so a few members fill much of the log, whereas FamilyTriggers
          // picks members without regard to rank. Many triggers therefore name members that the
          // log seldom mentions.
          return members[ZipfRank(rng, members.size())];
        case 'N':
          return Members(Member::Name)[ZipfRank(rng, Members(Member::Name).size())];
        case 'C':
          return kCreatures[rng.Below(std::size(kCreatures))];
        case 'H':
          return kStandings[rng.Below(std::size(kStandings))];
        // Covers {D}, a number from 1 to 400, and also any letter without a case of its own, so a
        // mistyped placeholder shows up as a number.
        default:
          return std::to_string(1 + rng.Below(400));
      }
    }));
  }
  return corpus;
}
