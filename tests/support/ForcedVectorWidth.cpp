// Start-up code for test programs only: forces the matcher's vector width
// named by VIZAD_TEST_VECTOR_WIDTH (0 for the scalar loops, 16 for SSE2, 32
// for AVX2), so that ctest can run the same program at every width on a CPU
// that has the widest. The library never reads the variable; this file is
// compiled into test programs only (tests/widths/CMakeLists.txt). A width the
// CPU lacks ends the program with status 77, which ctest reports as a
// skip, after printing why; a value that is no width is an error (status 2).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "matcher/literal/FindNoCase.h"

namespace {

int ForceFromEnvironment() {
  const char* setting = std::getenv("VIZAD_TEST_VECTOR_WIDTH");
  if (setting == nullptr || *setting == '\0') return -1;
  const bool known = std::strcmp(setting, "0") == 0 || std::strcmp(setting, "16") == 0 ||
                     std::strcmp(setting, "32") == 0;
  if (!known) {
    std::fprintf(stderr, "VIZAD_TEST_VECTOR_WIDTH=%s: expected 0, 16 or 32\n", setting);
    std::_Exit(2);
  }
  const int width = std::atoi(setting);
  if (!vizad::ForceVectorSearchWidthForTesting(width)) {
    std::fprintf(stderr,
                 "Skipped: vector width %d forced, but this CPU runs the vector loops at %d "
                 "bytes at most\n",
                 width, vizad::CpuVectorWidth());
    std::fflush(stderr);
    std::_Exit(77);
  }
  return width;
}

[[maybe_unused]] const int forcedAtStart = ForceFromEnvironment();

}  // namespace
