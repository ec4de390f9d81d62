// Recognises the chat log's time stamp field by field; anything else, a
// missing bracket or a field too many or too few, leaves the line whole.
#include "tools/LogStamp.h"

#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// True when `field` is one of `names`.
template <std::size_t N>
bool IsOneOf(std::string_view field, const std::string_view (&names)[N]) {
  for (const std::string_view name : names) {
    if (field == name) return true;
  }
  return false;
}

// True when `field` is 1 to `digits` digits (exactly `digits` when `exact`)
// whose value lies in [low, high].
bool IsNumber(std::string_view field, std::size_t digits, bool exact, int low, int high) {
  if (field.empty() || field.size() > digits || (exact && field.size() != digits)) return false;
  int value = 0;
  for (const char ch : field) {
    if (!IsDigit(ch)) return false;
    value = value * 10 + (ch - '0');
  }
  return value >= low && value <= high;
}

bool IsClock(std::string_view field) {
  return field.size() == 8 && field[2] == ':' && field[5] == ':' &&
         IsNumber(field.substr(0, 2), 2, true, 0, 23) &&
         IsNumber(field.substr(3, 2), 2, true, 0, 59) &&
         IsNumber(field.substr(6, 2), 2, true, 0, 60);  // 60: a leap second
}

}  // namespace

std::size_t LogStampLength(const char* line, std::size_t length) {
  if (length == 0 || line[0] != '[') return 0;
  // The stamp is at most "[Www Mmm dd hh:mm:ss yyyy]": 26 bytes.
  const std::size_t searched = length < 26 ? length : 26;
  const auto* close = static_cast<const char*>(std::memchr(line, ']', searched));
  if (close == nullptr) return 0;
  const std::string_view inside(line + 1, static_cast<std::size_t>(close - line - 1));

  std::string_view fields[5];
  std::size_t count = 0;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= inside.size(); ++i) {
    if (i < inside.size() && inside[i] != ' ') continue;
    if (count == 5) return 0;  // a sixth field
    fields[count++] = inside.substr(begin, i - begin);
    begin = i + 1;
  }
  if (count != 5) return 0;
  if (!IsOneOf(fields[0], kWeekdays) || !IsOneOf(fields[1], kMonths) ||
      !IsNumber(fields[2], 2, false, 1, 31) || !IsClock(fields[3]) ||
      !IsNumber(fields[4], 4, true, 0, 9999)) {
    return 0;
  }

  std::size_t stamp = static_cast<std::size_t>(close - line) + 1;
  if (stamp == length) return stamp;  // a stamp and nothing after it
  if (line[stamp] != ' ') return 0;   // text glued to the bracket: not a stamp
  return stamp + 1;
}
