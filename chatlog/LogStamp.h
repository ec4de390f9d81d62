// The time stamp the game client puts before each line of its chat log,
// "[Tue Dec 22 14:58:03 2026] text": recognising it and cutting it off, for
// every tool that replays such a log (plugin-host --log, vizad-match --log).
#pragma once

#include <cstddef>

// Length of the stamp that begins `line` (of `length` bytes), its one blank
// after the closing bracket included, or 0 when the line does not begin with
// a well-formed stamp and so is fed whole. A stamp is "[" + weekday + " " +
// month + " " + day (1 or 2 digits, 1..31; a day below 10 also as a blank
// and one digit, as C's date text writes it) + " " + hh:mm:ss + " " + year
// (4 digits) + "]", followed by one blank or by the end of the line; weekday
// and month are the English three-letter names, letter case as written.
std::size_t LogStampLength(const char* line, std::size_t length);
