// VIZAD_INDEX read from the environment and applied to a matcher. Tested by
// the indexed runs of tests/tools/ (vizad_match_differential_indexed).
#include "tools/IndexSetting.h"

#include <cstdlib>
#include <cstring>

void ApplyIndexSetting(vizad::Vizad& matcher) {
  const char* setting = std::getenv("VIZAD_INDEX");
  if (setting == nullptr) return;
  if (std::strcmp(setting, "always") == 0)
    matcher.SetIndexPolicy(vizad::IndexPolicy::IndexAlways());
  if (std::strcmp(setting, "never") == 0)
    matcher.SetIndexPolicy(vizad::IndexPolicy::PlainWalkOnly());
}
