// The chat log's time stamp: which line beginnings are cut off before a line
// is fed, and which leave the line whole.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "chatlog/LogStamp.h"

namespace {

struct StampCase {
  const char* line;  // a line of the log
  const char* fed;   // what is left of it once the stamp is cut off
};

std::string Fed(const char* line) {
  const std::size_t length = std::strlen(line);
  return std::string(line + LogStampLength(line, length));
}

TEST(LogStamp, AWellFormedStampAndItsBlankAreCutOff) {
  const StampCase cases[] = {
      {"[Tue Dec 22 14:58:03 2026] Time of Death is 10:30.", "Time of Death is 10:30."},
      {"[Sun Jan 01 00:00:00 2023] x", "x"},
      {"[Sat Feb 3 23:59:59 1999] one-digit day", "one-digit day"},
      {"[Wed Jun 30 12:00:60 2026] a leap second", "a leap second"},
      {"[Wed Dec  2 14:58:03 2026] a day padded with a blank", "a day padded with a blank"},
      {"[Wed Dec 02 14:58:03 2026] a day padded with a zero", "a day padded with a zero"},
      {"[Fri Jan  9 00:00:00 2026]", ""},
      {"[Tue Dec 22 14:58:03 2026]", ""},                         // a stamp and nothing else
      {"[Tue Dec 22 14:58:03 2026]  two blanks", " two blanks"},  // only one blank goes
      {"[Tue Dec 22 14:58:03 2026] [Tue Dec 22 14:58:03 2026] x",
       "[Tue Dec 22 14:58:03 2026] x"},  // one stamp a line
  };
  for (const StampCase& c : cases) EXPECT_EQ(Fed(c.line), c.fed) << c.line;
}

TEST(LogStamp, AMalformedStampLeavesTheLineWhole) {
  const char* const lines[] = {
      "Time of Death is 10:30.",                       // no stamp
      "",                                              // the empty line
      "[Tue Dec 22 14:58:03 2026 no closing bracket",  // missing bracket
      "Tue Dec 22 14:58:03 2026] no opening bracket",
      "[Tue Dec 22 14:58 2026] a field short in the clock",
      "[Tue Dec 22 2026] a field too few",
      "[Tue Dec 22 14:58:03 2026 x] a field too many",
      "[Tue Dec  22 14:58:03 2026] a two-digit day after two blanks",
      "[Tue Dec   2 14:58:03 2026] a day after three blanks",
      "[Tue Dec  0 14:58:03 2026] a padded day 0",
      "[Tue Dec  x 14:58:03 2026] a padded letter",
      "[Tue Dec   14:58:03 2026] blanks and no day",
      "[Tue  Dec 22 14:58:03 2026] two blanks after the weekday",
      "[Tue Dec 22  14:58:03 2026] two blanks after the day",
      "[ Tue Dec 22 14:58:03 2026] a leading blank",
      "[Tue Dec 22 14:58:03 2026 ] a trailing blank",
      "[Tue Dec 22 14:58:03 2026]glued to the bracket",
      "[Tus Dec 22 14:58:03 2026] no such weekday",
      "[tue dec 22 14:58:03 2026] names in lower case",
      "[Tue Dex 22 14:58:03 2026] no such month",
      "[Tue Dec 32 14:58:03 2026] day 32",
      "[Tue Dec 0 14:58:03 2026] day 0",
      "[Tue Dec 123 14:58:03 2026] a three-digit day",
      "[Tue Dec 22 24:00:00 2026] hour 24",
      "[Tue Dec 22 14:60:03 2026] minute 60",
      "[Tue Dec 22 4:58:03 2026] a one-digit hour",
      "[Tue Dec 22 14-58-03 2026] no colons",
      "[Tue Dec 22 14:58:03 26] a two-digit year",
      "[Tue Dec 22 14:58:03 20266] a five-digit year",
      "[Guild] Kelrin: Time of Death is 10:30.",  // a channel tag, not a stamp
      "[]",
      "[",
  };
  for (const char* line : lines) EXPECT_EQ(Fed(line), line) << line;
}

TEST(LogStamp, OnlyTheGivenLengthIsRead) {
  // The length ends the line, not a NUL: a stamp cut short by it is no stamp.
  const char line[] = "[Tue Dec 22 14:58:03 2026] x";
  EXPECT_EQ(LogStampLength(line, 26), 26u);  // the stamp up to its bracket
  EXPECT_EQ(LogStampLength(line, 25), 0u);   // the bracket lies beyond the length
  EXPECT_EQ(LogStampLength(line, 0), 0u);
}

}  // namespace
