// The line reader of the tools: one buffer, grown at most to the line limit
// plus one read, and lines over the limit read past instead of held. Tested by
// tests/tools/PatternToolsTest.cpp and tests/tools/vizad_match_test.py.
#include "tools/LineReader.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {
constexpr std::size_t kChunk = 1 << 16;  // bytes read at a time
}  // namespace

LineReader::LineReader(int fd, std::size_t limit, BeforeRead beforeRead)
    : fd_(fd), limit_(limit), beforeRead_(beforeRead), buffer_(kChunk + 1) {}

LineReader::LineReader(int fd, std::size_t limit, BeforeRead beforeRead, Follower follower)
    : fd_(fd), limit_(limit), beforeRead_(beforeRead), follower_(follower), buffer_(kChunk + 1) {}

LineReader::LineReader(std::string_view bytes, std::size_t limit)
    : fd_(-1), memory_(bytes), limit_(limit), buffer_(kChunk + 1) {}

LineReader::Got LineReader::Next(char*& text, std::size_t& length) {
  inLine_ = true;
  const Got got = NextLine(text, length);
  inLine_ = false;
  return got;
}

LineReader::Got LineReader::NextLine(char*& text, std::size_t& length) {
  for (;;) {
    char* begin = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    if (auto* newline = static_cast<char*>(std::memchr(begin, '\n', available))) {
      begin_ += static_cast<std::size_t>(newline - begin) + 1;
      if (skipping_) {
        skipping_ = false;
        return Got::Skipped;
      }
      length = static_cast<std::size_t>(newline - begin);
      if (length > 0 && begin[length - 1] == '\r') --length;
      if (length > limit_) return Got::Skipped;
      begin[length] = '\0';
      text = begin;
      return Got::Line;
    }
    if (skipping_ || available > limit_ + 1) {  // +1: a "\r" may still go
      skipping_ = true;
      begin_ = end_ = 0;  // drop what there is of the long line
    }
    if (atEnd_ || (cut_ && (available != 0 || skipping_))) {
      cut_ = false;
      if (skipping_) {
        skipping_ = false;
        return Got::Skipped;
      }
      if (available == 0) return Got::End;
      if (available > limit_) {
        begin_ = end_;
        return Got::Skipped;
      }
      begin[available] = '\0';  // the buffer always keeps one spare byte
      text = begin;
      length = available;
      begin_ = end_;
      return Got::Line;
    }
    cut_ = false;
    Refill();
  }
}

void LineReader::Refill() {
  const std::size_t kept = end_ - begin_;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, kept);
    begin_ = 0;
    end_ = kept;
  }
  const std::size_t most = limit_ + 2 + kChunk;  // a line at the limit, its "\r\n", one read
  if (buffer_.size() - 1 - end_ < kChunk / 2 && buffer_.size() < most) {
    buffer_.resize(buffer_.size() * 2 < most ? buffer_.size() * 2 : most);
  }
  const std::size_t got = ReadSome(buffer_.data() + end_, buffer_.size() - 1 - end_);
  end_ += got;
  if (got != 0) return;
  if (follower_.wait == nullptr || failed_) {
    atEnd_ = true;
    return;
  }
  switch (follower_.wait(follower_.context, fd_)) {
    case FollowEvent::Grew:
      break;
    case FollowEvent::Replaced:
      cut_ = true;  // the bytes held end the old file's last line
      break;
    case FollowEvent::Ended:
      atEnd_ = true;
      break;
  }
}

std::size_t LineReader::ReadSome(char* at, std::size_t room) {
  if (fd_ < 0) {
    const std::size_t got = room < memory_.size() ? room : memory_.size();
    std::memcpy(at, memory_.data(), got);
    memory_.remove_prefix(got);
    return got;
  }
  if (beforeRead_.hook != nullptr) beforeRead_.hook(beforeRead_.context);
  for (;;) {
#ifdef _WIN32
    const int got = _read(fd_, at, static_cast<unsigned>(room < (1u << 30) ? room : (1u << 30)));
#else
    const ssize_t got = read(fd_, at, room);
#endif
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    failed_ = true;
    error_ = errno;
    return 0;
  }
}
