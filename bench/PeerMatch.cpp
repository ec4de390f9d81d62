// peer-match: a regex engine run the way a user would run it instead of
// vizad-match, for the end-to-end comparison (bench/end-to-end.sh): reads a
// patterns file (every non-empty line, in file order, its line number as the
// user data), compiles the patterns' regular expressions (RegexForm) into
// one RE2::Set or one Hyperscan database, then feeds every line of the log
// and prints, for each pattern a line satisfies, the JSON object vizad-match
// prints, its captures from one RE2 pass a hit. The compile time goes to
// standard error.
//
//   peer-match re2|hyperscan PATTERNS_FILE [LINES_FILE]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/Engines.h"
#include "bench/RegexForm.h"
#include "bench/TextFileLines.h"
#include "tests/support/PatternShape.h"
#include "tools/CallbackJson.h"
#include "tools/LineReader.h"

namespace {

// One pattern of the file.
struct FilePattern {
  std::uint32_t UserData;          // its line number in the file
  std::vector<std::string> Names;  // its capture names, in order
};

// Feeds `engine` every line of `lines` and writes the callbacks' JSON.
template <typename Engine>
bool Run(Engine& engine, const std::vector<FilePattern>& patterns, std::FILE* lines) {
  LineReader reader(fileno(lines), kLongestLine);
  std::vector<FoundEvent> found;
  EventSink sink;
  sink.Record = &found;
  std::string out;
  std::uint64_t lineNumber = 0;
  char* text = nullptr;
  std::size_t length = 0;
  for (LineReader::Got got; (got = reader.Next(text, length)) != LineReader::Got::End;) {
    ++lineNumber;  // a line over the limit is skipped, as vizad-match skips it
    if (got == LineReader::Got::Skipped || text[0] == '\0') continue;
    found.clear();
    engine.Feed(text, sink);
    for (FoundEvent& event : found) {
      const FilePattern& pattern = patterns[event.ID - 1];
      std::vector<vizad::CaptureValue> values(event.Captures.size());
      for (std::size_t i = 0; i < values.size(); ++i) {
        values[i].Name = const_cast<char*>(pattern.Names[i].c_str());
        values[i].Value = event.Captures[i].data();
        values[i].Next = i + 1 < values.size() ? &values[i + 1] : nullptr;
      }
      AppendCallbackJson(out, lineNumber, event.ID, pattern.UserData,
                         values.empty() ? nullptr : values.data());
      out += '\n';
    }
    if (out.size() >= (1 << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return !reader.Failed() && std::fflush(stdout) == 0;
}

template <typename Engine>
int CompileAndRun(const char* name, const std::vector<RegexForm>& forms,
                  const std::vector<FilePattern>& patterns, std::FILE* lines) {
  const auto start = std::chrono::steady_clock::now();
  Engine engine(forms);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "peer-match: %s compiled %zu patterns in %.0f ms\n", name, forms.size(), ms);
  return Run(engine, patterns, lines) ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 ||
      (std::strcmp(argv[1], "re2") != 0 && std::strcmp(argv[1], "hyperscan") != 0)) {
    std::fprintf(stderr, "usage: peer-match re2|hyperscan PATTERNS_FILE [LINES_FILE]\n");
    return 2;
  }
  std::vector<TextFileLine> lines;
  if (!ReadNonEmptyLines(argv[2], lines)) return 2;
  std::vector<RegexForm> forms;
  std::vector<FilePattern> patterns;
  for (const TextFileLine& line : lines) {
    const auto id = static_cast<std::uint32_t>(forms.size() + 1);
    forms.push_back(RegexForm::Of(id, line.Text));
    patterns.push_back(FilePattern{line.Number, ReadPattern(line.Text, '#').Captures});
  }
  std::FILE* log = argc == 4 ? std::fopen(argv[3], "rb") : stdin;
  if (log == nullptr) {
    std::perror(argv[3]);
    return 2;
  }
  const int status = std::strcmp(argv[1], "re2") == 0
                         ? CompileAndRun<Re2FormEngine>("RE2::Set", forms, patterns, log)
                         : CompileAndRun<HyperscanFormEngine>("Hyperscan", forms, patterns, log);
  if (log != stdin) std::fclose(log);
  return status;
}
