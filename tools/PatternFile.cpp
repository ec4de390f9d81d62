// Loads patterns line by line: comment lines skipped when asked, each
// pattern checked, then registered; a bad one reported and left out, the
// rest registered all the same. Tested by tests/tools/vizad_match_test.py
// and the playground test (tests/web).
#include "tools/PatternFile.h"

#include <string>

#include "matcher/Check.h"

PatternLoader::PatternLoader(vizad::Vizad* matcher, vizad::EventCallback callback,
                             PatternCheckOptions options)
    : matcher_(matcher), callback_(callback), checker_(options) {}

void PatternLoader::Fail(PatternLoadError error) {
  if (error_ != PatternLoadError::None) return;
  error_ = error;
  badLine_ = number_;
}

void PatternLoader::Take(std::string_view line) {
  ++number_;
  if (line.empty() || checker_.IsComment(line)) return;
  bool bad = false;
  for (PatternWarning& warning : checker_.Check(number_, line)) {
    bad = bad || IsPatternError(warning.issue);
    warnings_.push_back(std::move(warning));
  }
  if (bad) {
    Fail(PatternLoadError::NoSegment);
    return;
  }
  if (matcher_ != nullptr) {
    // The matcher reads the pattern as a C string: up to its first NUL byte.
    const std::string pattern(line.substr(0, line.find('\0')));
    if (matcher_->RegisterEvent(pattern.c_str(), callback_, number_) == 0) {
      // The check found no fault, yet the matcher refused it (its event IDs
      // are used up): still an error, reported as one.
      warnings_.push_back(
          {number_, 1, PatternIssue::NoSegment, "the matcher refused the pattern; it is left out"});
      Fail(PatternLoadError::NoSegment);
      return;
    }
  }
  ++registered_;
}

void PatternLoader::TakeExpression(std::string_view pattern) {
  if (pattern.empty()) {
    warnings_.push_back({number_ + 1, 1, PatternIssue::EmptyPattern,
                         "an empty pattern registers nothing and fires on no line"});
  }
  Take(pattern);
}

void PatternLoader::TakeTooLong() {
  ++number_;
  warnings_.push_back({number_, 1, PatternIssue::TooLong,
                       "the line is longer than " + std::to_string(kLongestLine) +
                           " bytes; the pattern is left out"});
  Fail(PatternLoadError::TooLong);
}

void PatternLoader::Finish() {
  if (registered_ != 0 || error_ != PatternLoadError::None) return;
  for (const PatternWarning& warning : warnings_) {
    if (warning.issue == PatternIssue::EmptyPattern) return;  // said already
  }
  warnings_.push_back({0, 0, PatternIssue::NoPattern,
                       number_ == 0 ? "no pattern: the patterns are empty"
                                    : "no pattern: every line is empty or a comment"});
}

void LoadPatternLines(LineReader& reader, PatternLoader& loader) {
  char* text = nullptr;
  std::size_t length = 0;
  for (;;) {
    switch (reader.Next(text, length)) {
      case LineReader::Got::Line:
        loader.Take(std::string_view(text, length));
        break;
      case LineReader::Got::Skipped:
        loader.TakeTooLong();
        break;
      case LineReader::Got::End:
        loader.Finish();
        return;
    }
  }
}

std::string FormatLoadFindings(std::string_view file, const PatternLoader& loader) {
  std::string text;
  for (const PatternWarning& warning : loader.Warnings()) {
    text += FormatPatternWarning(file, warning);
    text += '\n';
  }
  return text;
}

int CheckStatus(const PatternLoader& loader) {
  return loader.HasErrors() ? 2 : loader.Warnings().empty() ? 0 : 1;
}

CheckReport CheckPatternText(std::string_view patterns, std::string_view file,
                             PatternCheckOptions options) {
  PatternLoader loader(nullptr, nullptr, options);
  LineReader reader(patterns, kLongestLine);
  LoadPatternLines(reader, loader);
  return CheckReport{FormatLoadFindings(file, loader), CheckStatus(loader)};
}

void CopyEvents(const vizad::Vizad& from, vizad::Vizad& to, vizad::EventCallback callback) {
  for (const auto& [id, record] : from.EventRecords()) {
    [[maybe_unused]] const std::uint32_t copy =
        to.RegisterEvent(record->Pattern, callback, record->UserData);
    VIZAD_DCHECK(copy == id);  // the same patterns in the same order: the same IDs
  }
}
