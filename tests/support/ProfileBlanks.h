// The blanks a settings read trims around names and values (space, tab,
// vertical tab, form feed), for the fuzz targets' models of what a read
// gives back.
#pragma once

#include <string>

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// `s` without its leading and trailing blanks.
inline std::string Trim(std::string s) {
  while (!s.empty() && IsBlank(s.back())) s.pop_back();
  std::size_t first = 0;
  while (first < s.size() && IsBlank(s[first])) ++first;
  return s.substr(first);
}
