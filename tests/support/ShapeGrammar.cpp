// The shape grammar's word lists, productions and line maker.
#include "tests/support/ShapeGrammar.h"

#include <cmath>
#include <iterator>
#include <set>

#include "tests/support/PatternShape.h"
#include "tests/support/SplitMix64.h"

namespace {

// The project's generator with the draws the grammar makes.
class Draw {
 public:
  explicit Draw(std::uint64_t seed) : rng_(seed) {}
  std::size_t Below(std::size_t n) { return rng_.Below(n); }
  bool OneIn(std::size_t n) { return Below(n) == 0; }
  template <std::size_t N>
  const char* Pick(const char* const (&list)[N]) {
    return list[Below(N)];
  }

 private:
  SplitMix64 rng_;  // the whole state
};

const char* const kWords[] = {
    "you",     "the",        "hits",   "slashes", "crushes", "points",  "of",      "damage",
    "gold",    "silver",     "copper", "corpse",  "looted",  "from",    "begins",  "casting",
    "spell",   "worn",       "off",    "tells",   "group",   "guild",   "says",    "shouts",
    "auction", "merchant",   "buys",   "sells",   "zone",    "entered", "faction", "better",
    "worse",   "experience", "gain",   "level",   "skill",   "become",  "stunned", "resisted",
    "fizzles", "invites",    "join",   "raid",    "camp",    "seconds", "minutes", "pet",
    "attack",  "backstab",   "kick",   "bash",    "heal",    "mana",    "potion",  "rune",
    "sword",   "shield",     "ring",   "cloak",   "a",       "an",      "is",      "has",
    "been",    "your",       "to",     "for",     "by",      "with",    "and",     "in",
    "need",    "please",     "thanks", "inc",     "pull",    "train",   "buff",    "ready"};
// Words with bytes above 127; two of them differ only in the case of such a
// byte, which the matcher does not fold.
const char* const kLatin1[] = {"caf\xE9", "CAF\xC9",   "\xC9t\xE9", "Se\xF1or",
                               "\xE6sir", "M\xFCller", "na\xEFve",  "Gr\xFC\xDF"};
const char* const kNames[] = {"Orlaith", "Bramble", "Quinlan", "Ysolde",  "Tamsin", "Korvel",
                              "Thadric", "Velwyn",  "Marion",  "Sylvara", "Elden",  "Dravok"};
const char* const kMobs[] = {"a marsh toad", "a bog lurker", "a dune crawler", "an ash wasp",
                             "a rabid wolf", "a cave bat",   "a plague rat",   "a sand golem"};
const char* const kItems[] = {"Rusty Dagger",     "Cloth Cap",    "Bone Chips", "Spider Silk",
                              "Wolf Pelt",        "Ruby",         "Jade Ring",  "Iron Ration",
                              "Fine Steel Sword", "Mana Crystal", "Gnoll Fang", "Orc Tusk"};
// The short literals: 1 to 3 bytes, punctuation mostly.
const char* const kShort[] = {":",  ": ", " - ", ", ", "!",  "!!", "?", " @ ",
                              "->", "[",  "] ",  "<<", ">>", " *", "=", "%"};
// What a pattern that ends with a literal ends with.
const char* const kEnds[] = {".", "!", "'s corpse.", " points.", " seconds.", " to you."};
// The templates of the families: {V} the member's own number or name.
struct FamilyTemplate {
  ShapeKind Anchor;  // Start, End or Floating: where the shared text stands
  const char* Text;  // pattern text
};
const FamilyTemplate kFamilies[] = {
    {ShapeKind::End, "#*#looted {V} from #who#'s corpse."},
    {ShapeKind::Start, "You receive {V} platinum from #who#."},
    {ShapeKind::Floating, "#*#You gain {V} points of #what#!#*#"},
    {ShapeKind::End, "#who# tells you, 'Hail, {V}'"},
    {ShapeKind::Start, "Your faction standing with {V} got #how#."},
    {ShapeKind::Floating, "#*#bids {V} on #item##*#"},
};

std::string Words(Draw& rng, std::size_t least, std::size_t most) {
  std::string text;
  const std::size_t count = least + rng.Below(most - least + 1);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    if (rng.OneIn(24)) {
      text += rng.Pick(kLatin1);
    } else if (rng.OneIn(10)) {
      text += rng.Pick(kNames);
    } else if (rng.OneIn(12)) {
      text += std::to_string(rng.Below(1000));
    } else {
      text += rng.Pick(kWords);
    }
  }
  return text;
}

// `first`, `text` and `last` one after another. (Each part is drawn in a
// statement of its own: the order in which the operands of one + are
// evaluated is unspecified, and a seed must name the same set everywhere.)
std::string Joined(const char* first, const std::string& text, const char* last) {
  std::string joined = first;
  joined += text;
  joined += last;
  return joined;
}

std::string Capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  return text;
}

// A family member's own part: a number, a name or an item.
std::string Member(Draw& rng) {
  switch (rng.Below(3)) {
    case 0:
      return std::to_string(1 + rng.Below(2000));
    case 1:
      return rng.Pick(kNames);
    default: {
      std::string item = rng.Pick(kItems);
      if (rng.OneIn(2)) item += Joined(" ", std::to_string(rng.Below(50)), "");
      return item;
    }
  }
}

// Assembles a pattern from runs and names: Runs[0] #Names[0]# Runs[1] ...
ShapePattern Assemble(ShapeKind kind, std::vector<std::string> runs,
                      std::vector<std::string> names) {
  ShapePattern pattern{"", std::move(runs), std::move(names), kind};
  for (std::size_t i = 0; i < pattern.Runs.size(); ++i) {
    pattern.Text += pattern.Runs[i];
    if (i < pattern.Names.size()) pattern.Text += "#" + pattern.Names[i] + "#";
  }
  return pattern;
}

// Runs and names read from a pattern text.
ShapePattern Split(ShapeKind kind, const std::string& text) {
  PatternShape shape = ReadPattern(text, '#');
  return ShapePattern{text, std::move(shape.Runs), std::move(shape.Captures), kind};
}

const char* const kCaptureNames[] = {"who", "n", "what", "mob", "item", "how"};

// The chat channels a line names after its speaker, and the commands players
// put in quotes.
const char* const kChannels[] = {"tells the guild",       "tells the group", "tells the raid",
                                 "says out of character", "shouts",          "auctions",
                                 "tells General:1",       "tells you",       "says",
                                 "tells the fellowship"};
const char* const kCommands[] = {
    "!heal",   "!buff", "!invite", "!port", "!loot", "inc",   "camp", "follow", "assist",
    "!sit",    "!evac", "!rez",    "mana",  "!pull", "!cure", "!sow", "come",   "!mount",
    "!summon", "!tank", "sell",    "!gate", "!bind", "!hold", "!burn"};
// Literal texts of one to three bytes for the tiny triggers: abbreviations
// players type, and the punctuation between them.
const char* const kTinyWords[] = {"oom", "LoM", "gz",  "afk", "brb", "lfg", "wtb", "wts", "FD",
                                  "AE",  "MT",  "inc", "pp",  "gp",  "cp",  "ty",  "np",  "hp",
                                  "MA",  "DD",  "OOR", "AoE", "CH",  "PoP", "xp",  "KS",  "GM"};
const char* const kTinyMarks[] = {":", "->", "<<", "!", "?", "%", "@", "=", "]", "[", "|"};

// A quoted command: a command alone, or with a member's number or name.
std::string Command(Draw& rng) {
  std::string command = rng.Pick(kCommands);
  if (!rng.OneIn(3)) command += Joined(" ", Member(rng), "");
  return command;
}

// A channel trigger: a capture of the speaker, the channel, the command in
// quotes, in one of four forms.
ShapePattern DrawChannel(Draw& rng) {
  const std::string channel = rng.Pick(kChannels);
  const std::string command = Command(rng);
  switch (rng.Below(4)) {
    case 0:
      return Assemble(ShapeKind::Channel, {"", Joined(" ", channel, ", '") + command + "'"},
                      {"who"});
    case 1:
      return Assemble(ShapeKind::Channel, {"", Joined(" ", channel, ", '") + command + " ", "'"},
                      {"who", "what"});
    case 2:
      return Assemble(ShapeKind::Channel, {"", Joined(" ", channel, ""), "'" + command, ""},
                      {"who", "*", "*"});
    default:
      return Assemble(ShapeKind::Channel, {"", Joined(" ", channel, ", '"), command, ""},
                      {"*", "*", "*"});
  }
}

// "#*#text#*#": a word or two and a member's number, name or item.
ShapePattern DrawInfix(Draw& rng) {
  std::string text = Words(rng, 1, 2);
  text += Joined(" ", Member(rng), "");
  return Assemble(ShapeKind::Infix, {"", text, ""}, {"*", "*"});
}

// A tiny text, three bytes at most: a word (with a blank before or after it
// now and then) or a mark.
std::string TinyText(Draw& rng, bool word) {
  std::string text = word ? rng.Pick(kTinyWords) : rng.Pick(kTinyMarks);
  if (text.size() < 3 && rng.OneIn(3)) text = rng.OneIn(2) ? Joined(" ", text, "") : text + " ";
  return text;
}

// A trigger whose every literal run is one to three bytes, one of them an
// abbreviation (so that it does not fire on every line with a colon).
ShapePattern DrawTiny(Draw& rng) {
  if (rng.OneIn(4)) return Assemble(ShapeKind::Tiny, {"", TinyText(rng, true), ""}, {"*", "*"});
  const std::size_t captures = 1 + rng.Below(3);
  const bool first = rng.OneIn(3);                   // a literal before the first capture
  const std::size_t word = rng.Below(captures + 1);  // the run that holds the word
  std::vector<std::string> runs{first || word == 0 ? TinyText(rng, word == 0) : ""};
  std::vector<std::string> names;
  for (std::size_t i = 0; i < captures; ++i) {
    names.push_back(kCaptureNames[i]);
    const bool last = i + 1 == captures;
    runs.push_back(word == i + 1           ? TinyText(rng, true)
                   : !last || rng.OneIn(2) ? TinyText(rng, false)
                                           : "");
  }
  return Assemble(ShapeKind::Tiny, runs, names);
}

ShapePattern DrawOne(Draw& rng);

// One pattern of `mix`.
ShapePattern DrawOf(Draw& rng, ShapeMix mix) {
  switch (mix) {
    case ShapeMix::CaptureFirst: {
      const std::size_t pick = rng.Below(100);
      if (pick < 45) return DrawChannel(rng);
      if (pick < 70) return DrawInfix(rng);
      return DrawOne(rng);
    }
    case ShapeMix::Channel:
      return rng.OneIn(8) ? DrawOne(rng) : DrawChannel(rng);
    case ShapeMix::Tiny:
      return DrawTiny(rng);
    case ShapeMix::Chat:
    case ShapeMix::Busy:
      break;
  }
  return DrawOne(rng);
}

ShapePattern DrawOne(Draw& rng) {
  const std::size_t pick = rng.Below(100);
  const std::size_t extra = rng.OneIn(3) ? 1 + rng.Below(2) : 0;  // captures beyond the first
  auto name = [&](std::size_t i) {
    return std::string(kCaptureNames[i % std::size(kCaptureNames)]);
  };
  if (pick < 22) {  // start: a literal first, maybe a literal last
    std::vector<std::string> runs{Joined("", Capitalised(Words(rng, 3, 5)), " ")};
    std::vector<std::string> names{name(0)};
    for (std::size_t i = 0; i < extra; ++i) {
      runs.push_back(Joined(" ", Words(rng, 1, 3), " "));
      names.push_back(name(i + 1));
    }
    runs.push_back(rng.OneIn(4) ? "" : rng.Pick(kEnds));
    return Assemble(ShapeKind::Start, runs, names);
  }
  if (pick < 44) {  // end: a capture first, a literal last
    std::vector<std::string> runs{""};
    std::vector<std::string> names{name(0)};
    for (std::size_t i = 0; i < extra; ++i) {
      runs.push_back(Joined(" ", Words(rng, 1, 3), " "));
      names.push_back(name(i + 1));
    }
    const std::string words = Words(rng, 2, 4);
    runs.push_back(Joined(" ", words, rng.Pick(kEnds)));
    return Assemble(ShapeKind::End, runs, names);
  }
  if (pick < 66) {  // floating: captures at both ends
    std::vector<std::string> runs{"", Words(rng, 3, 5)};
    std::vector<std::string> names{"*"};
    for (std::size_t i = 0; i < extra; ++i) {
      runs.back() += " ";
      runs.push_back(Joined(" ", Words(rng, 1, 3), ""));
      names.push_back(name(i + 1));
    }
    runs.emplace_back();
    names.push_back("*");
    return Assemble(ShapeKind::Floating, runs, names);
  }
  if (pick < 90) {  // a family member
    const FamilyTemplate& family = kFamilies[rng.Below(std::size(kFamilies))];
    std::string text = family.Text;
    text.replace(text.find("{V}"), 3, Member(rng));
    return Split(ShapeKind::Family, text);
  }
  if (pick < 95) {  // short literals between two to four captures
    std::vector<std::string> runs{rng.OneIn(3) ? rng.Pick(kShort) : ""};
    std::vector<std::string> names;
    const std::size_t captures = 2 + rng.Below(3);
    for (std::size_t i = 0; i < captures; ++i) {
      names.push_back(name(i));
      runs.push_back(i + 1 < captures || rng.OneIn(2) ? rng.Pick(kShort) : "");
    }
    return Assemble(ShapeKind::Short, runs, names);
  }
  const std::string words = Capitalised(Words(rng, 2, 5));
  return Assemble(ShapeKind::Whole, {Joined("", words, rng.Pick(kEnds))}, {});
}

// A line that the pattern's shape describes: its runs with words between.
std::string Instance(Draw& rng, const ShapePattern& pattern) {
  std::string line;
  for (std::size_t i = 0; i < pattern.Runs.size(); ++i) {
    line += pattern.Runs[i];
    if (i >= pattern.Names.size()) break;
    switch (rng.Below(4)) {
      case 0:
        line += std::to_string(rng.Below(5000));
        break;
      case 1:
        line += rng.Pick(kMobs);
        break;
      default:
        line += Words(rng, i == 0 && pattern.Runs[0].empty() ? 1 : 0, 3);
    }
  }
  return line;
}

}  // namespace

const char* ShapeMixName(ShapeMix mix) {
  switch (mix) {
    case ShapeMix::Chat:
      return "chat";
    case ShapeMix::CaptureFirst:
      return "capture_first";
    case ShapeMix::Channel:
      return "channel";
    case ShapeMix::Tiny:
      return "tiny";
    case ShapeMix::Busy:
      return "busy";
  }
  return "?";
}

const char* ShapeKindName(ShapeKind kind) {
  switch (kind) {
    case ShapeKind::Start:
      return "start";
    case ShapeKind::End:
      return "end";
    case ShapeKind::Floating:
      return "floating";
    case ShapeKind::Family:
      return "family";
    case ShapeKind::Short:
      return "short";
    case ShapeKind::Whole:
      return "whole";
    case ShapeKind::Channel:
      return "channel";
    case ShapeKind::Infix:
      return "infix";
    case ShapeKind::Tiny:
      return "tiny";
  }
  return "?";
}

std::vector<ShapePattern> DrawShapes(std::size_t count, std::uint64_t seed, ShapeMix mix) {
  Draw rng(seed);
  std::vector<ShapePattern> patterns;
  std::set<std::string> taken;
  // A small set may run out of distinct short patterns; give up after many
  // repeats rather than loop.
  for (std::size_t tries = 0; patterns.size() < count && tries < count * 50 + 1000; ++tries) {
    ShapePattern pattern = DrawOf(rng, mix);
    if (taken.insert(pattern.Text).second) patterns.push_back(std::move(pattern));
  }
  return patterns;
}

std::vector<std::string> DrawShapeLines(const std::vector<ShapePattern>& patterns,
                                        std::size_t lines, std::uint64_t seed, ShapeMix mix) {
  Draw rng(seed);
  std::vector<std::string> out;
  out.reserve(lines);
  // Of 24 lines: instances below `instances`, near misses below `misses`.
  const std::size_t instances = mix == ShapeMix::Busy      ? 12
                                : mix == ShapeMix::Channel ? 8
                                : mix == ShapeMix::Chat    ? 4
                                                           : 7;
  const std::size_t misses = instances + 2;
  while (out.size() < lines) {
    const std::size_t pick = rng.Below(24);
    std::string line;
    if (pick < instances && !patterns.empty()) {  // an instance
      line = Instance(rng, patterns[rng.Below(patterns.size())]);
      if (rng.OneIn(16)) {  // in other letter case
        for (char& c : line) {
          if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) c = static_cast<char>(c ^ 0x20);
        }
      }
    } else if (pick < misses && !patterns.empty()) {  // a near miss
      line = Instance(rng, patterns[rng.Below(patterns.size())]);
      const std::size_t at = line.empty() ? 0 : rng.Below(line.size());
      switch (rng.Below(3)) {
        case 0:
          if (!line.empty()) line.erase(at, 1);
          break;
        case 1:
          line.insert(at, 1, rng.OneIn(2) ? '.' : ' ');
          break;
        default:
          if (!line.empty()) line[at] = static_cast<char>(line[at] == 'q' ? 'z' : 'q');
      }
    } else if (mix != ShapeMix::Chat && mix != ShapeMix::Busy && rng.OneIn(2)) {
      // channel chat: a speaker, a channel and a quoted text, a command
      // among words now and then
      line = Joined(rng.Pick(kNames), Joined(" ", rng.Pick(kChannels), ", '"), "");
      line += rng.OneIn(3) ? Joined("", Command(rng), " ") : std::string();
      line += Words(rng, 1, 8);
      line += "'";
    } else {  // chat
      line = Capitalised(Words(rng, 2, 12));
      if (rng.OneIn(3)) line += rng.OneIn(2) ? "." : "!";
      if (rng.OneIn(5)) line = Joined(rng.Pick(kNames), Joined(" says, '", line, "'"), "");
    }
    if (!line.empty()) out.push_back(std::move(line));
  }
  return out;
}

std::size_t SweepSetSize(std::size_t set, std::size_t sets) {
  if (sets < 2) return 10;
  const double exponent = static_cast<double>(set) / static_cast<double>(sets - 1);
  return static_cast<std::size_t>(std::lround(10.0 * std::pow(1000.0, exponent)));
}

SweepSeeds SweepSetSeeds(std::size_t set, std::uint64_t draw) {
  constexpr std::uint64_t kSeed = 0x535750;  // "SWP": draw 0
  // Set s of a draw takes the seeds base + s and base + 1000 + s; the draws'
  // bases lie 2^16 apart.
  constexpr std::uint64_t kDrawStride = std::uint64_t{1} << 16;
  const std::uint64_t base = kSeed + draw * kDrawStride;
  return SweepSeeds{base + set, base + 1000 + set};
}

SweepSet DrawSweepSet(std::size_t set, std::size_t sets, std::size_t lines, std::uint64_t draw) {
  const SweepSeeds seeds = SweepSetSeeds(set, draw);
  SweepSet drawn;
  drawn.Patterns = DrawShapes(SweepSetSize(set, sets), seeds.Patterns);
  drawn.Lines = DrawShapeLines(drawn.Patterns, lines, seeds.Lines);
  return drawn;
}

SweepSet DrawMixSet(ShapeMix mix, std::size_t size, std::size_t lines, std::uint64_t draw) {
  constexpr std::uint64_t kSeed = 0x4D4958;  // "MIX"
  // Seeds base and base + 1 for each mix, draw and size (sizes below 2^15,
  // draws below 16), none of them a seed of the sweep's (all below 2^32).
  const std::uint64_t base = (kSeed << 32) | (static_cast<std::uint64_t>(mix) << 24) |
                             (draw << 20) | (static_cast<std::uint64_t>(size) << 1);
  SweepSet drawn;
  drawn.Patterns = DrawShapes(size, base, mix);
  drawn.Lines = DrawShapeLines(drawn.Patterns, lines, base + 1, mix);
  return drawn;
}
