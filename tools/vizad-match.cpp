// vizad-match: the pattern tester. Registers the patterns of a file with a
// Vizad, feeds it the lines of a chat log (or stdin) and prints one JSON
// object for each callback that ran; or, with --dump, prints the forest.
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
#include <string>
#include <string_view>
#include <vector>

#include "matcher/Vizad.h"
#include "tools/ForestJson.h"
#include "tools/JsonText.h"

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
    "Usage: vizad-match [--delimiter C] [--dump] PATTERNS_FILE [LINES_FILE]\n"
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
    "  --delimiter C  the capture delimiter, one byte (default '#')\n"
    "  --dump         register the patterns, read no lines, and print the forest:\n"
    "                 {\"last_id\":N,\"slots\":[{\"slot\":S,\"nodes\":[NODE,...]},...]}\n"
    "  --help         print this text\n"
    "\n"
    "Exit status: 0 when a callback ran (or the dump was printed), 1 when none\n"
    "ran, 2 on an error (bad arguments, an unreadable file, a pattern that yields\n"
    "no segment).\n";

constexpr std::size_t kChunk = 1 << 16;    // bytes read at a time
constexpr std::size_t kFlushAt = 1 << 16;  // output bytes collected before a write

// Reads a file one line at a time into one reused buffer. Each line is handed
// out NUL-terminated in place (its "\n", or the "\r" before it, overwritten),
// valid until the next call.
class LineReader {
 public:
  explicit LineReader(std::FILE* file) : file_(file), buffer_(kChunk + 1) {}

  // The next line, or false at the end of the file or on a read error.
  bool Next(char*& text, std::size_t& length) {
    for (;;) {
      char* begin = buffer_.data() + begin_;
      const std::size_t available = end_ - begin_;
      if (auto* newline = static_cast<char*>(std::memchr(begin, '\n', available))) {
        length = static_cast<std::size_t>(newline - begin);
        if (length > 0 && begin[length - 1] == '\r') --length;
        begin[length] = '\0';
        text = begin;
        begin_ += static_cast<std::size_t>(newline - begin) + 1;
        return true;
      }
      if (atEnd_) {
        if (available == 0) return false;
        begin[available] = '\0';  // the buffer always keeps one spare byte
        text = begin;
        length = available;
        begin_ = end_;
        return true;
      }
      Refill();
    }
  }

  bool Failed() const { return failed_; }

 private:
  // Moves the unfinished line to the front, grows the buffer when the line
  // fills it, and reads more.
  void Refill() {
    const std::size_t kept = end_ - begin_;
    if (begin_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, kept);
      begin_ = 0;
      end_ = kept;
    }
    if (buffer_.size() - 1 - end_ < kChunk / 2) buffer_.resize(buffer_.size() * 2);
    const std::size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - 1 - end_, file_);
    end_ += got;
    if (got == 0) {
      atEnd_ = true;
      failed_ = std::ferror(file_) != 0;
    }
  }

  std::FILE* file_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // first byte not yet handed out
  std::size_t end_ = 0;    // end of the bytes read
  bool atEnd_ = false;
  bool failed_ = false;
};

// What the callback needs: the number of the line being fed and the output.
struct Output {
  std::string text;
  std::uint64_t lineNumber = 0;
  bool ran = false;
  bool writeFailed = false;
};
Output gOutput;  // file-local: the callback has no context argument

void AppendNumber(std::string& out, std::uint64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

void Flush() {
  if (!gOutput.text.empty() && !gOutput.writeFailed) {
    if (std::fwrite(gOutput.text.data(), 1, gOutput.text.size(), stdout) != gOutput.text.size())
      gOutput.writeFailed = true;
  }
  gOutput.text.clear();
  if (std::fflush(stdout) != 0) gOutput.writeFailed = true;
}

void PrintCall(std::uint32_t id, std::uint32_t userData, CaptureValue* values) {
  std::string& out = gOutput.text;
  out += "{\"line\":";
  AppendNumber(out, gOutput.lineNumber);
  out += ",\"id\":";
  AppendNumber(out, id);
  out += ",\"user\":";
  AppendNumber(out, userData);
  out += ",\"captures\":[";
  for (const CaptureValue* pair = values; pair != nullptr; pair = pair->Next) {
    if (pair != values) out += ',';
    out += '[';
    AppendJsonString(out, pair->Name);
    out += ',';
    AppendJsonString(out, pair->Value);
    out += ']';
  }
  out += "]}\n";
  gOutput.ran = true;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "vizad-match: %s\n", message.c_str());
  return 2;
}

int FailFile(const char* doing, const char* name, int error) {
  return Fail(std::string(doing) + " " + name + ": " + std::strerror(error));
}

struct Arguments {
  char delimiter = '#';
  bool dump = false;
  const char* patterns = nullptr;
  const char* lines = nullptr;  // null or "-": standard input
};

// Parses the command line; returns -1 to go on, else the exit status.
int ParseArguments(int argc, char** argv, Arguments& args) {
  std::vector<const char*> files;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "--help" || arg == "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (options && arg == "--dump") {
      args.dump = true;
    } else if (options && (arg == "--delimiter" || arg.starts_with("--delimiter="))) {
      std::string_view value;
      if (arg == "--delimiter") {
        if (++i == argc) return Fail("--delimiter needs a character (see --help)");
        value = argv[i];
      } else {
        value = arg.substr(std::strlen("--delimiter="));
      }
      if (value.size() != 1)
        return Fail("--delimiter takes one byte, not '" + std::string(value) + "' (see --help)");
      args.delimiter = value[0];
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      return Fail("unknown option '" + std::string(arg) + "' (see --help)");
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.empty()) return Fail("missing PATTERNS_FILE (see --help)");
  if (files.size() > 2) return Fail("too many arguments (see --help)");
  if (args.dump && files.size() == 2) return Fail("--dump reads no LINES_FILE (see --help)");
  args.patterns = files[0];
  if (files.size() == 2) args.lines = files[1];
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

  // Register every pattern before anything is printed, so that a bad pattern
  // leaves stdout empty.
  std::FILE* patterns = std::fopen(args.patterns, "rb");
  if (patterns == nullptr) return FailFile("cannot open", args.patterns, errno);
  {
    LineReader reader(patterns);
    char* pattern = nullptr;
    std::size_t length = 0;
    std::uint32_t number = 0;
    while (reader.Next(pattern, length)) {
      ++number;
      if (length == 0) continue;
      if (matcher.RegisterEvent(pattern, PrintCall, number) == 0) {
        std::fclose(patterns);
        std::fprintf(stderr, "%s:%u: pattern yields no segment\n", args.patterns,
                     static_cast<unsigned>(number));
        return 2;
      }
    }
    const bool failed = reader.Failed();
    const int error = errno;
    std::fclose(patterns);
    if (failed) return FailFile("cannot read", args.patterns, error);
  }

  if (args.dump) {
    gOutput.text = ForestJson(matcher);
    gOutput.text += '\n';
    Flush();
    if (gOutput.writeFailed)
      return Fail(std::string("cannot write output: ") + std::strerror(errno));
    return 0;
  }

  const bool fromStdin = args.lines == nullptr || std::strcmp(args.lines, "-") == 0;
  const char* linesName = fromStdin ? "standard input" : args.lines;
  std::FILE* lines = fromStdin ? stdin : std::fopen(args.lines, "rb");
  if (lines == nullptr) return FailFile("cannot open", linesName, errno);
  // Someone watching: show each line's callbacks as soon as they run.
  const bool interactive = VIZAD_ISATTY(stdout) || VIZAD_ISATTY(lines);
  gOutput.text.reserve(kFlushAt + 4096);

  LineReader reader(lines);
  char* line = nullptr;
  std::size_t length = 0;
  while (reader.Next(line, length)) {
    ++gOutput.lineNumber;
    matcher.FeedLine(line);  // the empty line too: FeedLine ignores it
    if (interactive || gOutput.text.size() >= kFlushAt) Flush();
    if (gOutput.writeFailed) break;
  }
  const bool readFailed = reader.Failed();
  const int readError = errno;
  if (!fromStdin) std::fclose(lines);
  Flush();
  if (gOutput.writeFailed) return Fail(std::string("cannot write output: ") + std::strerror(errno));
  if (readFailed) return FailFile("cannot read", linesName, readError);
  return gOutput.ran ? 0 : 1;
}
