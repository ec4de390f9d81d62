// ShapeGrammar: random pattern sets and chat lines drawn from one grammar of
// pattern shapes, the same for the same seed everywhere. The matcher's
// differential harness (tests/matcher/DifferentialFeedTest.cpp) feeds them
// under every index policy against the plain walk; the benchmark's shape
// sweep (bench/) times them against the regex engines.
//
// The shapes, capture delimiter '#':
//   start     "Your faction standing with #who# got #how#."   literal first
//   end       "#who# looted a gem from #mob#'s corpse."        capture first,
//                                                              literal last
//   floating  "#*#begins casting Ward of Ash#*#"               captures around
//   family    "#*#You gain 17 points#*#", "... 18 points ..."  many members
//                                                              that differ in
//                                                              a number or name
//   short     "#a#: #b#", "[#a#] #b#!"                         literals of 1-3
//                                                              bytes
//   whole     "You are stunned!"                                no capture
// with one to four captures, and words with bytes above 127 (Latin-1) now
// and then. The lines: about one in six an instance of a pattern (its
// captures filled with words), one in twelve a near miss of one (a byte
// dropped, added or changed), the rest chat of the same words.
//
// Besides that chat mix, the mixes of ShapeMix draw the sets that players'
// own trigger files look like, each in a production of its own:
//   channel   "#who# tells the guild, '!heal #arg#'"        a capture first, a
//             "#who# tells the raid#*#'!port 34#*#"          channel and a
//                                                            quoted command
//   infix     "#*#mana check#*#"                             one to three words
//   tiny      "#*#oom#*#", "#a# hp#b#", "gz#who#", "#n#pp"   no literal run of
//                                                            four bytes or more
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The kinds of shape above.
enum class ShapeKind : std::uint8_t {
  Start,
  End,
  Floating,
  Family,
  Short,
  Whole,
  Channel,  // a capture, a chat channel and a quoted command (the mixes below)
  Infix,    // "#*#text#*#" with one to three words
  Tiny,     // every literal run of one to three bytes
};

// Which shapes a set is drawn from, and how many of its lines fire.
enum class ShapeMix : std::uint8_t {
  Chat,          // the sweep's grammar: a sixth of the lines instances
  CaptureFirst,  // mostly channel and infix triggers, all in slot 0
  Channel,       // channel triggers over channel chat: a third of the lines instances
  Tiny,          // tiny triggers only
  Busy,          // the sweep's shapes, half the lines instances
};

// A short name of `mix`, for workload names.
const char* ShapeMixName(ShapeMix mix);

// One drawn pattern and its parts.
struct ShapePattern {
  std::string Text;                // the pattern text, capture delimiter '#'
  std::vector<std::string> Runs;   // literal runs around the captures: one more than Names
  std::vector<std::string> Names;  // the capture names, in order
  ShapeKind Kind;                  // the shape it was drawn from
};

// A short name of `kind`, for messages.
const char* ShapeKindName(ShapeKind kind);

// `count` distinct patterns drawn from `seed` (fewer when the mix runs out
// of distinct ones, which the tiny mix does only far beyond 10,000).
std::vector<ShapePattern> DrawShapes(std::size_t count, std::uint64_t seed,
                                     ShapeMix mix = ShapeMix::Chat);

// `lines` chat lines for `patterns` (non-empty) drawn from `seed`; none is
// empty and none holds a NUL or a line break.
std::vector<std::string> DrawShapeLines(const std::vector<ShapePattern>& patterns,
                                        std::size_t lines, std::uint64_t seed,
                                        ShapeMix mix = ShapeMix::Chat);

// The shape sweep: `sets` pattern sets whose sizes grow evenly on a log
// scale from 10 to 10,000, set `set` (0 .. sets - 1) holding
// SweepSetSize(set, sets) patterns, each with lines of its own. The same
// sets for the exactness test and the benchmark.
constexpr std::size_t kSweepSets = 20;
std::size_t SweepSetSize(std::size_t set, std::size_t sets);

struct SweepSet {
  std::vector<ShapePattern> Patterns;  // DrawShapes of the set's size and seed
  std::vector<std::string> Lines;      // DrawShapeLines for them
};
// The seeds of the sweep's sets. Draw 0 is the sweep the matcher's figures
// were measured and tuned on; any other draw gives every set other
// patterns and lines (held-out sets, to see whether the figures hold on
// sets nobody tuned on). No two draws of fewer than 64,536 sets share a seed.
struct SweepSeeds {
  std::uint64_t Patterns;  // for DrawShapes
  std::uint64_t Lines;     // for DrawShapeLines
};
SweepSeeds SweepSetSeeds(std::size_t set, std::uint64_t draw);
// Set `set` of `sets`, with `lines` lines, from draw `draw`.
SweepSet DrawSweepSet(std::size_t set, std::size_t sets, std::size_t lines, std::uint64_t draw = 0);

// A set of `size` patterns of `mix` with `lines` lines, from draw `draw`:
// draw 0 is the one reported first, draws 1 to 3 the held-out ones, each
// from seeds of its own (no seed of the sweep's).
SweepSet DrawMixSet(ShapeMix mix, std::size_t size, std::size_t lines, std::uint64_t draw);
