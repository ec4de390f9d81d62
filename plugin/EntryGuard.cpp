// The trace of work an entry point gave up (plugin/EntryGuard.h).
#include "plugin/EntryGuard.h"

#include "plugin/Plugin.h"

void TraceDropped(const char* dropped, const char* cause) noexcept {
  try {
    DebugSpewAlways("%s: %s was dropped: %s", kModuleName, dropped, cause);
  } catch (...) {
    // No memory even for the trace: the failure stays silent, the game runs on.
  }
}
