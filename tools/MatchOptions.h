// vizad-match's command line: what it asks for, parsed and checked for
// combinations that make no sense, and its --help text. Short options
// combine as grep's do ("-nc", "-ne PATTERN", "-j4"). Tested by
// tests/tools/vizad_match_test.py (bad values and combinations).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What --explain writes.
enum class ExplainForm { None, Patterns, Walk, Json };
// -l / -L: a summary of the patterns instead of the callbacks.
enum class PatternList { None, Fired, NeverFired };
// --color's WHEN.
enum class ColorWhen { Auto, Always, Never };
// -H / -h: whether results name the log file they come from.
enum class FileNames { Auto, Always, Never };

struct MatchOptions {
  char delimiter = '#';
  bool dump = false;                        // print the forest and read no lines
  bool dot = false;                         // --format=dot with --dump
  bool text = false;                        // --format=text: lines and captures in plain text
  bool check = false;                       // --check: report the patterns, register nothing
  bool warnings = true;                     // a run prints its patterns' warnings (--no-warnings)
  bool comments = false;                    // --comments: "# ..." lines are comments
  ExplainForm explain = ExplainForm::None;  // --explain[=patterns|text|walk|json]
  ColorWhen color = ColorWhen::Never;       // --color[=WHEN]; --explain alone: auto
  bool lineBuffered = false;                // --line-buffered: write after every line
  bool count = false;                       // -c, --count: the number of lines with a callback
  PatternList list = PatternList::None;     // -l, -L: the patterns that fired, or never did
  bool numbers = false;                     // -n: line numbers in the text form
  bool quiet = false;                       // -q: no output; stop at the first callback
  bool hideSkips = false;                   // --hide-skips: "*" captures left out of the text
  std::uint64_t onlyLine = 0;               // --line N; 0: every line
  std::uint32_t onlyPattern = 0;            // --pattern K; 0: every pattern
  bool log = false;                         // --log: cut the chat log's time stamps
  bool follow = false;                      // --follow: read the log as it grows, as tail -F
  bool recursive = false;                   // -r: the log files of folders, recursively
  FileNames fileNames = FileNames::Auto;    // -H / -h
  unsigned jobs = 0;                        // -j N: files matched at once; 0: one per core
  std::vector<std::string> expressions;     // -e PATTERN, in order
  std::string patterns;                     // PATTERNS_FILE (or -f FILE); "-": standard input
  std::vector<std::string> lines;           // the LINES_FILEs; none: standard input
};

// The --help text.
extern const char* const kMatchUsage;

// What the parse asks of the program.
enum class ParseResult { Run, Help, Version, Error };

// Parses argv into `options`; on Error, `error` is the message without the
// program's name (and ends with "(see --help)" when the usage is at fault).
ParseResult ParseMatchOptions(int argc, char** argv, MatchOptions& options, std::string& error);

// True when the patterns come from standard input ("-f -", or "-" as
// PATTERNS_FILE).
inline bool PatternsFromStdin(const MatchOptions& o) {
  return o.expressions.empty() && o.patterns == "-";
}
