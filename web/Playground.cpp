// The playground's entry layer: the functions the page's Web Worker calls in
// the WebAssembly module. They hold one matcher and one set of lines, and
// answer with the very text vizad-match prints, made by the same code (the
// tools' line reader, pattern registration, callback objects, explanation and
// forest output), so that the page shows what the tool and the plug-in do.
// Covered by tests/web/playground.test.mjs in a real browser.
//
// Calls: Input(size) for a buffer, the bytes written into it, then Register
// (patterns), LoadLines (lines) or Shown (texts to show); then Feed over the
// lines in slices, Explain for one line, ForestJson, ForestDot and Events. Every answer is a
// NUL-terminated text owned by this layer, valid until the next call, one
// character a byte (Latin-1, as the page's boxes).
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chatlog/LogStamp.h"
#include "matcher/Vizad.h"
#include "tools/CallbackJson.h"
#include "tools/Explain.h"
#include "tools/ForestDot.h"
#include "tools/ForestJson.h"
#include "tools/JsonText.h"
#include "tools/LineReader.h"
#include "tools/PatternCheck.h"
#include "tools/PatternFile.h"
#include "tools/ShowText.h"

namespace {

// One line of the loaded lines: where its NUL-terminated bytes begin in
// Session::lineBytes and what the matcher is fed.
struct LineRef {
  std::size_t offset;  // its first byte
  std::size_t fed;     // bytes cut off before feeding (the log stamp), else 0
};

// What the module holds between calls.
struct Session {
  std::string input;                      // the bytes the page hands over
  std::unique_ptr<vizad::Vizad> matcher;  // the registered patterns; null before
  std::string lineBytes;                  // every loaded line, each ended by a NUL
  std::vector<LineRef> lines;             // the loaded lines, in order
  std::string answer;                     // the text of the last answer
  std::uint64_t lineNumber = 0;           // the line being fed
  LineExplainer* explainer = nullptr;     // Explain: the callbacks go to it
};
Session gSession;  // file-local: the callbacks have no context argument

// The page's boxes hold one character a byte: every text shown (captures,
// lines, patterns, warnings) reads its bytes so, and the page decodes the
// answers one character a byte.
[[maybe_unused]] const bool gShownLatin1 = [] {
  SetShownReading(ShownReading::Latin1);
  return true;
}();

// A callback, as vizad-match prints it: its object on a line of its own, or,
// for an explanation, recorded by the explainer.
void WriteCall(std::uint32_t id, std::uint32_t userData, vizad::CaptureValue* values) {
  if (gSession.explainer != nullptr) {
    gSession.explainer->Callback(id, userData, values);
    return;
  }
  AppendCallbackJson(gSession.answer, gSession.lineNumber, id, userData, values);
  gSession.answer += '\n';
}

// Reads the input buffer line by line, as vizad-match reads a file (lines
// over kLongestLine skipped); an empty input has no line.
template <typename Each>
void ReadInputLines(Each each) {
  LineReader reader(std::string_view(gSession.input), kLongestLine);
  each(reader);
}

const char* Answer(std::string text) {
  gSession.answer = std::move(text);
  return gSession.answer.c_str();
}

}  // namespace

extern "C" {

// A buffer of `size` bytes for the next Register or LoadLines; owned here,
// valid until the next Input.
EMSCRIPTEN_KEEPALIVE char* VizadInput(std::size_t size) {
  gSession.input.assign(size, '\0');
  return gSession.input.data();
}

// Registers the input as a patterns file with captures between `delimiter`
// bytes in a new matcher; with `comments`, comment lines are skipped as
// vizad-match --comments skips them. A bad pattern is left out and every
// other one registered, as vizad-match does. Answers
// {"patterns":N,"findings":[...]}: the patterns registered, and what
// vizad-match --check says of them, in line order, each
// {"line":K,"column":C,"warning":"..."} ("error" for a pattern left out;
// line 0 for the whole input).
EMSCRIPTEN_KEEPALIVE const char* VizadRegister(int delimiter, int comments) {
  const char byte = static_cast<char>(delimiter);
  gSession.matcher = std::make_unique<vizad::Vizad>(byte);
  if (byte == '\n') {
    return Answer(
        R"({"patterns":0,"findings":[{"line":0,"column":0,"error":"the delimiter cannot be a line break"}]})");
  }
  PatternLoader loader(gSession.matcher.get(), WriteCall, {byte, comments != 0});
  ReadInputLines([&](LineReader& reader) { LoadPatternLines(reader, loader); });
  std::string out = R"({"patterns":)" + std::to_string(loader.Registered()) + R"(,"findings":[)";
  bool first = true;
  for (const PatternWarning& warning : loader.Warnings()) {
    if (!first) out += ',';
    first = false;
    out += R"({"line":)" + std::to_string(warning.line) + R"(,"column":)" +
           std::to_string(warning.column) +
           (IsPatternError(warning.issue) ? R"(,"error":)" : R"(,"warning":)");
    AppendJsonString(out, warning.message);
    out += '}';
  }
  return Answer(out + "]}");
}

// Loads the input as the lines to feed; with `log`, each line's chat log
// time stamp is cut off before it is fed, as vizad-match --log does.
// Answers {"lines":N}.
EMSCRIPTEN_KEEPALIVE const char* VizadLoadLines(int log) {
  gSession.lineBytes.clear();
  gSession.lines.clear();
  ReadInputLines([&](LineReader& reader) {
    char* text = nullptr;
    std::size_t length = 0;
    for (LineReader::Got got; (got = reader.Next(text, length)) != LineReader::Got::End;) {
      static char kEmpty[] = "";
      if (got == LineReader::Got::Skipped) {  // over the limit: held as an empty line
        text = kEmpty;
        length = 0;
      }
      const std::size_t stamp = log != 0 ? LogStampLength(text, length) : 0;
      gSession.lines.push_back(LineRef{gSession.lineBytes.size(), stamp});
      if (length > 0) gSession.lineBytes.append(text, length);
      gSession.lineBytes += '\0';
    }
  });
  return Answer(R"({"lines":)" + std::to_string(gSession.lines.size()) + "}");
}

// Feeds lines first..first+count-1 (1-based; clipped to the loaded lines)
// and answers with their callbacks, one JSON object a line, exactly as
// vizad-match prints them.
EMSCRIPTEN_KEEPALIVE const char* VizadFeed(std::uint32_t first, std::uint32_t count) {
  gSession.answer.clear();
  if (!gSession.matcher) return gSession.answer.c_str();
  const std::uint64_t end =
      std::min<std::uint64_t>(std::uint64_t{first} + count, gSession.lines.size() + 1);
  for (std::uint64_t number = first == 0 ? 1 : first; number < end; ++number) {
    const LineRef& line = gSession.lines[number - 1];
    gSession.lineNumber = number;
    gSession.matcher->FeedLine(gSession.lineBytes.data() + line.offset + line.fed);
  }
  return gSession.answer.c_str();
}

// The explanation of line `number` as vizad-match --explain[=json] --line
// `number` [--pattern `patternLine`] prints it: per pattern, or with `json`
// one JSON object with the callbacks, the per-pattern explanations and the
// walk, narrowed to the pattern on line `patternLine` unless that is 0.
// Empty for a line that is not loaded or a pattern line that registered no
// pattern.
EMSCRIPTEN_KEEPALIVE const char* VizadExplain(std::uint32_t number, int json,
                                              std::uint32_t patternLine) {
  std::string out;
  if (!gSession.matcher || number == 0 || number > gSession.lines.size()) {
    return Answer(std::move(out));
  }
  ExplainOptions options;
  options.form = json != 0 ? ExplainOptions::Form::Json : ExplainOptions::Form::Patterns;
  options.onlyPattern = patternLine;
  LineExplainer explainer(*gSession.matcher, options);
  if (patternLine != 0 && !explainer.HasPattern(patternLine)) return Answer(std::move(out));
  const LineRef& line = gSession.lines[number - 1];
  const char* fed = gSession.lineBytes.data() + line.offset + line.fed;
  gSession.lineNumber = number;
  gSession.explainer = &explainer;
  explainer.Begin(number, fed);
  gSession.matcher->FeedLine(fed, explainer);
  gSession.explainer = nullptr;
  explainer.Append(out);
  return Answer(std::move(out));
}

// Each NUL-ended text of the input as the tools show it quoted
// (tools/ShowText.h), one a line: the page's callbacks table shows captures
// by the same rule as the explanation beside it. A shown text never holds a
// line break, which is escaped.
EMSCRIPTEN_KEEPALIVE const char* VizadShown() {
  std::string out;
  const std::string_view input(gSession.input);
  for (std::size_t begin = 0; begin < input.size();) {
    std::size_t end = input.find('\0', begin);
    if (end == std::string_view::npos) end = input.size();
    AppendShownQuoted(out, input.substr(begin, end - begin));
    out += '\n';
    begin = end + 1;
  }
  return Answer(std::move(out));
}

// The forest as vizad-match --dump prints it (without the final "\n").
EMSCRIPTEN_KEEPALIVE const char* VizadForestJson() {
  if (!gSession.matcher) return Answer("{}");
  return Answer(ForestJson(*gSession.matcher));
}

// The forest as vizad-match --dump --format=dot prints it.
EMSCRIPTEN_KEEPALIVE const char* VizadForestDot() {
  if (!gSession.matcher) return Answer("");
  return Answer(ForestDot(*gSession.matcher));
}

// Every event as [ID, user data (the pattern's line), "pattern"], by ID.
EMSCRIPTEN_KEEPALIVE const char* VizadEvents() {
  std::string out = "[";
  if (gSession.matcher) {
    for (const auto& [id, record] : gSession.matcher->EventRecords()) {
      if (out.size() > 1) out += ',';
      out += '[' + std::to_string(id) + ',' + std::to_string(record->UserData) + ',';
      AppendJsonString(out, record->Pattern);
      out += ']';
    }
  }
  out += ']';
  return Answer(std::move(out));
}

}  // extern "C"
