// Output lines collected from the stand-in host's chat and trace sinks, and
// the count of those that hold a text: the tests' one way to catch what the
// plug-in wrote and to ask whether it traced something.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

// A sink for HostSetChatSink and HostSetTraceSink: appends `line` to the
// std::vector<std::string> that `lines` points at (borrowed, non-null).
inline void CollectLine(const char* line, void* lines) {
  static_cast<std::vector<std::string>*>(lines)->emplace_back(line);
}

// How many of `lines` hold `text`.
inline long CountHolding(const std::vector<std::string>& lines, std::string_view text) {
  return static_cast<long>(std::count_if(
      lines.begin(), lines.end(),
      [text](const std::string& line) { return line.find(text) != std::string::npos; }));
}
