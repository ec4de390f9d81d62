// Loads patterns line by line: comment lines skipped when asked, each
// pattern checked, then registered.
#include "tools/PatternFile.h"

#include <string>

PatternLoader::PatternLoader(vizad::Vizad* matcher, vizad::EventCallback callback,
                             PatternCheckOptions options)
    : matcher_(matcher), callback_(callback), checker_(options) {}

bool PatternLoader::Take(std::string_view line) {
  ++number_;
  if (line.empty() || checker_.IsComment(line)) return true;
  for (PatternWarning& warning : checker_.Check(number_, line)) {
    const bool error = IsPatternError(warning.issue);
    if (error && matcher_ != nullptr) continue;  // it stops the load below
    hasErrors_ = hasErrors_ || error;
    warnings_.push_back(std::move(warning));
  }
  if (matcher_ == nullptr) return true;
  // The matcher reads the pattern as a C string: up to its first NUL byte.
  const std::string pattern(line.substr(0, line.find('\0')));
  if (matcher_->RegisterEvent(pattern.c_str(), callback_, number_) != 0) return true;
  error_ = PatternLoadError::NoSegment;
  badLine_ = number_;
  return false;
}

bool PatternLoader::TakeTooLong() {
  ++number_;
  if (matcher_ == nullptr) {
    warnings_.push_back({number_, 1, PatternIssue::TooLong,
                         "the line is longer than " + std::to_string(kLongestLine) + " bytes"});
    hasErrors_ = true;
    return true;
  }
  error_ = PatternLoadError::TooLong;
  badLine_ = number_;
  return false;
}

bool LoadPatternLines(LineReader& reader, PatternLoader& loader) {
  char* text = nullptr;
  std::size_t length = 0;
  for (;;) {
    switch (reader.Next(text, length)) {
      case LineReader::Got::Line:
        if (!loader.Take(std::string_view(text, length))) return false;
        break;
      case LineReader::Got::Skipped:
        if (!loader.TakeTooLong()) return false;
        break;
      case LineReader::Got::End:
        return true;
    }
  }
}
