// An independent reading of a pattern's segments for the forest check and
// the fuzz targets: the capture names in order and the literal runs joined
// between them, worked out from the pattern text alone so that the matcher's
// own answers can be checked against it; and text equality with ASCII
// letters folded, written apart from the matcher's own.
#pragma once

#include <string>
#include <vector>

// A pattern read as runs of literal text and captures:
//   Runs[0] Captures[0] Runs[1] Captures[1] ... Captures[n-1] Runs[n]
// so Runs always holds one more element than Captures.
struct PatternShape {
  std::vector<std::string> Captures;  // capture names, in pattern order
  std::vector<std::string> Runs;      // literal text before, between and after them
  int SegmentCount = 0;               // non-empty segments the pattern yields
};

// Reads `pattern` with capture delimiter `delimiter`. A delimiter doubled in
// literal text stands for itself; in a capture the first one closes it.
inline PatternShape ReadPattern(const std::string& pattern, char delimiter) {
  PatternShape shape;
  shape.Runs.emplace_back();
  bool inCapture = false;
  std::string segment;
  auto complete = [&] {
    if (segment.empty()) return;
    ++shape.SegmentCount;
    if (inCapture) {
      shape.Captures.push_back(segment);
      shape.Runs.emplace_back();
    } else {
      shape.Runs.back() += segment;
    }
    segment.clear();
  };
  // The pattern is a NUL-terminated text: nothing after a NUL counts.
  const std::string text = pattern.substr(0, pattern.find('\0'));
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != delimiter) {
      segment += c;
    } else if (!inCapture && i + 1 < text.size() && text[i + 1] == delimiter) {
      complete();
      segment += c;  // the escaped delimiter opens the next literal segment
      ++i;
    } else {
      complete();
      inCapture = !inCapture;
    }
  }
  complete();
  return shape;
}

// `c` with an ASCII lower-case letter made upper-case.
inline unsigned char FoldForCheck(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 'a' && b <= 'z') ? static_cast<unsigned char>(b - 32) : b;
}

// True when `a` and `b` are equal with ASCII letters compared without case.
inline bool EqualFolded(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldForCheck(a[i]) != FoldForCheck(b[i])) return false;
  }
  return true;
}
