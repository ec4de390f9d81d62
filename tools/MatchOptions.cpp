// Parses vizad-match's options: grep's spellings where grep has the habit
// (-e, -c, -n, -q, --color, --line-buffered), "--name=value" and
// "--name value" alike for the options that take a value. Tested by
// tests/tools/vizad_match_test.py.
#include "tools/MatchOptions.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

// One literal joined from adjacent pieces, so each piece carries its own "\n". An option added
// here has to be read in ReadFlag or ReadValued as well, and one whose value may be the next
// argument also belongs in SplitShortOptions' kLongValued.
const char* const kMatchUsage =
    "Usage: vizad-match [OPTIONS] PATTERNS_FILE [LINES_FILE]...\n"
    "       vizad-match [OPTIONS] -e PATTERN [-e PATTERN]... [LINES_FILE]...\n"
    "       vizad-match [OPTIONS] -f PATTERNS_FILE [LINES_FILE]...\n"
    "       vizad-match --check [--delimiter C] [--comments] PATTERNS_FILE\n"
    "       vizad-match --dump [--format=json|dot] [--delimiter C] PATTERNS_FILE\n"
    "\n"
    "Registers every non-empty line of PATTERNS_FILE ('-': standard input) as a\n"
    "Vizad pattern, in file order, with its 1-based line number as the event's\n"
    "user data (with -e: each PATTERN, numbered 1, 2, ... in order), then feeds\n"
    "every line of each LINES_FILE (or of standard input when there is none or\n"
    "it is '-') to the matcher and prints one JSON object per callback, in\n"
    "callback order:\n"
    "\n"
    "  {\"line\":N,\"id\":ID,\"user\":U,\"captures\":[[\"name\",\"value\"],...]}\n"
    "\n"
    "N is the 1-based number of the fed line, ID the event's ID (1, 2, ... in\n"
    "registration order), U its user data. Bytes map one to one to the characters\n"
    "U+0000..U+00FF; control characters, '\"', '\\' and bytes from 0x7F up are\n"
    "escaped. With several LINES_FILEs (or -r, or -H) each object begins with\n"
    "\"file\":NAME, and each text line with NAME:. The output is in file order,\n"
    "however many files are matched at once.\n"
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
    "A pattern that cannot be registered is reported as FILE:LINE:COL: error: ...\n"
    "and left out; every other pattern is registered and the run goes on, and\n"
    "ends with exit status 2.\n"
    "\n"
    "Options:\n"
    "  -e PATTERN     a pattern given on the command line; may be repeated\n"
    "  -f FILE        the patterns file ('-': standard input); every argument\n"
    "                 left is then a LINES_FILE\n"
    "  --check        read the patterns, register nothing, and print each warning\n"
    "                 (and each error); exit 0 when there is none\n"
    "  --no-warnings  do not print the patterns' warnings before a run\n"
    "  --comments     a line that begins with the delimiter followed by a blank,\n"
    "                 a tab or nothing (\"# combat triggers\") is a comment, not a\n"
    "                 pattern; it still counts as a line\n"
    "  --delimiter C  the capture delimiter, one byte other than a line break\n"
    "                 (default '#')\n"
    "  --format=F     json (the default) or text: each line with a callback, then\n"
    "                 one line per callback with its pattern and captures (valid\n"
    "                 UTF-8 as text, control bytes escaped; \"*\" captures dimmed\n"
    "                 with colour); with --dump: json, one object\n"
    "                 {\"last_id\":N,\"slots\":[{\"slot\":S,\"nodes\":[NODE,...]},...]},\n"
    "                 or dot, a Graphviz graph (vizad-match --dump --format=dot\n"
    "                 pats.txt | dot -Tsvg > forest.svg)\n"
    "  --hide-skips   leave the \"*\" captures (the skipped text) out of\n"
    "                 --format=text and the explanation\n"
    "  -c, --count    print only the number of lines with a callback (of each\n"
    "                 file, as FILE:N, with several)\n"
    "  -l             print only the patterns that fired, once each, in pattern\n"
    "                 order, as FILE:LINE: PATTERN (-e:N: for -e)\n"
    "  -L             print only the patterns that never fired: the dead triggers\n"
    "  -n             with --format=text: each line begins with its number and ':'\n"
    "                 (JSON and the explanation always give it)\n"
    "  -q             print nothing and stop at the first callback: the exit\n"
    "                 status tells whether one ran\n"
    "  -H             name the file of each result, even with one LINES_FILE\n"
    "  -h             never name the file of a result\n"
    "  -r             a LINES_FILE that is a folder stands for every file under\n"
    "                 it, in name order ('.' when no LINES_FILE is given)\n"
    "  -j N, --jobs=N  match N files at once (default: one per core); the output\n"
    "                 is the same, byte for byte, as with -j 1\n"
    "  --follow       read the one LINES_FILE as it grows, as tail -F: wait at\n"
    "                 its end, and go on through its truncation or its\n"
    "                 replacement by a new file of that name (log rotation)\n"
    "                 without reading a line twice; it ends on a signal\n"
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
    "                 standard error (not with -q)\n"
    "  --help         print this text\n"
    "  --version      print the program's version\n"
    "\n"
    "Exit status: 0 when a callback ran (or the dump was printed, or --check found\n"
    "nothing), 1 when none ran (or --check warned), 2 on an error (bad arguments,\n"
    "an unreadable file, a pattern that cannot be registered, a line over the\n"
    "limit or too long for the memory at hand), unless -q found a callback.\n";

namespace {

// The value of an option given as "--name=value" or "--name value" (a short
// option's "-evalue" is split before); false when it is missing.
bool OptionValue(const std::vector<std::string>& args, std::size_t& i, std::size_t nameLength,
                 std::string_view& value) {
  // `value` becomes a view into `args`, so it holds only as long as that vector is alive and
  // unchanged.
  const std::string_view arg = args[i];
  if (arg.size() > nameLength) {
    // "--line=5" with nameLength 6 is longer than its name and has '=' at index 6, so the value is
    // "5". "--line=" yields an empty value, not a missing one; refusing that is up to the caller.
    value = arg.substr(arg[nameLength] == '=' ? nameLength + 1 : nameLength);
    return true;
  }
  // The caller's index moves onto the value, so the loop in ParseMatchOptions steps past it and
  // does not take it for an option or a file. A value may therefore begin with '-': "-e" "-x"
  // gives the pattern "-x".
  if (++i == args.size()) return false;
  value = args[i];
  return true;
}

// True when `arg` is "--name" or "--name=...".
bool IsOption(std::string_view arg, std::string_view name) {
  // The character after the name must be '=', or "--lines=3" would pass for "--line". The sizes
  // are compared first, which keeps the index inside `arg`.
  return arg.starts_with(name) && (arg.size() == name.size() || arg[name.size()] == '=');
}

// A positive decimal number up to `limit`, or 0 when `text` is not one.
std::uint64_t PositiveNumber(std::string_view text, std::uint64_t limit) {
  // from_chars takes no blank and no '+', and no '-' for an unsigned type. "12x" stops before the
  // end, an empty text has no digits and a number over 64 bits reports an error: all give 0. So
  // does "0" itself, which lets callers treat 0 as the one sign of a bad number.
  std::uint64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || value > limit)
    return 0;
  return value;
}

// Returns Error so that a check can set the message and leave in one statement.
ParseResult Usage(std::string& error, const std::string& message) {
  error = message + " (see --help)";
  return ParseResult::Error;
}

// The checks of combinations, once every option is read.
ParseResult CheckCombinations(const MatchOptions& o, bool formatGiven, bool colorGiven,
                              std::size_t files, bool patternsGiven, std::string& error) {
  // `files` still counts all free arguments, PATTERNS_FILE among them, because ParseMatchOptions
  // shares them out only after these checks have passed.
  const bool readsLines = !o.dump && !o.check;
  const bool fromExpressions = !o.expressions.empty();
  // ParseMatchOptions relies on this check when it takes the first free argument as the patterns
  // file: without it, an empty list would be indexed.
  if (files == 0 && !fromExpressions && !patternsGiven)
    return Usage(error, "missing PATTERNS_FILE");
  if (fromExpressions && patternsGiven) return Usage(error, "-e and -f do not go together");
  // How many of the free arguments name patterns: none with -e or -f, else one. "--dump pats.txt"
  // has 1 file against 1 and passes; "--dump pats.txt a.log" has 2 and is refused below.
  const std::size_t patternFiles = fromExpressions || patternsGiven ? 0 : 1;
  if (o.dump && o.check) return Usage(error, "--dump and --check do not go together");
  if (!readsLines && files > patternFiles)
    return Usage(error, std::string(o.dump ? "--dump" : "--check") + " reads no LINES_FILE");
  const bool summary = o.count || o.list != PatternList::None;
  // For most of these options the default value (0, None, Auto, false) serves as "not given", so a
  // new option that concerns lines needs a test here. Colour needs its own flag, since --explain
  // alone changes o.color too.
  if (!readsLines && (o.explain != ExplainForm::None || o.onlyLine != 0 || o.log || summary ||
                      o.numbers || o.lineBuffered || colorGiven || o.follow || o.recursive ||
                      o.fileNames != FileNames::Auto || o.jobs != 0))
    return Usage(error, std::string(o.dump ? "--dump" : "--check") +
                            " reads no lines: --explain, --line, --log, -c, -l, -L, -n, -H, -h, "
                            "-r, -j, --follow, --color and --line-buffered do not apply");
  if (o.dump && o.text) return Usage(error, "--format=text does not apply to --dump");
  if (!o.dump && formatGiven && o.dot) return Usage(error, "--format=dot applies to --dump");
  // 0 stands for "no --pattern": ReadValued refuses 0 as a line number, so the two cannot be mixed
  // up.
  if (o.onlyPattern != 0 && o.explain == ExplainForm::None)
    return Usage(error, "--pattern narrows --explain");
  // o.text is set by --format=text alone. "--explain=text" leaves it false and so passes this
  // test.
  if (o.explain != ExplainForm::None && (summary || o.quiet || o.text))
    return Usage(error,
                 "--explain replaces the output: -c, -l, -L, -q and --format=text do not apply");
  if (o.quiet && summary) return Usage(error, "-q prints nothing: -c, -l and -L do not apply");
  if (o.count && o.list != PatternList::None)
    return Usage(error, "-c counts lines, -l and -L list patterns: choose one");
  if (summary && o.text)
    return Usage(error, "-c, -l and -L replace the output: --format=text does not apply");
  // Exactly one free argument may be left after the patterns file: 2 in all for "pats.txt
  // chat.log", 1 with -e or -f. This is also what makes o.lines.front() valid at the end of
  // ParseMatchOptions.
  if (o.follow && (files != patternFiles + 1 || o.recursive))
    return Usage(error, "--follow reads one LINES_FILE");
  if (o.follow && o.onlyLine != 0) return Usage(error, "--follow and --line do not go together");
  return ParseResult::Run;
}

// Sets the option `arg` names when it takes no value; false when it is not
// one of those.
bool ReadFlag(std::string_view arg, MatchOptions& o) {
  // Whole words are compared, so "--dump=x" is no match here; it goes on to ReadValued, which does
  // not know it either, and ends as an unknown option.
  if (arg == "--dump") {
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
  } else if (arg == "--hide-skips") {
    o.hideSkips = true;
  } else if (arg == "--follow") {
    o.follow = true;
  } else if (arg == "-c" || arg == "--count") {
    o.count = true;
  } else if (arg == "-l" || arg == "-L") {
    // Both letters write the same field, so the last one given wins: "-l -L" lists the patterns
    // that never fired. -H and -h below work alike.
    o.list = arg == "-l" ? PatternList::Fired : PatternList::NeverFired;
  } else if (arg == "-n") {
    o.numbers = true;
  } else if (arg == "-q") {
    o.quiet = true;
  } else if (arg == "-H" || arg == "-h") {
    o.fileNames = arg == "-H" ? FileNames::Always : FileNames::Never;
  } else if (arg == "-r") {
    o.recursive = true;
  } else {
    return false;
  }
  return true;
}

// The short options that take a value.
bool TakesValue(char letter) { return letter == 'e' || letter == 'f' || letter == 'j'; }

// Splits "-nc" into "-n" "-c" and "-ne PATTERN" (or "-nePATTERN") into "-n"
// "-e" PATTERN, as grep does: letters up to the first that takes a value,
// which takes the rest of the word (or the next argument).
// A value given as the next argument is copied as it stands.
std::vector<std::string> SplitShortOptions(int argc, char** argv) {
  // The long options that ReadValued reads through OptionValue; the two must stay in step, or a
  // separate value such as "-nc" would be split into letters. --color and --explain are absent
  // because their value comes only after '=': in "--color always" the second word is a free
  // argument.
  static constexpr std::string_view kLongValued[] = {"--delimiter", "--format", "--line",
                                                     "--pattern", "--jobs"};
  std::vector<std::string> args;
  bool options = true;
  bool value = false;  // the argument is the value of the option before
  // Starts at 1 because argv[0] is the program's name.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // The mark holds for one argument only: it is read and cleared here, then set again below if
    // this argument is itself an option waiting for its value.
    const bool isValue = value;
    value = false;
    // The size test lets "-" and an empty argument through as they stand and makes arg[1] below
    // valid. Testing isValue first means that in "-e --" the "--" is a pattern and does not end
    // the options.
    if (isValue || !options || arg.size() < 2 || arg[0] != '-') {
      args.emplace_back(arg);
      continue;
    }
    // The "--" is still copied by the branch below, since ParseMatchOptions has to see it too. The
    // words after it are copied unsplit.
    if (arg == "--") options = false;
    if (arg[1] == '-') {
      // The word has to equal the name: "--line" waits for the next argument, while "--line=5"
      // already holds its value and leaves `value` false.
      value =
          std::find(std::begin(kLongValued), std::end(kLongValued), arg) != std::end(kLongValued);
      args.emplace_back(arg);
      continue;
    }
    // "-nc" becomes "-n" "-c". "-nePAT" becomes "-n" "-e" "PAT". "-ne" ends the word at 'e', so
    // `value` is set and the next argument is copied whole, even if it is "-nc".
    for (std::size_t k = 1; k < arg.size(); ++k) {
      args.push_back(std::string("-") + arg[k]);
      if (TakesValue(arg[k])) {
        if (k + 1 < arg.size()) {
          // The rest is taken as it stands, '=' included: "-e=x" gives the pattern "=x".
          // OptionValue then finds it as the argument after "-e".
          args.emplace_back(arg.substr(k + 1));
        } else {
          value = true;
        }
        // What follows a letter with a value belongs to that value; going on would read the "c" of
        // "-ec" as an option as well.
        break;
      }
    }
  }
  return args;
}

// Which options were given, where their default depends on the others.
struct GivenOptions {
  bool format = false;    // --format
  // Lets an explicit --color=never stand against --explain, which otherwise turns colour to auto.
  bool color = false;     // --color
  // Decides whether the first free argument is the patterns file or already a LINES_FILE, and
  // catches a second -f.
  bool patterns = false;  // -f
};

ParseResult ReadExplain(std::string_view arg, MatchOptions& o, std::string& error) {
  // "--explain=" is 10 characters long. The caller passes only "--explain" or a word that begins
  // with "--explain=", so substr stays in range; an empty value after '=' is refused below.
  const std::string_view value = arg == "--explain" ? "patterns" : arg.substr(10);
  if (value == "patterns" || value == "text") {
    o.explain = ExplainForm::Patterns;
  } else if (value == "walk") {
    o.explain = ExplainForm::Walk;
  } else if (value == "json") {
    o.explain = ExplainForm::Json;
  } else {
    return Usage(error,
                 "--explain takes patterns, text, walk or json, not '" + std::string(value) + "'");
  }
  return ParseResult::Run;
}

ParseResult ReadDelimiter(std::string_view value, MatchOptions& o, std::string& error) {
  // The size is in bytes, so a character that UTF-8 writes in two or more, such as "é", is
  // refused, as is an empty value.
  if (value.size() != 1)
    return Usage(error, "--delimiter takes one byte, not '" + std::string(value) + "'");
  // Files are split on "\n", so no pattern can hold one: such a delimiter
  // could never open a capture.
  if (value[0] == '\n') return Usage(error, "--delimiter cannot be a line break");
  o.delimiter = value[0];
  return ParseResult::Run;
}

ParseResult ReadFormat(std::string_view value, MatchOptions& o, std::string& error) {
  if (value != "json" && value != "dot" && value != "text")
    return Usage(error, "--format takes json, text or dot, not '" + std::string(value) + "'");
  // Both fields are set each time, so the last --format wins: dot followed by json leaves both
  // false, which means JSON. Whether the form suits the run is left to CheckCombinations, since
  // --dump may come later.
  o.dot = value == "dot";
  o.text = value == "text";
  return ParseResult::Run;
}

ParseResult ReadColor(std::string_view arg, MatchOptions& o, std::string& error) {
  // The 8 skips "--color=". A bare --color does not look at the next argument.
  const std::string_view value = arg == "--color" ? "auto" : arg.substr(8);  // as grep: auto
  if (value != "auto" && value != "always" && value != "never")
    return Usage(error, "--color takes auto, always or never, not '" + std::string(value) + "'");
  o.color = value == "always"  ? ColorWhen::Always
            : value == "never" ? ColorWhen::Never
                               : ColorWhen::Auto;
  return ParseResult::Run;
}

// Reads the option at argv[i] that takes a value (moving i past a value
// given as the next argument) into `o`; sets `known` false when argv[i] is
// none of those options.
ParseResult ReadValued(const std::vector<std::string>& args, std::size_t& i, MatchOptions& o,
                       GivenOptions& given, bool& known, std::string& error) {
  const std::string_view arg = args[i];
  std::string_view value;
  // Assumed true and cleared only in the last branch. An unknown option still returns Run, so the
  // caller has to test `known` besides the result.
  known = true;
  if (arg == "-e") {
    if (!OptionValue(args, i, 2, value)) return Usage(error, "-e needs a pattern");
    o.expressions.emplace_back(value);
  } else if (arg == "-f") {
    if (!OptionValue(args, i, 2, value)) return Usage(error, "-f needs a file");
    if (given.patterns) return Usage(error, "-f is given twice");
    given.patterns = true;
    o.patterns = value;
  } else if (arg == "-j" || IsOption(arg, "--jobs")) {
    // The length given to OptionValue must be that of the spelling used: 2 for "-j", 6 for
    // "--jobs", whose '=' is then at index 6.
    if (!OptionValue(args, i, arg == "-j" ? 2 : 6, value))
      return Usage(error, std::string(arg.substr(0, arg == "-j" ? 2 : 6)) + " needs a number");
    // "0", "5000" and "four" all come back as 0 and are refused, so o.jobs == 0 keeps meaning "not
    // given" for CheckCombinations.
    o.jobs = static_cast<unsigned>(PositiveNumber(value, 4096));
    if (o.jobs == 0)
      return Usage(error, "-j takes a number of jobs from 1, not '" + std::string(value) + "'");
  } else if (arg == "--explain" || arg.starts_with("--explain=")) {
    return ReadExplain(arg, o, error);
  } else if (IsOption(arg, "--delimiter")) {
    if (!OptionValue(args, i, 11, value)) return Usage(error, "--delimiter needs a character");
    return ReadDelimiter(value, o, error);
  } else if (IsOption(arg, "--format")) {
    if (!OptionValue(args, i, 8, value)) return Usage(error, "--format needs a value");
    given.format = true;
    return ReadFormat(value, o, error);
  } else if (arg == "--color" || arg.starts_with("--color=")) {
    given.color = true;
    return ReadColor(arg, o, error);
  } else if (IsOption(arg, "--line")) {
    if (!OptionValue(args, i, 6, value)) return Usage(error, "--line needs a value");
    // With this limit the range test in PositiveNumber refuses nothing; a number too large for 64
    // bits is caught by from_chars.
    o.onlyLine = PositiveNumber(value, UINT64_MAX);
    if (o.onlyLine == 0)
      return Usage(error, "--line takes a line number from 1, not '" + std::string(value) + "'");
  } else if (IsOption(arg, "--pattern")) {
    if (!OptionValue(args, i, 9, value)) return Usage(error, "--pattern needs a value");
    // The limit is applied before the cast, so 4294967297 is refused and not cut down to 1.
    o.onlyPattern = static_cast<std::uint32_t>(PositiveNumber(value, UINT32_MAX));
    if (o.onlyPattern == 0)
      return Usage(error, "--pattern takes a line number from 1, not '" + std::string(value) + "'");
  } else {
    known = false;
  }
  return ParseResult::Run;
}

}  // namespace

// Works in four steps: split the words, read the options while gathering free arguments, check the
// combinations, then share the free arguments out between patterns and lines. `o` is not reset, so
// it has to arrive with its defaults, and it may be partly filled when the result is not Run.
ParseResult ParseMatchOptions(int argc, char** argv, MatchOptions& o, std::string& error) {
  const std::vector<std::string> args = SplitShortOptions(argc, argv);
  std::vector<std::string> files;
  bool options = true;
  GivenOptions given;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // "-" counts as a file name, meaning standard input, and after "--" so does a word like "-x".
    // Testing for an empty argument first keeps arg[0] valid.
    if (!options || arg == "-" || arg.empty() || arg[0] != '-') {
      files.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options = false;
      continue;
    }
    // Acts as soon as it is reached: a mistake before it is reported instead, and one after it
    // goes unseen. In "-e --help" the word is a pattern, as ReadValued has already moved past it.
    if (arg == "--help") return ParseResult::Help;
    if (arg == "--version") return ParseResult::Version;
    // Each option is offered to ReadFlag first; only what it leaves goes to ReadValued, which may
    // move `i` over a separate value.
    if (ReadFlag(arg, o)) continue;
    bool known = false;
    if (const ParseResult read = ReadValued(args, i, o, given, known, error);
        read != ParseResult::Run)
      return read;
    if (!known) return Usage(error, "unknown option '" + std::string(arg) + "'");
  }
  // Done after the loop so that the order of --explain and --color does not matter. given.color
  // stays false here, so the checks below do not take this default for an option the user gave.
  if (o.explain != ExplainForm::None && !given.color) o.color = ColorWhen::Auto;
  if (const ParseResult checked =
          CheckCombinations(o, given.format, given.color, files.size(), given.patterns, error);
      checked != ParseResult::Run)
    return checked;
  std::size_t first = 0;
  // For "pats.txt a.log b.log" this takes pats.txt and moves `first` to 1, leaving a.log and b.log
  // as the lines. With -e or -f `first` stays 0 and all free arguments are lines.
  if (o.expressions.empty() && !given.patterns) o.patterns = files[first++];
  o.lines.assign(files.begin() + static_cast<std::ptrdiff_t>(first), files.end());
  // Has to come before stdinLines is worked out: -r without a LINES_FILE reads the current folder,
  // and an empty list would be taken for standard input.
  if (o.recursive && o.lines.empty()) o.lines.emplace_back(".");
  const bool stdinLines =
      o.lines.empty() || std::find(o.lines.begin(), o.lines.end(), "-") != o.lines.end();
  // Standard input can be read through only once, so it cannot give both patterns and lines.
  // --dump and --check read no lines, and for them an empty list is no conflict.
  if (PatternsFromStdin(o) && stdinLines && !o.dump && !o.check)
    return Usage(error, "the patterns come from standard input: give a LINES_FILE");
  if (o.follow && o.lines.front() == "-")
    return Usage(error, "--follow reads a file, not standard input");
  return ParseResult::Run;
}
