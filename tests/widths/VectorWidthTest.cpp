// The test-only forcing of the matcher's vector width: the width a ctest
// entry names is the one the searches dispatch on, and the hook refuses a
// width that is none or that the CPU lacks. Linked into matcher_tests, whose
// runs per width (tests/widths/CMakeLists.txt) check each width here.
#include <gtest/gtest.h>

#include <cstdlib>

#include "matcher/literal/FindNoCase.h"

namespace vizad {
namespace {

TEST(VectorWidth, IsTheForcedWidthWhenATestNamesOneAndTheCpusWidestOtherwise) {
  const char* forced = std::getenv("VIZAD_TEST_VECTOR_WIDTH");
  if (forced != nullptr && *forced != '\0') {
    EXPECT_EQ(VectorSearchWidth(), std::atoi(forced));
  } else {
    EXPECT_EQ(VectorSearchWidth(), CpuVectorWidth());
  }
  EXPECT_LE(VectorSearchWidth(), CpuVectorWidth());
}

TEST(VectorWidth, ForcingRefusesAWidthThatIsNoneOrThatTheCpuLacks) {
  const int before = VectorSearchWidth();
  for (const int width : {-1, 1, 8, 24, 64}) {
    EXPECT_FALSE(ForceVectorSearchWidthForTesting(width)) << width;
  }
  for (const int width : {16, 32}) {
    if (width > CpuVectorWidth()) {
      EXPECT_FALSE(ForceVectorSearchWidthForTesting(width)) << width;
    }
  }
  EXPECT_EQ(VectorSearchWidth(), before);
  // Forcing the width in force changes nothing and is allowed.
  EXPECT_TRUE(ForceVectorSearchWidthForTesting(before));
  EXPECT_EQ(VectorSearchWidth(), before);
}

}  // namespace
}  // namespace vizad
