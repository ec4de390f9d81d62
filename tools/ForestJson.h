// The forest of a Vizad as one JSON object, for `vizad-match --dump` and for
// tests that check the shape of the trees. Tested by
// tests/tools/vizad_match_test.py (--dump) and
// tests/matcher/RegistrationTest.cpp.
#pragma once

#include <string>

namespace vizad {
class Vizad;
}

// {"last_id":N,"slots":[{"slot":S,"nodes":[NODE,...]},...]} with only the
// non-empty slots, ascending, each root list in list order; NODE is
// {"type":"literal"|"capture","text":"...","events":[IDs, head first],
//  "children":[NODE,...]}.
std::string ForestJson(const vizad::Vizad& matcher);
