// FindNoCase: the matcher's search for the first occurrence of a text within a
// text, ASCII letters compared without case and every other byte exactly.
#include <cstring>

#include "Text.h"
#include "Vizad.h"

namespace vizad_text {

const char* FindNoCaseIn(const char* hay, std::size_t hayLen, const char* needle,
                         std::size_t needleLen) {
  if (needleLen > hayLen) return nullptr;
  const unsigned char first = Fold(needle[0]);
  const char* last = hay + (hayLen - needleLen);  // last start that can fit
  for (const char* start = hay; start <= last; ++start) {
    if (Fold(*start) == first && EqualNoCase(start + 1, needle + 1, needleLen - 1)) {
      return start;
    }
  }
  return nullptr;
}

}  // namespace vizad_text

const char* FindNoCase(const char* haystack, const char* needle) {
  if (needle[0] == '\0') return haystack;
  return vizad_text::FindNoCaseIn(haystack, std::strlen(haystack), needle, std::strlen(needle));
}
