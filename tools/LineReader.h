// Reads a file (or a pipe, or a terminal, or bytes already in memory) one
// line at a time into one reused buffer, for vizad-match and the playground
// alike. Lines are split on "\n" with one "\r" before it
// removed; a final "\n" makes no extra empty line. A line longer than the
// limit is not held: it is read past and reported as skipped, so memory stays
// bounded by the limit whatever the input holds.
//
// It reads with the system's read, which returns what a pipe holds now, so
// that a line written into a pipe is handed out at once, not when 64 KB have
// gathered. Tested by tests/tools/vizad_match_test.py (streaming, huge lines,
// the pipe) and the playground's browser test (bytes in memory).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// The longest line the tools hold, in bytes (without its line break): a
// longer line is reported and skipped. Chat lines are far shorter; this
// bounds the memory a broken or hostile log can make the tools take.
inline constexpr std::size_t kLongestLine = std::size_t{1} << 20;

// Calls `hook(context)` before the reader waits for more input (when what
// it holds has no further line), so that results can be written out first.
struct BeforeRead {
  void (*hook)(void* context) = nullptr;
  void* context = nullptr;
};

// What became of a followed input (vizad-match --follow) while the reader
// waited at its end.
enum class FollowEvent {
  Grew,      // more bytes may be there: read again
  Replaced,  // the descriptor now reads a new file (or the truncated one from
             // its start): an unfinished line of the old one is handed out
  Ended,     // stop: the input is over
};

// Called when a read finds the end of the input: waits until the input grew
// or was replaced, and says which; for Replaced, `fd` is set to the
// descriptor to read from now.
struct Follower {
  FollowEvent (*wait)(void* context, int& fd) = nullptr;
  void* context = nullptr;
};

class LineReader {
 public:
  enum class Got {
    Line,     // a line: text and length are set
    Skipped,  // a line longer than the limit was read past; nothing is set
    End,      // the end of the input, or a read error (see Failed)
  };

  // Reads the open descriptor `fd` (not closed here); lines of more than
  // `limit` bytes are skipped.
  LineReader(int fd, std::size_t limit, BeforeRead beforeRead = {});
  // Reads `fd` as it grows: at its end, asks `follower` instead of ending.
  LineReader(int fd, std::size_t limit, BeforeRead beforeRead, Follower follower);
  // Reads `bytes` (borrowed: they must outlive the reader) as a file holding
  // them.
  LineReader(std::string_view bytes, std::size_t limit);

  // The next line, handed out NUL-terminated in place (its "\n", or the "\r"
  // before it, overwritten) and valid until the next call. Throws
  // std::bad_alloc when the buffer cannot grow; InLine() is then true.
  Got Next(char*& text, std::size_t& length);

  bool Failed() const { return failed_; }
  int Error() const { return error_; }  // the errno of the failed read
  // True while Next is reading a line: after it threw, the line it was reading.
  bool InLine() const { return inLine_; }

 private:
  Got NextLine(char*& text, std::size_t& length);
  // Moves the unfinished line to the front, grows the buffer up to what the
  // limit needs, and reads more.
  void Refill();
  // Reads what the input has now into [at, at + room); 0 at its end.
  std::size_t ReadSome(char* at, std::size_t room);

  int fd_;                    // the descriptor read, or -1 for bytes in memory
  std::string_view memory_;   // fd_ == -1: the bytes not yet read
  std::size_t limit_;         // the longest line handed out
  BeforeRead beforeRead_;     // called before each read of the descriptor
  Follower follower_;         // asked at the end of the input; none: the end is the end
  bool cut_ = false;          // the input was replaced: what is held is a whole line
  std::vector<char> buffer_;  // the bytes read, with one spare byte for a NUL
  std::size_t begin_ = 0;     // first byte not yet handed out
  std::size_t end_ = 0;       // end of the bytes read
  bool atEnd_ = false;        // the input is exhausted
  bool skipping_ = false;     // inside a line over the limit: its bytes are dropped
  bool failed_ = false;       // a read failed
  int error_ = 0;             // its errno
  bool inLine_ = false;       // inside Next
};
