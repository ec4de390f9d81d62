// Recognises the chat log's time stamp field by field; anything else, a
// missing bracket or a field too many or too few, leaves the line whole.
// Tested by tests/tools/LogStampTest.cpp.
#include "chatlog/LogStamp.h"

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

// Reads the inside of the brackets field by field: a field runs up to the
// next blank, and each separator is exactly one blank, except that a day
// below 10 may stand after two (C's date text pads it: "Dec  2").
class FieldReader {
 public:
  explicit FieldReader(std::string_view text) : text_(text) {}
  // The text up to the next blank or the end (possibly empty).
  std::string_view Field() {
    const std::size_t begin = at_;
    while (at_ < text_.size() && text_[at_] != ' ') ++at_;
    return text_.substr(begin, at_ - begin);
  }
  // Takes one blank; false when the next byte is not one.
  bool Blank() {
    if (at_ == text_.size() || text_[at_] != ' ') return false;
    ++at_;
    return true;
  }
  bool AtEnd() const { return at_ == text_.size(); }

 private:
  std::string_view text_;  // inside the brackets
  std::size_t at_ = 0;     // next byte to read
};

}  // namespace

std::size_t LogStampLength(const char* line, std::size_t length) {
  if (length == 0 || line[0] != '[') return 0;
  // The stamp is at most "[Www Mmm dd hh:mm:ss yyyy]": 26 bytes.
  const std::size_t searched = length < 26 ? length : 26;
  const auto* close = static_cast<const char*>(std::memchr(line, ']', searched));
  if (close == nullptr) return 0;
  FieldReader reader(std::string_view(line + 1, static_cast<std::size_t>(close - line - 1)));

  if (!IsOneOf(reader.Field(), kWeekdays) || !reader.Blank()) return 0;
  if (!IsOneOf(reader.Field(), kMonths) || !reader.Blank()) return 0;
  const bool padded = reader.Blank();
  const std::string_view day = reader.Field();
  if (!IsNumber(day, padded ? 1 : 2, false, 1, 31) || !reader.Blank()) return 0;
  if (!IsClock(reader.Field()) || !reader.Blank()) return 0;
  if (!IsNumber(reader.Field(), 4, true, 0, 9999) || !reader.AtEnd()) return 0;

  const std::size_t stamp = static_cast<std::size_t>(close - line) + 1;
  if (stamp == length) return stamp;  // a stamp and nothing after it
  if (line[stamp] != ' ') return 0;   // text glued to the bracket: not a stamp
  return stamp + 1;
}
