// The pattern sets of the scaling benchmark: the plug-in's own three patterns
// followed by patterns of the same shapes made from English words. The added
// patterns almost never fire on the corpus (0.01 to 0.13 end nodes a line get
// as far as the whole-line check), so the workload measures how fast lines
// are rejected; the trigger workload is the one where lines fire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The plug-in's patterns in registration order (IDs 1, 2, 3).
extern const char* const kPluginPatterns[3];

// `count` patterns (count >= 3), the same for the same seed: the plug-in's
// three, then in turn
//   "#*#word word #n# word#*#"  capture first, different English words, so
//                               that the top levels of slot 0 are split down
//                               to one or two letters,
//   "#*#word word#*#"           capture first, one text,
//   "Your word word #n#."       literal first, sharing a few beginnings,
//   "Word word #n#."            literal first, any beginning.
std::vector<std::string> ScalePatterns(std::size_t count, std::uint64_t seed);
