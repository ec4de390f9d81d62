// vizad-match: the pattern tester. Registers the patterns of a file (or of
// -e), reports the ones that look like mistakes (and leaves out, reported,
// the ones that cannot be registered), feeds the lines of chat logs (or
// stdin) and prints one JSON object (or, with --format=text, a plain text)
// for each callback that ran; or counts them, lists the patterns that fired
// (or not), or explains each line, or with --dump prints the forest, or with
// --check only checks the patterns.
//
// Several logs are matched on several threads (-j), each with its own copy
// of the matcher; their output goes through OrderedOutput, which writes it in
// file order, so that it is byte for byte that of one thread. --follow reads
// one log as it grows (tools/LogFollow.h).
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
// Tested by tests/tools and tests/model/differential.py.
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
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
#include "tools/LogFollow.h"
#include "tools/LogSummary.h"
#include "tools/MatchOptions.h"
#include "tools/OrderedOutput.h"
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
constexpr std::size_t kAheadBytes = 4u
                                    << 20;  // -j: output a file ahead of the writer holds in memory

// What every thread reads, set once before the first line is fed.
struct RunSettings {
  const MatchOptions* options = nullptr;  // what the command line asked (borrowed from main)
  std::string_view patternsName;          // the patterns' file, or "-e"
  const char* valueColor = nullptr;       // --color: the colour of captured values
  bool fileNames = false;                 // results name their log file (-H, several files)
};
RunSettings gRun;

// Set when nothing more is to be fed anywhere: -q found a callback, or a
// write failed.
std::atomic<bool> gStop{false};

// What one thread's callbacks need: the line being fed, how to write, and
// where. One per thread: the callback has no context argument.
struct Output {
  std::string text;                           // output not yet written
  std::string_view fileName;                  // the log being fed, as the results name it
  std::string fileMember;                     // with file names: "\"file\":NAME," for JSON
  LineExplainer* explainer = nullptr;         // --explain: the callbacks go to it
  std::uint64_t lineNumber = 0;               // the number of the line being fed
  std::string_view line;                      // the line being fed (--format=text)
  bool lineShown = false;                     // --format=text: the line was written
  bool ran = false;                           // some callback ran (any file of this thread)
  bool lineRan = false;                       // a callback ran for the line being fed
  std::uint64_t linesWithCallback = 0;        // -c, of the file being fed
  std::vector<bool> fired;                    // -l, -L: by pattern line, a callback of it ran
  bool writeFailed = false;                   // a write to stdout failed: stop
  int writeError = 0;                         // its errno
  ReplayProgress* progress = nullptr;         // --log: erased before output is written
  LogSummary* summary = nullptr;              // --log: counts the callbacks
  OrderedOutput* ordered = nullptr;           // -j: where the output goes; null: stdout
  std::size_t fileIndex = 0;                  // -j: the file's place in the order
  std::vector<std::string>* notes = nullptr;  // -j: messages held for the writer
};
thread_local Output gOutput;

// Writes `bytes` to standard output; false (errno kept) when that fails.
bool WriteOut(std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) return false;
  return std::fflush(stdout) == 0;
}

void Flush() {
  if (gOutput.ordered != nullptr) {
    if (!gOutput.text.empty()) gOutput.ordered->Push(gOutput.fileIndex, std::move(gOutput.text));
    gOutput.text.clear();
    return;
  }
  if (gOutput.progress != nullptr && !gOutput.text.empty()) gOutput.progress->Clear();
  if (!gOutput.writeFailed && !WriteOut(gOutput.text)) {
    gOutput.writeFailed = true;
    gOutput.writeError = errno;
    gStop = true;
  }
  gOutput.text.clear();
}

void FlushBeforeRead(void*) {
  if (!gOutput.text.empty()) Flush();
}

// A message for standard error about the file being fed: at once, or with
// -j held until the writer reaches the file, so that messages keep file order.
void Note(const std::string& message) {
  if (gOutput.notes != nullptr) {
    gOutput.notes->push_back(message);
    return;
  }
  Flush();
  if (gOutput.progress != nullptr) gOutput.progress->Clear();
  std::fprintf(stderr, "%s", message.c_str());
}

// The "FILE:" that begins a text result, or nothing.
std::string FilePrefix() {
  return gRun.fileNames ? std::string(gOutput.fileName) + ":" : std::string();
}

// One callback, written as the options ask.
void PrintCall(std::uint32_t id, std::uint32_t userData, CaptureValue* values) {
  gOutput.ran = true;
  gOutput.lineRan = true;
  if (gOutput.summary != nullptr) gOutput.summary->Callback(userData);
  const MatchOptions& options = *gRun.options;
  if (gOutput.explainer != nullptr) {
    gOutput.explainer->Callback(id, userData, values);
  } else if (options.list != PatternList::None) {
    if (userData >= gOutput.fired.size()) gOutput.fired.resize(userData + 1, false);
    gOutput.fired[userData] = true;
  } else if (options.quiet) {
    gStop = true;  // the answer is known
  } else if (options.count) {
    // counted per line
  } else if (options.text) {
    if (!gOutput.lineShown) {
      AppendTextLine(gOutput.text, FilePrefix(), options.numbers ? gOutput.lineNumber : 0,
                     gOutput.line);
      gOutput.lineShown = true;
    }
    AppendTextCallback(gOutput.text, gRun.patternsName, userData, values,
                       CaptureStyle{gRun.valueColor, options.hideSkips});
  } else {
    const std::size_t begin = gOutput.text.size();
    AppendCallbackJson(gOutput.text, gOutput.lineNumber, id, userData, values, gRun.valueColor);
    if (gRun.fileNames) gOutput.text.insert(begin + 1, gOutput.fileMember);
    gOutput.text += '\n';
  }
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "vizad-match: %s\n", message.c_str());
  return 2;
}

std::string FileError(const char* doing, std::string_view name, int error) {
  return std::string(doing) + " " + std::string(name) + ": " + std::strerror(error);
}

int FailFile(const char* doing, std::string_view name, int error) {
  return Fail(FileError(doing, name, error));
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

// Loads the patterns of the file, of standard input or of -e into `loader`,
// which registers them (or, for --check, does not) and collects the
// findings. Returns -1 to go on, else the exit status.
int LoadPatterns(const MatchOptions& options, PatternLoader& loader) {
  const std::string& name = options.patterns;
  if (!options.expressions.empty()) {
    for (const std::string& expression : options.expressions) {
      if (expression.size() > kLongestLine) {
        loader.TakeTooLong();
      } else {
        loader.TakeExpression(expression);
      }
    }
    loader.Finish();
    return -1;
  }
  const bool fromStdin = PatternsFromStdin(options);
  std::FILE* file = fromStdin ? stdin : std::fopen(name.c_str(), "rb");
  if (file == nullptr) return FailFile("cannot open", name, errno);
  LineReader reader(fileno(file), kLongestLine);
  bool failed = false;
  int error = 0;
  try {
    LoadPatternLines(reader, loader);
    failed = reader.Failed();
    error = reader.Error();
  } catch (const std::bad_alloc&) {
    if (!fromStdin) std::fclose(file);
    return FailOutOfMemory(gRun.patternsName, loader.LinesTaken() + 1);
  }
  if (!fromStdin) std::fclose(file);
  if (failed) return FailFile("cannot read", gRun.patternsName, error);
  return -1;
}

// Writes the loader's findings to `stream`, each "FILE:LINE:COL: ...".
void WriteWarnings(std::FILE* stream, std::string_view name, const PatternLoader& loader) {
  std::fputs(FormatLoadFindings(name, loader).c_str(), stream);
}

int Check(const MatchOptions& options, std::string_view name) {
  PatternLoader loader(nullptr, PrintCall, {options.delimiter, options.comments});
  if (const int status = LoadPatterns(options, loader); status >= 0) return status;
  if (!options.quiet) WriteWarnings(stdout, name, loader);
  if (std::fflush(stdout) != 0) return FailFile("cannot write", "standard output", errno);
  return CheckStatus(loader);
}

// -l / -L: the patterns that fired (or never did), once each by pattern
// line, as "FILE:LINE: PATTERN".
void AppendPatternList(const MatchOptions& options, const Vizad& matcher,
                       const std::vector<bool>& fired, std::string& out) {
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
    const bool didFire = line < fired.size() && fired[line];
    if (didFire != (options.list == PatternList::Fired)) continue;
    AppendTextLine(out, std::string(gRun.patternsName) + ':' + std::to_string(line) + ": ", 0,
                   pattern);
  }
}

// What --explain asks for, in the explainer's terms.
ExplainOptions ExplainOptionsFor(const MatchOptions& options) {
  ExplainOptions explainOptions;
  explainOptions.form = options.explain == ExplainForm::Walk   ? ExplainOptions::Form::Walk
                        : options.explain == ExplainForm::Json ? ExplainOptions::Form::Json
                                                               : ExplainOptions::Form::Patterns;
  explainOptions.color = options.explain != ExplainForm::Json && UseColor(options.color);
  explainOptions.onlyPattern = options.onlyPattern;
  explainOptions.hideSkips = options.hideSkips;
  return explainOptions;
}

// Why --pattern K names no pattern, for the error message.
std::string NoSuchPattern(const MatchOptions& options) {
  return "--pattern " + std::to_string(options.onlyPattern) + ": " +
         (options.expressions.empty()
              ? "line " + std::to_string(options.onlyPattern) + " of " +
                    std::string(gRun.patternsName) + " holds no pattern"
              : "there are only " + std::to_string(options.expressions.size()) +
                    " patterns given with -e");
}

// Gives every line of the explanation written from `begin` on the file's
// name: "FILE:" before each text line, "file" first in a JSON object.
void NameFileInExplanation(const MatchOptions& options, std::string& out, std::size_t begin) {
  if (!gRun.fileNames || begin == out.size()) return;
  if (options.explain == ExplainForm::Json) {
    out.insert(begin + 1, gOutput.fileMember);
    return;
  }
  const std::string prefix = FilePrefix();
  std::string named;
  for (std::size_t at = begin; at < out.size();) {
    std::size_t end = out.find('\n', at);
    end = end == std::string::npos ? out.size() : end + 1;
    named += prefix;
    named.append(out, at, end - at);
    at = end;
  }
  out.replace(begin, std::string::npos, named);
}

// Feeds one line read (its time stamp cut with --log) through the matcher,
// or through the explainer when there is one, and counts what it did.
void FeedOneLine(const MatchOptions& options, Vizad& matcher, LineExplainer* explainer,
                 const char* line, std::size_t length) {
  const std::size_t stamp = options.log ? LogStampLength(line, length) : 0;
  const char* fed = line + stamp;
  gOutput.line = std::string_view(fed, length - stamp);
  gOutput.lineShown = false;
  gOutput.lineRan = false;
  if (explainer == nullptr) {
    matcher.FeedLine(fed);  // the empty line too: FeedLine ignores it
  } else {
    explainer->Begin(gOutput.lineNumber, fed);  // what the matcher sees: up to a NUL
    matcher.FeedLine(fed, *explainer);
    const std::size_t begin = gOutput.text.size();
    explainer->Append(gOutput.text);
    NameFileInExplanation(options, gOutput.text, begin);
  }
  if (gOutput.lineRan) ++gOutput.linesWithCallback;
}

// One log to feed.
struct LogFile {
  std::string name;       // as given (or found under a folder with -r); "-": stdin
  std::string shownName;  // as the results and messages name it
};

// What feeding one log came to.
struct FeedEnd {
  bool failed = false;       // it could not be opened or read to its end, or a line was skipped
  bool outOfMemory = false;  // a line did not fit in memory: stop everything
};

// A thread's matcher and what it collects over the logs it feeds.
struct Feeder {
  Vizad* matcher = nullptr;                // borrowed: main's, or the thread's own copy
  std::optional<LineExplainer> explainer;  // --explain
  LogSummary summary;                      // --log
};

// Opens a log; -1 and errno when it cannot be.
int OpenLog(const std::string& name) {
#ifdef _WIN32
  return _open(name.c_str(), _O_RDONLY | _O_BINARY);
#else
  return open(name.c_str(), O_RDONLY | O_CLOEXEC);
#endif
}

void CloseLog(int fd) {
#ifdef _WIN32
  _close(fd);
#else
  close(fd);
#endif
}

// Feeds every line of `log` through the feeder's matcher, writing the
// results as the options ask (to stdout, or with -j to gOutput.ordered).
FeedEnd FeedLog(const MatchOptions& options, const LogFile& log, Feeder& feeder) {
  FeedEnd end;
  const bool fromStdin = log.name == "-";
  const int fd = fromStdin ? fileno(stdin) : OpenLog(log.name);
  if (fd < 0) {
    Note("vizad-match: " + FileError("cannot open", log.shownName, errno) + "\n");
    end.failed = true;
    return end;
  }
  gOutput.fileName = log.shownName;
  gOutput.fileMember.clear();
  if (gRun.fileNames) {
    gOutput.fileMember = "\"file\":";
    AppendJsonString(gOutput.fileMember, log.shownName);
    gOutput.fileMember += ',';
  }
  gOutput.lineNumber = 0;
  gOutput.linesWithCallback = 0;
  // Someone watching (a terminal), or asked, or following: each line's results at once.
  const bool eachLine = options.lineBuffered || options.follow ||
                        (gOutput.ordered == nullptr && (VIZAD_ISATTY(1) || VIZAD_ISATTY(fd)));
  // Input that comes as it happens (a pipe): results before each wait.
  const BeforeRead beforeRead = eachLine || IsRegularFile(fd) || gOutput.ordered != nullptr
                                    ? BeforeRead{}
                                    : BeforeRead{FlushBeforeRead, nullptr};
  const bool showProgress =
      options.log && gOutput.ordered == nullptr && !options.follow && VIZAD_ISATTY(2);
  std::FILE* progressInput = showProgress ? (fromStdin ? stdin : fdopen(dup(fd), "rb")) : nullptr;
  ReplayProgress progress("vizad-match", progressInput, showProgress);
  gOutput.progress = options.log ? &progress : nullptr;
  gOutput.summary = options.log ? &feeder.summary : nullptr;

  std::optional<LogFollower> follower;
  if (options.follow) follower.emplace(log.name, fd);  // it closes fd
  LineReader reader(fd, kLongestLine, beforeRead, follower ? follower->Hook() : Follower{});
  char* line = nullptr;
  std::size_t length = 0;
  std::size_t printedBefore = 0;  // output of the lines before the one being fed
  LineExplainer* explainer = feeder.explainer ? &*feeder.explainer : nullptr;
  try {
    while (!gStop) {
      const LineReader::Got got = reader.Next(line, length);
      if (got == LineReader::Got::End) break;
      ++gOutput.lineNumber;
      progress.LineRead();
      feeder.summary.LineRead();
      if (options.onlyLine != 0 && gOutput.lineNumber != options.onlyLine) continue;
      if (got == LineReader::Got::Skipped) {
        Note("vizad-match: " + log.shownName + ":" + std::to_string(gOutput.lineNumber) +
             ": the line is longer than " + std::to_string(kLongestLine) + " bytes; skipped\n");
        end.failed = true;
        if (options.onlyLine != 0) break;
        continue;
      }
      printedBefore = gOutput.text.size();
      FeedOneLine(options, *feeder.matcher, explainer, line, length);
      feeder.summary.LineFed();
      if ((eachLine && !gOutput.text.empty()) || gOutput.text.size() >= kFlushAt) Flush();
      if (options.onlyLine != 0) break;  // nothing after it is fed
    }
  } catch (const std::bad_alloc&) {
    if (!reader.InLine()) gOutput.text.resize(printedBefore);  // nothing of the failed line
    Flush();
    Note("vizad-match: " + log.shownName + ":" +
         std::to_string(gOutput.lineNumber + (reader.InLine() ? 1 : 0)) +
         ": the line does not fit in memory\n");
    end.failed = end.outOfMemory = true;
  }
  if (reader.Failed()) {
    Note("vizad-match: " + FileError("cannot read", log.shownName, reader.Error()) + "\n");
    end.failed = true;
  }
  if (!follower && !fromStdin) CloseLog(fd);
  if (progressInput != nullptr && progressInput != stdin) std::fclose(progressInput);
  progress.Clear();
  if (options.count && !end.outOfMemory) {
    gOutput.text += FilePrefix() + std::to_string(gOutput.linesWithCallback) + '\n';
  }
  Flush();
  gOutput.progress = nullptr;
  return end;
}

// The logs of the command line: standard input when none is named; with -r,
// every file under a named folder, in name order.
std::vector<LogFile> LogFiles(const MatchOptions& options, bool& failed) {
  std::vector<LogFile> logs;
  if (options.lines.empty()) {
    logs.push_back({"-", "standard input"});
    return logs;
  }
  for (const std::string& name : options.lines) {
    std::error_code error;
    if (!options.recursive || name == "-" || !std::filesystem::is_directory(name, error)) {
      logs.push_back({name, name == "-" ? "standard input" : name});
      continue;
    }
    std::vector<std::string> found;
    std::filesystem::recursive_directory_iterator it(name, error), last;
    for (; !error && it != last; it.increment(error)) {
      if (it->is_regular_file(error)) found.push_back(it->path().string());
    }
    if (error) {
      Fail(FileError("cannot read", name, error.value()));
      failed = true;
    }
    std::sort(found.begin(), found.end());
    for (std::string& path : found) logs.push_back({path, path});
  }
  return logs;
}

// How many threads feed `files` logs: -j, else one per core, never more
// than the logs.
unsigned ThreadsFor(const MatchOptions& options, std::size_t files) {
  unsigned threads = options.jobs != 0 ? options.jobs : std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;
  if (options.follow || options.quiet) threads = 1;
  return static_cast<unsigned>(std::min<std::size_t>(threads, files));
}

// Feeds every log; returns the exit status.
int FeedLogs(const MatchOptions& options, Vizad& matcher, bool patternsFailed) {
  bool failed = patternsFailed;
  const std::vector<LogFile> logs = LogFiles(options, failed);
  gRun.fileNames = options.fileNames == FileNames::Always ||
                   (options.fileNames == FileNames::Auto && (logs.size() > 1 || options.recursive));
  gOutput.text.reserve(kFlushAt + 4096);

  Feeder main;
  main.matcher = &matcher;
  if (options.explain != ExplainForm::None) {
    main.explainer.emplace(matcher, ExplainOptionsFor(options));
    if (options.onlyPattern != 0 && !main.explainer->HasPattern(options.onlyPattern))
      return Fail(NoSuchPattern(options));
    gOutput.explainer = &*main.explainer;
  }
  std::vector<bool> fired;
  bool ran = false;
  bool outOfMemory = false;
  const unsigned threads = ThreadsFor(options, logs.size());
  if (threads <= 1) {
    for (const LogFile& log : logs) {
      if (gStop) break;
      const FeedEnd end = FeedLog(options, log, main);
      failed = failed || end.failed;
      if (end.outOfMemory) {
        outOfMemory = true;
        break;
      }
    }
    fired = gOutput.fired;
    ran = gOutput.ran;
  } else {
    OrderedOutput ordered(logs.size(), kAheadBytes);
    std::vector<std::vector<std::string>> notes(logs.size());  // by log: its messages
    std::vector<char> logFailed(logs.size(), 0);
    std::atomic<std::size_t> next{0};
    std::mutex merge;  // guards what the threads add up at their end
    auto work = [&] {
      Vizad copy(options.delimiter);
      ApplyIndexSetting(copy);
      CopyEvents(matcher, copy, PrintCall);
      Feeder feeder;
      feeder.matcher = &copy;
      if (options.explain != ExplainForm::None) {
        feeder.explainer.emplace(copy, ExplainOptionsFor(options));
        gOutput.explainer = &*feeder.explainer;
      }
      gOutput.ordered = &ordered;
      gOutput.text.reserve(kFlushAt + 4096);
      for (std::size_t index; (index = next++) < logs.size() && !ordered.Cancelled();) {
        gOutput.fileIndex = index;
        gOutput.notes = &notes[index];
        const FeedEnd end = FeedLog(options, logs[index], feeder);
        logFailed[index] = end.failed ? 1 : 0;
        ordered.Done(index);
      }
      const std::lock_guard lock(merge);
      if (fired.size() < gOutput.fired.size()) fired.resize(gOutput.fired.size(), false);
      for (std::size_t i = 0; i < gOutput.fired.size(); ++i) {
        if (gOutput.fired[i]) fired[i] = true;
      }
      ran = ran || gOutput.ran;
      main.summary.Add(feeder.summary);
    };
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) workers.emplace_back(work);
    const bool written = ordered.WriteAll(
        [](std::string_view piece) {
          if (WriteOut(piece)) return true;
          gOutput.writeFailed = true;
          gOutput.writeError = errno;
          return false;
        },
        [&](std::size_t index) {
          for (const std::string& note : notes[index]) std::fputs(note.c_str(), stderr);
          failed = failed || logFailed[index] != 0;
        });
    if (!written) ordered.Cancel();
    for (std::thread& worker : workers) worker.join();
    if (ordered.SpillFailed()) return Fail("cannot write the output held in a temporary file");
  }
  if (options.list != PatternList::None && !outOfMemory) {
    AppendPatternList(options, matcher, fired, gOutput.text);
  }
  gOutput.ordered = nullptr;
  Flush();
  if (gOutput.writeFailed)
    return Fail(std::string("cannot write output: ") + std::strerror(gOutput.writeError));
  if (options.log && !options.quiet) {
    std::fputs(main.summary.Text(std::string(gRun.patternsName)).c_str(), stderr);
  }
  if (options.quiet && ran) return 0;  // as grep -q: a callback ran, whatever failed
  if (failed || outOfMemory) return 2;
  return ran ? 0 : 1;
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
  gRun.options = &options;
  gRun.patternsName = !options.expressions.empty() ? std::string_view("-e")
                      : PatternsFromStdin(options) ? std::string_view("standard input")
                                                   : std::string_view(options.patterns);
  gRun.valueColor =
      options.explain == ExplainForm::None && UseColor(options.color) ? kCaptureColor : nullptr;
  if (options.check) return Check(options, gRun.patternsName);

  Vizad matcher(options.delimiter);
  ApplyIndexSetting(matcher);
  PatternLoader loader(&matcher, PrintCall, {options.delimiter, options.comments});
  if (const int status = LoadPatterns(options, loader); status >= 0) return status;
  if (options.warnings || loader.HasErrors()) {
    // Errors are shown even with --no-warnings: a pattern was left out.
    if (options.warnings) {
      WriteWarnings(stderr, gRun.patternsName, loader);
    } else {
      std::string text;
      for (const PatternWarning& warning : loader.Warnings()) {
        if (IsPatternError(warning.issue))
          text += FormatPatternWarning(gRun.patternsName, warning) + '\n';
      }
      std::fputs(text.c_str(), stderr);
    }
  }

  if (options.dump) {
    gOutput.text = options.dot ? ForestDot(matcher) : ForestJson(matcher) + '\n';
    Flush();
    if (gOutput.writeFailed)
      return Fail(std::string("cannot write output: ") + std::strerror(gOutput.writeError));
    return loader.HasErrors() ? 2 : 0;
  }
  return FeedLogs(options, matcher, loader.HasErrors());
}
