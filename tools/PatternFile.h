// Registering a file of patterns, one a line, for vizad-match and the
// playground alike: every non-empty line, in file order, with its 1-based
// line number as the event's user data.
#pragma once

#include <cstdint>

#include "matcher/Vizad.h"
#include "tools/LineReader.h"

// Registers the lines `reader` hands out with `callback` (which must stay
// callable for as long as the matcher keeps the events). Returns the number
// of the first line whose pattern yields no segment, after which nothing more
// is read, or 0 when the reader ran out (check reader.Failed()). `linesRead`
// counts the lines taken so far, also when std::bad_alloc is thrown (from the
// reader or the matcher).
std::uint32_t RegisterPatternLines(LineReader& reader, vizad::Vizad& matcher,
                                   vizad::EventCallback callback, std::uint32_t& linesRead);
