// The walk's literal step, the one rule by which a literal node is tried
// from a position: the plain walk (Walk.cpp) and the index's replay of it
// (index/TreeIndex.cpp) both take it from here. Tested by
// tests/matcher/WalkTest.cpp and, through the replay, by
// tests/matcher/IndexedFeedTest.cpp.
//
//   left > length    searched for at or after the position: its first
//                    occurrence, if any
//   left == length   compared in place with what is left of the line
//   left < length    cannot fit: not found, no search
#pragma once

#include <cstddef>
#include <cstdint>

#include "matcher/Fold.h"
#include "matcher/WalkObserver.h"
#include "matcher/literal/FindNoCase.h"

namespace vizad {

// Where the `length` bytes of `text` (length > 0) begin when the literal is
// tried at `position`, `left` bytes before the line's end; null when the
// step fails. `outcome` says how the step went, for the traced walk. The
// result points into the line.
inline const char* StepLiteral(const char* position, std::size_t left, const char* text,
                               std::uint32_t length, StepOutcome& outcome) {
  if (left > length) {
    const char* found = FindNoCaseIn(position, left, text, length);
    outcome = found != nullptr ? StepOutcome::Found : StepOutcome::NotFound;
    return found;
  }
  if (left == length) {
    const bool equal = EqualNoCase(position, text, length);
    outcome = equal ? StepOutcome::InPlaceEqual : StepOutcome::InPlaceDiffers;
    return equal ? position : nullptr;
  }
  outcome = StepOutcome::TooLong;
  return nullptr;
}

// The bytes the search of a literal tried from offset `from` passes over:
// up to the offset `foundAt` where it was found, or to the line's end
// (`lineLength`) when it was not. The walk and the index's replay count
// their searches by this one rule, for the cost model.
constexpr std::size_t BytesSearched(std::size_t from, bool found, std::size_t foundAt,
                                    std::size_t lineLength) {
  return (found ? foundAt : lineLength) - from;
}

}  // namespace vizad
