// The local-time text: its fixed 25-character layout on known moments in a
// few time zones, and the moments that cannot be converted.
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "tests/plugin/PluginFixture.h"

namespace {

// Sets TZ for the test and puts the previous value back afterwards.
class LocalTimeTest : public ::testing::Test {
 protected:
  void TearDown() override { SetZone(saved_.empty() ? nullptr : saved_.c_str()); }

  static void SetZone(const char* zone) {
#if defined(_WIN32)
    _putenv_s("TZ", zone != nullptr ? zone : "");
    _tzset();
#else
    if (zone != nullptr) {
      setenv("TZ", zone, 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
#endif
  }

  static std::string Format(std::time_t moment) {
    char text[26];
    if (!FormatLocalTime(moment, text)) return "<not converted>";
    return text;
  }

  std::string saved_ = std::getenv("TZ") != nullptr ? std::getenv("TZ") : "";
};

struct MomentCase {
  const char* zone;    // TZ in the POSIX and Windows form
  std::time_t moment;  // seconds since 1970 UTC
  const char* text;    // the local-time text
};

const MomentCase kMomentCases[] = {
    {"UTC0", 0, "Thu Jan  1 00:00:00 1970\n"},
    {"UTC0", 946684799, "Fri Dec 31 23:59:59 1999\n"},
    {"UTC0", 951782400, "Tue Feb 29 00:00:00 2000\n"},
    {"UTC0", 1000000000, "Sun Sep  9 01:46:40 2001\n"},
    {"UTC0", 1700000000, "Tue Nov 14 22:13:20 2023\n"},
    {"UTC0", 1704078245, "Mon Jan  1 03:04:05 2024\n"},
    {"UTC0", 1767225600, "Thu Jan  1 00:00:00 2026\n"},
    {"EST5", 1700000000, "Tue Nov 14 17:13:20 2023\n"},
    {"EST5", 1704078245, "Sun Dec 31 22:04:05 2023\n"},
    {"JST-9", 1700000000, "Wed Nov 15 07:13:20 2023\n"},
    {"JST-9", 1704078245, "Mon Jan  1 12:04:05 2024\n"},
};

TEST_F(LocalTimeTest, KnownMomentsHaveTheFixedLayout) {
  for (const MomentCase& c : kMomentCases) {
    SetZone(c.zone);
    const std::string text = Format(c.moment);
    EXPECT_EQ(text, c.text) << c.zone << " " << static_cast<long long>(c.moment);
    EXPECT_EQ(text.size(), 25u);
  }
}

TEST_F(LocalTimeTest, MomentsThatCannotBeConvertedGiveNoText) {
  SetZone("UTC0");
  std::vector<std::time_t> moments = {
      static_cast<std::time_t>(-1),  // what time() gives when there is no clock
  };
  if constexpr (sizeof(std::time_t) >= 8) {                       // a 32-bit time_t ends in 2038
    moments.push_back(static_cast<std::time_t>(253402300800LL));  // 1 January 10000
    moments.push_back(std::numeric_limits<std::time_t>::max());   // no calendar year at all
  }
  for (std::time_t moment : moments) {
    char text[26] = "unchanged";
    EXPECT_FALSE(FormatLocalTime(moment, text)) << static_cast<long long>(moment);
    EXPECT_STREQ(text, "");
  }
}

}  // namespace
