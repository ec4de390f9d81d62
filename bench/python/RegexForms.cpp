// regex-forms: the regular expressions of a patterns file, as the
// benchmarks' RegexForm writes them, for the Python binding's benchmark
// (bench/python/bench_scan.py), which hands them to Python's regex engines.
// One JSON object a non-empty pattern line, in file order:
//
//   {"capture":"^(.*?) tells you, (.*)$","detect":"...","runs":["", " tells you, ", ""]}
//
// Strings hold one byte a character (U+0000..U+00FF), as the tools' JSON.
//
//   regex-forms PATTERNS_FILE > FORMS
#include <cstdio>
#include <string>
#include <vector>

#include "bench/RegexForm.h"
#include "bench/TextFileLines.h"
#include "tools/JsonText.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: regex-forms PATTERNS_FILE\n", stderr);
    return 2;
  }
  std::vector<TextFileLine> patterns;
  if (!ReadNonEmptyLines(argv[1], patterns)) return 2;
  std::string out;
  std::uint32_t id = 0;
  for (const TextFileLine& pattern : patterns) {
    const RegexForm form = RegexForm::Of(++id, pattern.Text);
    out += "{\"capture\":";
    AppendJsonString(out, form.CaptureExpression());
    out += ",\"detect\":";
    AppendJsonString(out, form.DetectExpression());
    out += ",\"runs\":[";
    for (const std::string& run : form.Runs) {
      if (&run != &form.Runs.front()) out += ',';
      AppendJsonString(out, run);
    }
    out += "]}\n";
  }
  return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0
             ? 0
             : 2;
}
