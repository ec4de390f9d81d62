// Fuzz target for the tools' explanation of a line (vizad-match --explain and
// the playground): the input's first byte picks the capture delimiter, the
// rest is patterns, one a line, and the last line is the line fed. Besides
// what the sanitizers catch, it checks with ExplanationDisagreement that the
// explained feed runs the plain feed's callbacks and that each pattern's
// explanation says it fires exactly when its callback ran, with a caret
// inside the line otherwise.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/ExplainAgreement.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 4096) return 0;
  const char delimiter = data[0] == '\n' ? '#' : static_cast<char>(data[0]);
  std::vector<std::string> parts(1);
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == '\n') {
      parts.emplace_back();
    } else {
      parts.back() += static_cast<char>(data[i]);
    }
  }
  const std::string line = parts.back();
  parts.pop_back();
  if (parts.size() > 32) return 0;
  const std::string problem = ExplanationDisagreement(delimiter, parts, line);
  if (!problem.empty()) {
    std::fprintf(stderr, "the explanation disagrees: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
