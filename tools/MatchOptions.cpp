// Parses vizad-match's options: grep's spellings where grep has the habit
// (-e, -c, -n, -q, --color, --line-buffered), "--name=value" and
// "--name value" alike for the options that take a value.
#include "tools/MatchOptions.h"

#include <charconv>
#include <cstdint>
#include <string_view>

// Turns the command line into a MatchOptions, or into a one-line error. ParseMatchOptions walks
// the arguments once, sets a field for each option it meets and collects the rest as file names.
// Only afterwards does CheckCombinations weigh the options against each other, so their order does
// not matter there. Last, the file names get their roles, which depend on whether -e was used. The
// help text repeats by hand what the code does, such as the 1048576 bytes of kLongestLine, so the
// two have to be changed together.
const char* const kMatchUsage =
    "Usage: vizad-match [OPTIONS] PATTERNS_FILE [LINES_FILE]\n"
    "       vizad-match [OPTIONS] -e PATTERN [-e PATTERN]... [LINES_FILE]\n"
    "       vizad-match --check [--delimiter C] [--comments] PATTERNS_FILE\n"
    "       vizad-match --dump [--format=json|dot] [--delimiter C] PATTERNS_FILE\n"
    "\n"
    "Registers every non-empty line of PATTERNS_FILE as a Vizad pattern, in file\n"
    "order, with its 1-based line number as the event's user data (with -e: each\n"
    "PATTERN, numbered 1, 2, ... in order), then feeds every line of LINES_FILE\n"
    "(or of standard input when it is absent or '-') to the matcher and prints\n"
    "one JSON object per callback, in callback order:\n"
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
    "first NUL byte. A line longer than 1048576 bytes is not fed: it is reported\n"
    "with its number on standard error and skipped, so memory stays bounded.\n"
    "\n"
    "Before the lines are fed, the patterns that are accepted but are likely\n"
    "mistakes (an unterminated capture, a trailing delimiter that is dropped,\n"
    "adjacent captures, a duplicate, trailing blanks, a line that looks like a\n"
    "comment) are reported once on standard error as FILE:LINE:COL: warning: ...\n"
    "\n"
    "Options:\n"
    "  -e PATTERN     a pattern given on the command line; may be repeated\n"
    "  --check        read the patterns, register nothing, and print each warning\n"
    "                 (and each error); exit 0 when there is none\n"
    "  --no-warnings  do not print the patterns' warnings before a run\n"
    "  --comments     a line that begins with the delimiter followed by a blank,\n"
    "                 a tab or nothing (\"# combat triggers\") is a comment, not a\n"
    "                 pattern; it still counts as a line\n"
    "  --delimiter C  the capture delimiter, one byte other than a line break\n"
    "                 (default '#')\n"
    "  --format=F     json (the default) or text: each line with a callback, then\n"
    "                 one line per callback with its pattern and captures; with\n"
    "                 --dump: json, one object\n"
    "                 {\"last_id\":N,\"slots\":[{\"slot\":S,\"nodes\":[NODE,...]},...]},\n"
    "                 or dot, a Graphviz graph (vizad-match --dump --format=dot\n"
    "                 pats.txt | dot -Tsvg > forest.svg)\n"
    "  -c, --count    print only the number of lines with a callback\n"
    "  -l             print only the patterns that fired, once each, in pattern\n"
    "                 order, as FILE:LINE: PATTERN (-e:N: for -e)\n"
    "  -L             print only the patterns that never fired: the dead triggers\n"
    "  -n             with --format=text: each line begins with its number and ':'\n"
    "  -q             print nothing and stop at the first callback: the exit\n"
    "                 status tells whether one ran\n"
    "  --dump         register the patterns, read no lines, and print the forest\n"
    "  --explain[=F]  explain each line instead of printing its callbacks. F is\n"
    "                 patterns (the default; text is the same): for each pattern\n"
    "                 the line was tried against, whether it fires, and if not,\n"
    "                 a caret under the first place where the line and the pattern\n"
    "                 part and why; walk: the matcher's walk node by node, each\n"
    "                 node labelled with the pattern lines it serves; json: one\n"
    "                 JSON object a line with both and the callbacks. Columns\n"
    "                 count bytes from 1\n"
    "  --line N       feed (and explain) only line N of the input\n"
    "  --pattern K    with --explain: show only what concerns the pattern on\n"
    "                 line K of PATTERNS_FILE (the K-th -e)\n"
    "  --color[=WHEN] colour the captures (and the explanation): auto (what\n"
    "                 --color alone means, and the default with --explain: when\n"
    "                 standard output is a terminal and neither NO_COLOR is set\n"
    "                 nor TERM=dumb), always or never (the default otherwise)\n"
    "  --line-buffered  write each line's results as soon as it is fed; without\n"
    "                 it they are written at once on a terminal and whenever the\n"
    "                 input has no more to give now (a pipe: tail -f log |\n"
    "                 vizad-match pats.txt), else in large blocks\n"
    "  --log          the lines are a game chat log: a leading time stamp\n"
    "                 \"[Tue Dec 22 14:58:03 2026] \" is cut off before a line is\n"
    "                 fed; a line without one is fed whole. A summary ends\n"
    "                 standard error\n"
    "  -h, --help     print this text\n"
    "  --version      print the program's version\n"
    "\n"
    "Exit status: 0 when a callback ran (or the dump was printed, or --check found\n"
    "nothing), 1 when none ran (or --check warned), 2 on an error (bad arguments,\n"
    "an unreadable file, a pattern that yields no segment, a line over the limit\n"
    "or too long for the memory at hand).\n";

namespace {

// The value of an option given as "--name=value", "--name value" or, for a
// short option, "-evalue"; false when it is missing.
bool OptionValue(int argc, char** argv, int& i, std::size_t nameLength, std::string_view& value) {
  // `nameLength` has to be the exact length of the option's name, since the argument is cut there:
  // "--line=5" with 6 gives "5", and "-efoo" with 2 gives "foo". "--line=" succeeds with an empty
  // value, which the caller has to judge.
  const std::string_view arg = argv[i];
  if (arg.size() > nameLength) {
    value = arg.substr(arg[nameLength] == '=' ? nameLength + 1 : nameLength);
    return true;
  }
  // Moves the caller's loop index on, so that the value is not parsed again as an argument of its
  // own. The value is taken whatever it looks like: "-e" followed by "-x" gives the pattern "-x".
  if (++i == argc) return false;
  value = argv[i];
  return true;
}

// True when `arg` is "--name" or "--name=...".
bool IsOption(std::string_view arg, std::string_view name) {
  // The test of the byte after the name keeps "--line" from claiming "--line-buffered" or a
  // misspelt "--lines".
  return arg.starts_with(name) && (arg.size() == name.size() || arg[name.size()] == '=');
}

// A positive decimal number up to `limit`, or 0 when `text` is not one.
std::uint64_t PositiveNumber(std::string_view text, std::uint64_t limit) {
  std::uint64_t value = 0;
  // from_chars skips no blanks and takes no sign for an unsigned type, so " 5", "+5" and "-5"
  // fail. It stops quietly at the first non-digit, hence the comparison of the end pointer, which
  // refuses "12x". A number too large for 64 bits sets the error code. "0" also returns 0, so
  // callers cannot tell it from a malformed number, and they refuse both alike.
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || value > limit)
    return 0;
  return value;
}

ParseResult Usage(std::string& error, const std::string& message) {
  // Fills `error` and returns the result in one go, so that a check can end its function with a
  // single return statement.
  error = message + " (see --help)";
  return ParseResult::Error;
}

// The checks of combinations, once every option is read.
ParseResult CheckCombinations(const MatchOptions& o, bool formatGiven, bool colorGiven,
                              std::size_t files, std::string& error) {
  // The checks run from top to bottom and the first that fails supplies the message. Later ones
  // lean on earlier ones, so moving a check can change which error the user sees.
  const bool readsLines = !o.dump && !o.check;
  const bool fromExpressions = !o.expressions.empty();
  if (files == 0 && !fromExpressions) return Usage(error, "missing PATTERNS_FILE");
  // With -e the patterns are already there, so the only file left to name is LINES_FILE; without
  // it PATTERNS_FILE comes first and two names are allowed.
  if (files > (fromExpressions ? 1u : 2u)) return Usage(error, "too many arguments");
  if (o.dump && o.check) return Usage(error, "--dump and --check do not go together");
  // The number of files is at most the allowed one here, so reaching it means that a LINES_FILE
  // was named: "--check pats.txt log.txt" counts 2 and is refused, "--check pats.txt" counts 1 and
  // passes.
  if (!readsLines && files == (fromExpressions ? 1u : 2u))
    return Usage(error, std::string(o.dump ? "--dump" : "--check") + " reads no LINES_FILE");
  const bool summary = o.count || o.list != PatternList::None;
  // Asks `colorGiven` rather than `o.color`, because the setting's value alone does not tell
  // whether the user typed it. For the line and pattern numbers 0 can stand for "not given", since
  // the parser refuses 0 as a value.
  if (!readsLines && (o.explain != ExplainForm::None || o.onlyLine != 0 || o.log || summary ||
                      o.numbers || o.lineBuffered || colorGiven))
    return Usage(error, std::string(o.dump ? "--dump" : "--check") +
                            " reads no lines: --explain, --line, --log, -c, -l, -L, -n, --color "
                            "and --line-buffered do not apply");
  if (o.dump && o.text) return Usage(error, "--format=text does not apply to --dump");
  if (!o.dump && formatGiven && o.dot) return Usage(error, "--format=dot applies to --dump");
  if (o.onlyPattern != 0 && o.explain == ExplainForm::None)
    return Usage(error, "--pattern narrows --explain");
  if (o.explain != ExplainForm::None && (summary || o.quiet || o.text))
    return Usage(error,
                 "--explain replaces the output: -c, -l, -L, -q and --format=text do not apply");
  if (o.quiet && summary) return Usage(error, "-q prints nothing: -c, -l and -L do not apply");
  if (o.count && o.list != PatternList::None)
    return Usage(error, "-c counts lines, -l and -L list patterns: choose one");
  if (summary && o.text)
    return Usage(error, "-c, -l and -L replace the output: --format=text does not apply");
  // With --format=text already refused beside --explain, -c, -l and -L, this line also keeps -n
  // from being combined with any of them.
  if (o.numbers && !o.text) return Usage(error, "-n applies to --format=text (JSON has \"line\")");
  return ParseResult::Run;
}

}  // namespace

// Writes into `o` as it goes and touches only the fields whose options occur, so the caller has to
// pass one that holds the defaults. After an error it may be partly filled. `error` is set only
// when the result is Error.
ParseResult ParseMatchOptions(int argc, char** argv, MatchOptions& o, std::string& error) {
  std::vector<std::string> files;
  // Turned off by "--": every argument after it is a file name, even one that begins with a dash.
  bool options = true;
  bool formatGiven = false;
  bool colorGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string_view value;
    // A lone "-" is a file name, the one that stands for standard input as LINES_FILE. The test
    // for an empty argument has to come before arg[0] is read.
    if (!options || arg == "-" || arg.empty() || arg[0] != '-') {
      files.emplace_back(arg);
    } else if (arg == "--") {
      options = false;
    } else if (arg == "--help" || arg == "-h") {
      // Returns at once, before any check of files or combinations, so "--help" works with no
      // PATTERNS_FILE. A bad option to its left is still reported first.
      return ParseResult::Help;
    } else if (arg == "--version") {
      return ParseResult::Version;
    } else if (arg == "--dump") {
      o.dump = true;
    } else if (arg == "--check") {
      o.check = true;
    } else if (arg == "--no-warnings") {
      o.warnings = false;
    } else if (arg == "--comments") {
      o.comments = true;
    } else if (arg == "--log") {
      o.log = true;
    } else if (arg == "--line-buffered") {
      o.lineBuffered = true;
    } else if (arg == "-c" || arg == "--count") {
      o.count = true;
    } else if (arg == "-l" || arg == "-L") {
      // Both options share one field, so the last one given wins: "-l -L" lists the patterns that
      // never fired.
      o.list = arg == "-l" ? PatternList::Fired : PatternList::NeverFired;
    } else if (arg == "-n") {
      o.numbers = true;
    } else if (arg == "-q") {
      o.quiet = true;
    } else if (arg.starts_with("-e")) {
      // Any argument that begins with "-e" lands here, so "-explain" with one dash is the pattern
      // "xplain". "--explain" does not, as its second byte is a dash. Other short options are
      // compared whole and cannot be bundled: "-nq" is an unknown option.
      if (!OptionValue(argc, argv, i, 2, value)) return Usage(error, "-e needs a pattern");
      o.expressions.emplace_back(value);
    } else if (arg == "--explain" || arg.starts_with("--explain=")) {
      // The form is optional, so it is read only after "=" and the next argument is never taken
      // for it: in "--explain walk", "walk" is a file name. 10 is the length of "--explain=".
      value = arg == "--explain" ? "patterns" : arg.substr(10);
      if (value == "patterns" || value == "text") {
        o.explain = ExplainForm::Patterns;
      } else if (value == "walk") {
        o.explain = ExplainForm::Walk;
      } else if (value == "json") {
        o.explain = ExplainForm::Json;
      } else {
        return Usage(error, "--explain takes patterns, text, walk or json, not '" +
                                std::string(value) + "'");
      }
    } else if (IsOption(arg, "--delimiter")) {
      if (!OptionValue(argc, argv, i, 11, value))
        return Usage(error, "--delimiter needs a character");
      // Counts bytes, not characters: an empty value is refused, and so is a character that takes
      // two bytes in UTF-8.
      if (value.size() != 1)
        return Usage(error, "--delimiter takes one byte, not '" + std::string(value) + "'");
      // Files are split on "\n", so no pattern can hold one: such a delimiter
      // could never open a capture.
      if (value[0] == '\n') return Usage(error, "--delimiter cannot be a line break");
      o.delimiter = value[0];
    } else if (IsOption(arg, "--format")) {
      if (!OptionValue(argc, argv, i, 8, value)) return Usage(error, "--format needs a value");
      if (value != "json" && value != "dot" && value != "text")
        return Usage(error, "--format takes json, text or dot, not '" + std::string(value) + "'");
      // Both flags are set anew each time, so the last --format wins. JSON has no flag of its own:
      // it is what remains when both are false.
      o.dot = value == "dot";
      o.text = value == "text";
      formatGiven = true;
    } else if (arg == "--color" || arg.starts_with("--color=")) {
      value = arg == "--color" ? "auto" : arg.substr(8);  // as grep: no value means auto
      if (value != "auto" && value != "always" && value != "never")
        return Usage(error,
                     "--color takes auto, always or never, not '" + std::string(value) + "'");
      o.color = value == "always"  ? ColorWhen::Always
                : value == "never" ? ColorWhen::Never
                                   : ColorWhen::Auto;
      colorGiven = true;
    } else if (IsOption(arg, "--line")) {
      if (!OptionValue(argc, argv, i, 6, value)) return Usage(error, "--line needs a value");
      o.onlyLine = PositiveNumber(value, UINT64_MAX);
      if (o.onlyLine == 0)
        return Usage(error, "--line takes a line number from 1, not '" + std::string(value) + "'");
    } else if (IsOption(arg, "--pattern")) {
      if (!OptionValue(argc, argv, i, 9, value)) return Usage(error, "--pattern needs a value");
      // The limit makes the cast lossless. Without it 4294967296 would be cut to 0, which means
      // that no pattern was chosen.
      o.onlyPattern = static_cast<std::uint32_t>(PositiveNumber(value, UINT32_MAX));
      if (o.onlyPattern == 0)
        return Usage(error,
                     "--pattern takes a line number from 1, not '" + std::string(value) + "'");
    } else {
      return Usage(error, "unknown option '" + std::string(arg) + "'");
    }
  }
  // Done after the loop so that the order of the options does not matter: "--color=never
  // --explain" and "--explain --color=never" both stay without colour.
  if (o.explain != ExplainForm::None && !colorGiven) o.color = ColorWhen::Auto;
  // Has to come before the file names are used: it is what guarantees that files[0] exists when
  // there is no -e, and that no name is left over without a role.
  if (const ParseResult checked =
          CheckCombinations(o, formatGiven, colorGiven, files.size(), error);
      checked != ParseResult::Run)
    return checked;
  if (o.expressions.empty()) {
    o.patterns = files[0];
    if (files.size() == 2) o.lines = files[1];
  } else if (!files.empty()) {
    // With -e the first file name is the input, not the patterns. When none is given, `o.lines`
    // keeps the value it came in with.
    o.lines = files[0];
  }
  return ParseResult::Run;
}
