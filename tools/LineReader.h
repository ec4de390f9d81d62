// Reading a patterns file or a chat log line by line, for vizad-match and the
// playground alike: files are split on "\n" with one "\r" before it removed,
// and a final "\n" makes no extra empty line. Covered by
// tests/tools/vizad_match_test.py and the playground's browser test.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

// Reads a file one line at a time into one reused buffer. Each line is handed
// out NUL-terminated in place (its "\n", or the "\r" before it, overwritten),
// valid until the next call.
// Keeps `file` (borrowed) for its whole life; the caller closes it after.
class LineReader {
  static constexpr std::size_t kChunk = 1 << 16;  // bytes read at a time

 public:
  explicit LineReader(std::FILE* file) : file_(file), buffer_(kChunk + 1) {}

  // The next line, or false at the end of the file or on a read error.
  // Throws std::bad_alloc when the line does not fit in memory; InLine() is
  // then true.
  bool Next(char*& text, std::size_t& length) {
    inLine_ = true;
    const bool got = NextLine(text, length);
    inLine_ = false;
    return got;
  }

  bool Failed() const { return failed_; }
  // True while Next is reading a line: after it threw, the line it was reading.
  bool InLine() const { return inLine_; }

 private:
  bool NextLine(char*& text, std::size_t& length) {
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

  std::FILE* file_;          // the file read (borrowed; the caller closes it)
  std::vector<char> buffer_;  // the bytes read, with one spare byte for a NUL
  std::size_t begin_ = 0;  // first byte not yet handed out
  std::size_t end_ = 0;    // end of the bytes read
  bool atEnd_ = false;
  bool failed_ = false;
  bool inLine_ = false;  // inside Next
};
