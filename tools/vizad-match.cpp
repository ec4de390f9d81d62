// vizad-match: the pattern tester. Registers the patterns of a file (or of
// -e), reports the ones that look like mistakes, feeds the lines of a chat
// log (or stdin) and prints one JSON object (or, with --format=text, a plain
// text) for each callback that ran; or counts them, lists the patterns that
// fired (or not), or explains each line,
// or with --dump prints the forest, or with --check only checks the patterns.
// The explanation is that of the matcher's real walk and real whole-line
// checks, as its WalkObserver reports them, so it agrees with the callbacks.
//
// It streams with bounded memory: lines are read into one reused buffer
// that never grows past the longest line held (kLongestLine; a longer line
// is reported and skipped) and fed in place, and the output is collected in
// one reused buffer written out in large pieces: at once on a terminal, with
// --line-buffered, and before each wait for more input from a pipe.
//
// A line (or a pattern) is handed to the matcher as a C string: the matcher
// sees it up to its first NUL byte, as it would any line the host passes in.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chatlog/LogStamp.h"
#include "chatlog/ReplayProgress.h"
#include "matcher/Forest.h"
#include "matcher/Vizad.h"
#include "tools/BinaryStdio.h"
#include "tools/CallbackJson.h"
#include "tools/CallbackText.h"
#include "tools/Explain.h"
#include "tools/ForestDot.h"
#include "tools/ForestJson.h"
#include "tools/IndexSetting.h"
#include "tools/JsonText.h"
#include "tools/LineReader.h"
#include "tools/LogSummary.h"
#include "tools/MatchOptions.h"
#include "tools/PatternFile.h"

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#define VIZAD_ISATTY(fd) _isatty(fd)
#else
#include <sys/stat.h>
#include <unistd.h>
#define VIZAD_ISATTY(fd) isatty(fd)
#endif

#ifndef VESK_VERSION
#define VESK_VERSION "unknown"
#endif

namespace {

using vizad::CaptureValue;
using vizad::Vizad;

constexpr std::size_t kFlushAt = 1 << 16;  // output bytes collected before a write

// What the callback needs: the line being fed, how to write, and where.
struct Output {
  std::string text;                       // output not yet written
  const MatchOptions* options = nullptr;  // what the command line asked (borrowed from main)
  std::string_view patternsName;          // the patterns' file, or "-e"
  const char* valueColor = nullptr;       // --color: the colour of captured values
  LineExplainer* explainer = nullptr;     // --explain: the callbacks go to it
  std::uint64_t lineNumber = 0;           // the number of the line being fed
  std::string_view line;                  // the line being fed (--format=text)
  bool lineShown = false;                 // --format=text: the line was written
  bool ran = false;                       // some callback ran
  bool lineRan = false;                   // a callback ran for the line being fed
  std::uint64_t linesWithCallback = 0;    // -c
  std::vector<bool> fired;                // -l, -L: by pattern line, a callback of it ran
  bool writeFailed = false;               // a write to stdout failed: stop
  int writeError = 0;                     // its errno
  ReplayProgress* progress = nullptr;     // --log: erased before output is written
  LogSummary* summary = nullptr;          // --log: counts the callbacks
};
Output gOutput;  // file-local: the callback has no context argument

void Flush() {
  if (gOutput.progress != nullptr && !gOutput.text.empty()) gOutput.progress->Clear();
  if (!gOutput.text.empty() && !gOutput.writeFailed) {
    if (std::fwrite(gOutput.text.data(), 1, gOutput.text.size(), stdout) != gOutput.text.size()) {
      gOutput.writeFailed = true;
      gOutput.writeError = errno;
    }
  }
  gOutput.text.clear();
  if (!gOutput.writeFailed && std::fflush(stdout) != 0) {
    gOutput.writeFailed = true;
    gOutput.writeError = errno;
  }
}

void FlushBeforeRead(void*) {
  if (!gOutput.text.empty()) Flush();
}

// One callback, written as the options ask.
void PrintCall(std::uint32_t id, std::uint32_t userData, CaptureValue* values) {
  gOutput.ran = true;
  gOutput.lineRan = true;
  if (gOutput.summary != nullptr) gOutput.summary->Callback(userData);
  const MatchOptions& options = *gOutput.options;
  if (gOutput.explainer != nullptr) {
    gOutput.explainer->Callback(id, userData, values);
  } else if (options.list != PatternList::None) {
    if (userData >= gOutput.fired.size()) gOutput.fired.resize(userData + 1, false);
    gOutput.fired[userData] = true;
  } else if (options.quiet || options.count) {
    // nothing is written
  } else if (options.text) {
    if (!gOutput.lineShown) {
      AppendTextLine(gOutput.text, options.numbers ? gOutput.lineNumber : 0, gOutput.line);
      gOutput.lineShown = true;
    }
    AppendTextCallback(gOutput.text, gOutput.patternsName, userData, values, gOutput.valueColor);
  } else {
    AppendCallbackJson(gOutput.text, gOutput.lineNumber, id, userData, values, gOutput.valueColor);
    gOutput.text += '\n';
  }
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "vizad-match: %s\n", message.c_str());
  return 2;
}

int FailFile(const char* doing, const std::string& name, int error) {
  return Fail(std::string(doing) + " " + name + ": " + std::strerror(error));
}

// Reports a line that could not be held or fed for want of memory.
int FailOutOfMemory(std::string_view fileName, std::uint64_t lineNumber) {
  return Fail(std::string(fileName) + ":" + std::to_string(lineNumber) +
              ": the line does not fit in memory");
}

// --color's answer: for auto, standard output is a terminal and the user
// has not asked for no colour (NO_COLOR set to anything, or TERM=dumb).
bool UseColor(ColorWhen when) {
  if (when != ColorWhen::Auto) return when == ColorWhen::Always;
  const char* noColor = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  if (noColor != nullptr && noColor[0] != '\0') return false;
  if (term != nullptr && std::strcmp(term, "dumb") == 0) return false;
  return VIZAD_ISATTY(1) != 0;
}

// True when `fd` is a regular file: read in large blocks, nobody waits.
bool IsRegularFile(int fd) {
#ifdef _WIN32
  struct _stat64 info;
  return _fstat64(fd, &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
#else
  struct stat info;
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
#endif
}

// Loads the patterns of the file or of -e into `loader`, which registers
// them (or, for --check, does not) and collects the warnings. Returns -1
// to go on, else the exit status; a bad pattern leaves stdout empty.
int LoadPatterns(const MatchOptions& options, PatternLoader& loader) {
  const std::string& name = options.patterns;
  if (!options.expressions.empty()) {
    for (const std::string& expression : options.expressions) {
      if (expression.size() > kLongestLine ? !loader.TakeTooLong() : !loader.Take(expression))
        break;
    }
  } else {
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) return FailFile("cannot open", name, errno);
    LineReader reader(fileno(file), kLongestLine);
    bool failed = false;
    int error = 0;
    try {
      LoadPatternLines(reader, loader);
      failed = reader.Failed();
      error = reader.Error();
    } catch (const std::bad_alloc&) {
      std::fclose(file);
      return FailOutOfMemory(name, loader.LinesTaken() + 1);
    }
    std::fclose(file);
    if (failed) return FailFile("cannot read", name, error);
  }
  return -1;
}

// Writes the loader's findings to `stream`, each "FILE:LINE:COL: ...".
void WriteWarnings(std::FILE* stream, std::string_view name, const PatternLoader& loader) {
  std::string text;
  for (const PatternWarning& warning : loader.Warnings()) {
    text += FormatPatternWarning(name, warning);
    text += '\n';
  }
  std::fputs(text.c_str(), stream);
}

// The error that stopped a load, as "FILE:N: ...".
int FailLoad(std::string_view name, const PatternLoader& loader) {
  std::string message(name);
  message += ':' + std::to_string(loader.BadLine()) + ": ";
  message += loader.Error() == PatternLoadError::NoSegment
                 ? "pattern yields no segment"
                 : "pattern longer than " + std::to_string(kLongestLine) + " bytes";
  std::fprintf(stderr, "%s\n", message.c_str());
  return 2;
}

int Check(const MatchOptions& options, std::string_view name) {
  PatternLoader loader(nullptr, PrintCall, {options.delimiter, options.comments});
  if (const int status = LoadPatterns(options, loader); status >= 0) return status;
  if (!options.quiet) WriteWarnings(stdout, name, loader);
  if (std::fflush(stdout) != 0) return FailFile("cannot write", "standard output", errno);
  return loader.HasErrors() ? 2 : loader.Warnings().empty() ? 0 : 1;
}

// -l / -L: the patterns that fired (or never did), once each by pattern
// line, as "FILE:LINE: PATTERN".
void AppendPatternList(const MatchOptions& options, const Vizad& matcher, std::string& out) {
  std::vector<std::pair<std::uint32_t, const char*>> patterns;  // pattern line, its text
  for (const auto& [id, record] : matcher.EventRecords()) {
    patterns.emplace_back(record->UserData, record->Pattern);
  }
  std::sort(patterns.begin(), patterns.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::uint32_t previous = 0;
  for (const auto& [line, pattern] : patterns) {
    if (line == previous) continue;  // several events of one line are one pattern
    previous = line;
    const bool fired = line < gOutput.fired.size() && gOutput.fired[line];
    if (fired != (options.list == PatternList::Fired)) continue;
    out += gOutput.patternsName;
    out += ':' + std::to_string(line) + ": ";
    AppendTextLine(out, 0, pattern);
  }
}

// Feeds every line; returns the exit status.
int FeedLines(const MatchOptions& options, Vizad& matcher) {
  const bool fromStdin = options.lines.empty() || options.lines == "-";
  const std::string linesName = fromStdin ? "standard input" : options.lines;
  std::FILE* lines = fromStdin ? stdin : std::fopen(options.lines.c_str(), "rb");
  if (lines == nullptr) return FailFile("cannot open", linesName, errno);
  const int fd = fileno(lines);
  // Someone watching (a terminal), or asked: each line's results at once.
  const bool eachLine = options.lineBuffered || VIZAD_ISATTY(1) || VIZAD_ISATTY(fd);
  // Input that comes as it happens (a pipe): results before each wait.
  const BeforeRead beforeRead =
      eachLine || IsRegularFile(fd) ? BeforeRead{} : BeforeRead{FlushBeforeRead, nullptr};
  gOutput.text.reserve(kFlushAt + 4096);
  ReplayProgress progress("vizad-match", lines, options.log && VIZAD_ISATTY(2));
  LogSummary summary;
  if (options.log) {
    gOutput.progress = &progress;
    gOutput.summary = &summary;
  }

  std::optional<LineExplainer> explainer;
  if (options.explain != ExplainForm::None) {
    ExplainOptions explainOptions;
    explainOptions.form = options.explain == ExplainForm::Walk   ? ExplainOptions::Form::Walk
                          : options.explain == ExplainForm::Json ? ExplainOptions::Form::Json
                                                                 : ExplainOptions::Form::Patterns;
    explainOptions.color = options.explain != ExplainForm::Json && UseColor(options.color);
    explainOptions.onlyPattern = options.onlyPattern;
    explainer.emplace(matcher, explainOptions);
    if (options.onlyPattern != 0 && !explainer->HasPattern(options.onlyPattern)) {
      if (!fromStdin) std::fclose(lines);
      return Fail("--pattern " + std::to_string(options.onlyPattern) + ": " +
                  (options.expressions.empty()
                       ? "line " + std::to_string(options.onlyPattern) + " of " + options.patterns +
                             " holds no pattern"
                       : "there are only " + std::to_string(options.expressions.size()) +
                             " patterns given with -e"));
    }
    gOutput.explainer = &*explainer;
  }

  LineReader reader(fd, kLongestLine, beforeRead);
  char* line = nullptr;
  std::size_t length = 0;
  std::size_t printedBefore = 0;  // output of the lines before the one being fed
  bool skipped = false;           // a line over the limit was skipped
  try {
    for (;;) {
      const LineReader::Got got = reader.Next(line, length);
      if (got == LineReader::Got::End) break;
      ++gOutput.lineNumber;
      progress.LineRead();
      summary.LineRead();
      if (options.onlyLine != 0 && gOutput.lineNumber != options.onlyLine) continue;
      if (got == LineReader::Got::Skipped) {
        Flush();
        progress.Clear();
        std::fprintf(stderr, "vizad-match: %s:%llu: the line is longer than %zu bytes; skipped\n",
                     linesName.c_str(), static_cast<unsigned long long>(gOutput.lineNumber),
                     kLongestLine);
        skipped = true;
        if (options.onlyLine != 0) break;
        continue;
      }
      printedBefore = gOutput.text.size();
      const std::size_t stamp = options.log ? LogStampLength(line, length) : 0;
      const char* fed = line + stamp;
      gOutput.line = std::string_view(fed, length - stamp);
      gOutput.lineShown = false;
      gOutput.lineRan = false;
      if (!explainer) {
        matcher.FeedLine(fed);  // the empty line too: FeedLine ignores it
      } else {
        explainer->Begin(gOutput.lineNumber, fed);  // what the matcher sees: up to a NUL
        matcher.FeedLine(fed, *explainer);
        explainer->Append(gOutput.text);
      }
      summary.LineFed();
      if (gOutput.lineRan) ++gOutput.linesWithCallback;
      if ((eachLine && !gOutput.text.empty()) || gOutput.text.size() >= kFlushAt) Flush();
      if (gOutput.writeFailed) break;
      if (options.onlyLine != 0) break;         // nothing after it is fed
      if (options.quiet && gOutput.ran) break;  // the answer is known
    }
  } catch (const std::bad_alloc&) {
    if (!fromStdin) std::fclose(lines);
    if (!reader.InLine()) gOutput.text.resize(printedBefore);  // nothing of the failed line
    Flush();
    return FailOutOfMemory(linesName, gOutput.lineNumber + (reader.InLine() ? 1 : 0));
  }
  const bool readFailed = reader.Failed();
  const int readError = reader.Error();
  if (!fromStdin) std::fclose(lines);
  if (options.count) gOutput.text += std::to_string(gOutput.linesWithCallback) + '\n';
  if (options.list != PatternList::None) AppendPatternList(options, matcher, gOutput.text);
  Flush();
  progress.Clear();
  if (gOutput.writeFailed)
    return Fail(std::string("cannot write output: ") + std::strerror(gOutput.writeError));
  if (readFailed) return FailFile("cannot read", linesName, readError);
  if (options.log) {
    std::fputs(summary.Text(std::string(gOutput.patternsName)).c_str(), stderr);
  }
  if (skipped) return 2;
  return gOutput.ran ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  UseBinaryStdio();  // lines and output are bytes
  MatchOptions options;
  std::string error;
  switch (ParseMatchOptions(argc, argv, options, error)) {
    case ParseResult::Help:
      std::fputs(kMatchUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 2;
    case ParseResult::Version:
      std::fputs("vizad-match " VESK_VERSION "\n", stdout);
      return std::fflush(stdout) == 0 ? 0 : 2;
    case ParseResult::Error:
      return Fail(error);
    case ParseResult::Run:
      break;
  }
  gOutput.options = &options;
  gOutput.patternsName = options.expressions.empty() ? std::string_view(options.patterns) : "-e";
  gOutput.valueColor =
      options.explain == ExplainForm::None && UseColor(options.color) ? kCaptureColor : nullptr;
  if (options.check) return Check(options, gOutput.patternsName);

  Vizad matcher(options.delimiter);
  ApplyIndexSetting(matcher);
  PatternLoader loader(&matcher, PrintCall, {options.delimiter, options.comments});
  if (const int status = LoadPatterns(options, loader); status >= 0) return status;
  if (options.warnings) WriteWarnings(stderr, gOutput.patternsName, loader);
  if (loader.Error() != PatternLoadError::None) return FailLoad(gOutput.patternsName, loader);

  if (options.dump) {
    gOutput.text = options.dot ? ForestDot(matcher) : ForestJson(matcher) + '\n';
    Flush();
    if (gOutput.writeFailed)
      return Fail(std::string("cannot write output: ") + std::strerror(gOutput.writeError));
    return 0;
  }
  return FeedLines(options, matcher);
}
