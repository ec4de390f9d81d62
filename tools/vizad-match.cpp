// vizad-match: the pattern tester. Registers the patterns of a file with a
// Vizad, feeds it the lines of a chat log (or stdin) and prints one JSON
// object for each callback that ran; or, with --dump, prints the forest.
// With --explain it also shows, after each line's callbacks, the walk of that
// line as the matcher reports it through its WalkObserver: the real walk and
// the real whole-line checks, so the explanation and the callbacks agree.
//
// It streams: lines are read in chunks into one reused buffer and fed in
// place, and the output is collected in one reused buffer written out in large
// pieces, so memory stays flat however long the log is.
//
// A line (or a pattern) is handed to the matcher as a C string: the matcher
// sees it up to its first NUL byte, as it would any line the host passes in.
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "matcher/Forest.h"
#include "matcher/Vizad.h"
#include "tools/CallbackJson.h"
#include "tools/Explain.h"
#include "tools/ForestDot.h"
#include "tools/ForestJson.h"
#include "tools/IndexSetting.h"
#include "tools/JsonText.h"
#include "tools/LogSummary.h"
#include "chatlog/LogStamp.h"
#include "chatlog/ReplayProgress.h"
#include "tools/LineReader.h"
#include "tools/PatternFile.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#define VIZAD_ISATTY(f) _isatty(_fileno(f))
#else
#include <unistd.h>
#define VIZAD_ISATTY(f) isatty(fileno(f))
#endif

namespace {

using vizad::CaptureValue;
using vizad::Vizad;

constexpr const char* kUsage =
    "Usage: vizad-match [OPTIONS] PATTERNS_FILE [LINES_FILE]\n"
    "       vizad-match --dump [--format=json|dot] [--delimiter C] PATTERNS_FILE\n"
    "\n"
    "Registers every non-empty line of PATTERNS_FILE as a Vizad pattern, in file\n"
    "order, with its 1-based line number as the event's user data, then feeds\n"
    "every line of LINES_FILE (or of standard input when it is absent or '-') to\n"
    "the matcher and prints one JSON object per callback, in callback order:\n"
    "\n"
    "  {\"line\":N,\"id\":ID,\"user\":U,\"captures\":[[\"name\",\"value\"],...]}\n"
    "\n"
    "N is the 1-based number of the fed line, ID the event's ID (1, 2, ... in\n"
    "registration order), U its user data. Bytes map one to one to the characters\n"
    "U+0000..U+00FF; control characters, '\"', '\\' and bytes from 0x7F up are\n"
    "escaped.\n"
    "\n"
    "Files are split on \"\\n\" with one \"\\r\" before it removed; a final \"\\n\"\n"
    "makes no extra empty line. The matcher sees a line or a pattern up to its\n"
    "first NUL byte.\n"
    "\n"
    "Options:\n"
    "  --delimiter C  the capture delimiter, one byte other than a line break\n"
    "                 (default '#')\n"
    "  --dump         register the patterns, read no lines, and print the forest\n"
    "  --format=F     with --dump: json (default), one object\n"
    "                 {\"last_id\":N,\"slots\":[{\"slot\":S,\"nodes\":[NODE,...]},...]},\n"
    "                 or dot, a Graphviz graph (vizad-match --dump --format=dot\n"
    "                 pats.txt | dot -Tsvg > forest.svg)\n"
    "  --explain[=F]  after each line's callbacks, show its walk: every node tried,\n"
    "                 in walk order, with its depth, text, the position it was\n"
    "                 tried from and the outcome, and for each candidate the\n"
    "                 verdict of the whole-line check for each of its events.\n"
    "                 F is text (default) or json: then one JSON object a line,\n"
    "                 {\"line\":N,\"text\":...,\"callbacks\":[...],\"trees\":[...]},\n"
    "                 replaces the callback objects\n"
    "  --color[=WHEN] colour the text explanation: auto (the default, and what\n"
    "                 --color alone means: when standard output is a terminal),\n"
    "                 always or never\n"
    "  --line N       feed (and explain) only line N of the input\n"
    "  --pattern K    with --explain: show only the nodes on the path of the\n"
    "                 pattern on line K of PATTERNS_FILE\n"
    "  --log          the lines are a game chat log: a leading time stamp\n"
    "                 \"[Tue Dec 22 14:58:03 2026] \" is cut off before a line is\n"
    "                 fed; a line without one is fed whole\n"
    "  --help         print this text\n"
    "\n"
    "Exit status: 0 when a callback ran (or the dump was printed), 1 when none\n"
    "ran, 2 on an error (bad arguments, an unreadable file, a pattern that yields\n"
    "no segment, a line too long for the memory at hand).\n";

constexpr std::size_t kFlushAt = 1 << 16;  // output bytes collected before a write

// What the callback needs: the number of the line being fed and the output.
struct Output {
  std::string text;
  std::string* calls = &text;  // where callbacks are written: text, or a line's JSON
  std::uint64_t lineNumber = 0;
  bool ran = false;
  bool writeFailed = false;
  ReplayProgress* progress = nullptr;  // --log: erased before output is written
  LogSummary* summary = nullptr;       // --log: counts the callbacks
};
Output gOutput;  // file-local: the callback has no context argument

void Flush() {
  if (gOutput.progress != nullptr && !gOutput.text.empty()) gOutput.progress->Clear();
  if (!gOutput.text.empty() && !gOutput.writeFailed) {
    if (std::fwrite(gOutput.text.data(), 1, gOutput.text.size(), stdout) != gOutput.text.size())
      gOutput.writeFailed = true;
  }
  gOutput.text.clear();
  if (std::fflush(stdout) != 0) gOutput.writeFailed = true;
}

// Writes one callback: {"line":N,"id":...} on a line of its own, or, for an
// --explain=json line, {"id":...} into that line's list of callbacks.
void PrintCall(std::uint32_t id, std::uint32_t userData, CaptureValue* values) {
  std::string& out = *gOutput.calls;
  if (gOutput.calls == &gOutput.text) {
    AppendCallbackJson(out, gOutput.lineNumber, id, userData, values);
    out += '\n';
  } else {
    if (!out.empty()) out += ',';
    AppendCallbackJson(out, std::nullopt, id, userData, values);
  }
  gOutput.ran = true;
  if (gOutput.summary != nullptr) gOutput.summary->Callback(userData);
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "vizad-match: %s\n", message.c_str());
  return 2;
}

int FailFile(const char* doing, const char* name, int error) {
  return Fail(std::string(doing) + " " + name + ": " + std::strerror(error));
}

enum class Explain { None, Text, Json };
enum class Color { Auto, Always, Never };

struct Arguments {
  char delimiter = '#';
  bool dump = false;
  bool dot = false;                 // --format=dot
  bool formatGiven = false;         // --format was given
  Explain explain = Explain::None;  // --explain[=text|json]
  Color color = Color::Auto;        // --color
  bool colorGiven = false;          // --color was given
  std::uint64_t onlyLine = 0;       // --line N; 0: every line
  std::uint32_t onlyPattern = 0;    // --pattern K; 0: every node
  bool log = false;                 // --log: cut the chat log's time stamps
  const char* patterns = nullptr;
  const char* lines = nullptr;  // null or "-": standard input
};

// The value of an option given as "--name=value" or "--name value"; false
// (with the status in `status`) when it is missing.
bool OptionValue(int argc, char** argv, int& i, std::string_view name, std::string_view& value,
                 int& status) {
  const std::string_view arg = argv[i];
  if (arg.size() > name.size()) {
    value = arg.substr(name.size() + 1);
    return true;
  }
  if (++i == argc) {
    status =
        Fail(std::string(name) + (name == "--delimiter" ? " needs a character" : " needs a value") +
             " (see --help)");
    return false;
  }
  value = argv[i];
  return true;
}

// True when `arg` is "--name" or "--name=...".
bool IsOption(std::string_view arg, std::string_view name) {
  return arg.starts_with(name) && (arg.size() == name.size() || arg[name.size()] == '=');
}

// A positive decimal number, or 0 when `text` is not one.
std::uint64_t PositiveNumber(std::string_view text, std::uint64_t limit) {
  std::uint64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || value > limit)
    return 0;
  return value;
}

// Parses the command line; returns -1 to go on, else the exit status.
int ParseArguments(int argc, char** argv, Arguments& args) {
  std::vector<const char*> files;
  bool options = true;
  int status = 2;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string_view value;
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "--help" || arg == "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (options && arg == "--dump") {
      args.dump = true;
    } else if (options && arg == "--log") {
      args.log = true;
    } else if (options && arg == "--explain") {
      args.explain = Explain::Text;
    } else if (options && arg.starts_with("--explain=")) {
      value = arg.substr(std::strlen("--explain="));
      if (value != "text" && value != "json")
        return Fail("--explain takes text or json, not '" + std::string(value) + "' (see --help)");
      args.explain = value == "json" ? Explain::Json : Explain::Text;
    } else if (options && IsOption(arg, "--delimiter")) {
      if (!OptionValue(argc, argv, i, "--delimiter", value, status)) return status;
      if (value.size() != 1)
        return Fail("--delimiter takes one byte, not '" + std::string(value) + "' (see --help)");
      // Files are split on "\n", so no pattern can hold one: such a delimiter
      // could never open a capture.
      if (value[0] == '\n') return Fail("--delimiter cannot be a line break (see --help)");
      args.delimiter = value[0];
    } else if (options && IsOption(arg, "--format")) {
      if (!OptionValue(argc, argv, i, "--format", value, status)) return status;
      if (value != "json" && value != "dot")
        return Fail("--format takes json or dot, not '" + std::string(value) + "' (see --help)");
      args.dot = value == "dot";
      args.formatGiven = true;
    } else if (options && arg == "--color") {
      args.color = Color::Auto;  // as grep: no value means auto
      args.colorGiven = true;
    } else if (options && arg.starts_with("--color=")) {
      value = arg.substr(std::strlen("--color="));
      if (value != "auto" && value != "always" && value != "never")
        return Fail("--color takes auto, always or never, not '" + std::string(value) +
                    "' (see --help)");
      args.color = value == "always"  ? Color::Always
                   : value == "never" ? Color::Never
                                      : Color::Auto;
      args.colorGiven = true;
    } else if (options && IsOption(arg, "--line")) {
      if (!OptionValue(argc, argv, i, "--line", value, status)) return status;
      args.onlyLine = PositiveNumber(value, UINT64_MAX);
      if (args.onlyLine == 0)
        return Fail("--line takes a line number from 1, not '" + std::string(value) + "'");
    } else if (options && IsOption(arg, "--pattern")) {
      if (!OptionValue(argc, argv, i, "--pattern", value, status)) return status;
      args.onlyPattern = static_cast<std::uint32_t>(PositiveNumber(value, UINT32_MAX));
      if (args.onlyPattern == 0)
        return Fail("--pattern takes a line number from 1, not '" + std::string(value) + "'");
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      return Fail("unknown option '" + std::string(arg) + "' (see --help)");
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.empty()) return Fail("missing PATTERNS_FILE (see --help)");
  if (files.size() > 2) return Fail("too many arguments (see --help)");
  if (args.dump && files.size() == 2) return Fail("--dump reads no LINES_FILE (see --help)");
  if (args.dump && (args.explain != Explain::None || args.onlyLine != 0 || args.log))
    return Fail("--dump reads no lines: --explain, --line and --log do not apply (see --help)");
  if (args.formatGiven && !args.dump) return Fail("--format applies to --dump (see --help)");
  if (args.onlyPattern != 0 && args.explain == Explain::None)
    return Fail("--pattern narrows --explain (see --help)");
  if (args.colorGiven && args.explain == Explain::None)
    return Fail("--color applies to --explain (see --help)");
  args.patterns = files[0];
  if (files.size() == 2) args.lines = files[1];
  return -1;
}

// The nodes on the path of the pattern whose user data (line number) is
// `patternLine`: its end node and every node above it. Empty when no pattern
// was registered from that line. The nodes stay the matcher's.
std::unordered_set<const vizad::PatternNode*> PathOfPattern(const Vizad& matcher,
                                                            std::uint32_t patternLine) {
  std::unordered_set<const vizad::PatternNode*> path;
  for (const auto& [id, record] : matcher.EventRecords()) {
    if (record->UserData != patternLine) continue;
    for (const vizad::PatternNode* node = record->Node; node != nullptr; node = node->Parent) {
      path.insert(node);
    }
  }
  return path;
}

// Reports a line that could not be held or fed for want of memory.
int FailOutOfMemory(const char* fileName, std::uint64_t lineNumber) {
  std::fprintf(stderr, "vizad-match: %s:%llu: the line does not fit in memory\n", fileName,
               static_cast<unsigned long long>(lineNumber));
  return 2;
}

// Registers every pattern of the file; returns -1 to go on, else the exit
// status. Nothing is printed before all are in, so a bad pattern leaves
// stdout empty.
int RegisterPatterns(const Arguments& args, Vizad& matcher) {
  std::FILE* patterns = std::fopen(args.patterns, "rb");
  if (patterns == nullptr) return FailFile("cannot open", args.patterns, errno);
  LineReader reader(patterns);
  std::uint32_t number = 0;
  try {
    if (const std::uint32_t bad = RegisterPatternLines(reader, matcher, PrintCall, number);
        bad != 0) {
      std::fclose(patterns);
      std::fprintf(stderr, "%s:%u: pattern yields no segment\n", args.patterns,
                   static_cast<unsigned>(bad));
      return 2;
    }
  } catch (const std::bad_alloc&) {
    std::fclose(patterns);
    return FailOutOfMemory(args.patterns, number + (reader.InLine() ? 1 : 0));
  }
  const bool failed = reader.Failed();
  const int error = errno;
  std::fclose(patterns);
  if (failed) return FailFile("cannot read", args.patterns, error);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  Arguments args;
  if (const int status = ParseArguments(argc, argv, args); status >= 0) return status;

  Vizad matcher(args.delimiter);
  ApplyIndexSetting(matcher);
  if (const int status = RegisterPatterns(args, matcher); status >= 0) return status;

  if (args.dump) {
    gOutput.text = args.dot ? ForestDot(matcher) : ForestJson(matcher) + '\n';
    Flush();
    if (gOutput.writeFailed)
      return Fail(std::string("cannot write output: ") + std::strerror(errno));
    return 0;
  }

  std::unordered_set<const vizad::PatternNode*> onlyNodes;
  if (args.onlyPattern != 0) {
    onlyNodes = PathOfPattern(matcher, args.onlyPattern);
    if (onlyNodes.empty()) {
      return Fail(std::string("--pattern ") + std::to_string(args.onlyPattern) + ": line " +
                  std::to_string(args.onlyPattern) + " of " + args.patterns + " holds no pattern");
    }
  }
  ExplainOptions explainOptions;
  explainOptions.json = args.explain == Explain::Json;
  explainOptions.color =
      args.explain == Explain::Text &&
      (args.color == Color::Always || (args.color == Color::Auto && VIZAD_ISATTY(stdout)));
  explainOptions.onlyNodes = args.onlyPattern != 0 ? &onlyNodes : nullptr;
  LineExplainer explainer(explainOptions);
  std::string lineCalls;  // --explain=json: the callbacks of the line being fed
  if (explainOptions.json) gOutput.calls = &lineCalls;

  const bool fromStdin = args.lines == nullptr || std::strcmp(args.lines, "-") == 0;
  const char* linesName = fromStdin ? "standard input" : args.lines;
  std::FILE* lines = fromStdin ? stdin : std::fopen(args.lines, "rb");
  if (lines == nullptr) return FailFile("cannot open", linesName, errno);
  // Someone watching: show each line's callbacks as soon as they run.
  const bool interactive = VIZAD_ISATTY(stdout) || VIZAD_ISATTY(lines);
  gOutput.text.reserve(kFlushAt + 4096);
  ReplayProgress progress("vizad-match", lines, args.log && VIZAD_ISATTY(stderr));
  LogSummary summary;
  if (args.log) {
    gOutput.progress = &progress;
    gOutput.summary = &summary;
  }

  LineReader reader(lines);
  char* line = nullptr;
  std::size_t length = 0;
  std::size_t printedBefore = 0;  // output of the lines before the one being fed
  try {
    while (reader.Next(line, length)) {
      ++gOutput.lineNumber;
      progress.LineRead();
      summary.LineRead();
      printedBefore = gOutput.text.size();
      if (args.onlyLine != 0 && gOutput.lineNumber != args.onlyLine) continue;
      const char* fed = line + (args.log ? LogStampLength(line, length) : 0);
      if (args.explain == Explain::None) {
        matcher.FeedLine(fed);  // the empty line too: FeedLine ignores it
      } else {
        lineCalls.clear();
        explainer.Begin(gOutput.lineNumber, fed);
        matcher.FeedLine(fed, explainer);
        explainer.Append(gOutput.text, lineCalls);
      }
      summary.LineFed();
      if (interactive || gOutput.text.size() >= kFlushAt) Flush();
      if (gOutput.writeFailed) break;
      if (args.onlyLine != 0) break;  // nothing after it is fed
    }
  } catch (const std::bad_alloc&) {
    if (!fromStdin) std::fclose(lines);
    if (!reader.InLine()) gOutput.text.resize(printedBefore);  // nothing of the failed line
    Flush();
    return FailOutOfMemory(linesName, gOutput.lineNumber + (reader.InLine() ? 1 : 0));
  }
  const bool readFailed = reader.Failed();
  const int readError = errno;
  if (!fromStdin) std::fclose(lines);
  Flush();
  if (gOutput.writeFailed) return Fail(std::string("cannot write output: ") + std::strerror(errno));
  if (readFailed) return FailFile("cannot read", linesName, readError);
  progress.Clear();
  if (args.log) std::fputs(summary.Text(args.patterns).c_str(), stderr);
  return gOutput.ran ? 0 : 1;
}
