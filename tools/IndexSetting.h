// VIZAD_INDEX, the tools' switch between the matcher's walks: "never" forces
// the plain walk on every tree, "always" the event index, anything else (or
// nothing) leaves the matcher's own choice. Users compare the two with it;
// the tool tests run every case both ways. Tested by
// tests/tools/vizad_explain_test.py (VIZAD_INDEX).
#pragma once

#include "matcher/Vizad.h"

// Applies VIZAD_INDEX from the environment to `matcher`.
void ApplyIndexSetting(vizad::Vizad& matcher);
