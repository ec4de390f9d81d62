// The nodes on one pattern's path through the forest, for an explanation
// narrowed to that pattern (vizad-match --explain --pattern K and the
// playground's explanation of one pattern).
#pragma once

#include <cstdint>
#include <unordered_set>

#include "matcher/Forest.h"
#include "matcher/Vizad.h"

// The nodes on the path of the pattern whose user data (line number) is
// `patternLine`: its end node and every node above it. Empty when no pattern
// was registered from that line. The nodes stay the matcher's, valid until
// it changes.
inline std::unordered_set<const vizad::PatternNode*> PathOfPattern(const vizad::Vizad& matcher,
                                                                   std::uint32_t patternLine) {
  std::unordered_set<const vizad::PatternNode*> path;
  for (const auto& [id, record] : matcher.EventRecords()) {
    if (record->UserData != patternLine) continue;
    for (const vizad::PatternNode* node = record->Node; node != nullptr; node = node->Parent) {
      path.insert(node);
    }
  }
  return path;
}
