// plugin-host's chat and trace output, through the stand-in host's line
// sinks. Tested by tests/reliability/host_errors_test.py (a closed pipe,
// /dev/full, in both builds) and tests/tools/replay_progress_test.py (the
// progress line).
#include "plugin-host/PluginHostOutput.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "chatlog/ReplayProgress.h"
#include "mq2main/HostControl.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

// Forgets the last error, so that a failing write leaves its own.
void ClearWriteError() {
  errno = 0;
#if defined(_WIN32)
  SetLastError(0);
#endif
}

// The cause of the write to standard output that just failed, as an errno.
// The Windows C runtime gives a pipe whose reader is gone EINVAL (its
// default for the system's "pipe not connected"), so the system's own error
// is read first there; a failure that left no cause is EIO.
int WriteError() {
#if defined(_WIN32)
  switch (GetLastError()) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      break;
  }
#endif
  return errno != 0 ? errno : EIO;
}

// Whether standard output has failed: the Windows C runtime can report a
// failed write through the stream's error flag alone, with fprintf and
// fflush both returning success.
bool ChatFailed(bool callFailed) { return callFailed || std::ferror(stdout) != 0; }

}  // namespace

HostOutput::HostOutput(ReplayProgress* progress) : progress_(progress) {
  HostSetChatSink(&HostOutput::WriteChat, this);
  HostSetTraceSink(&HostOutput::WriteTrace, this);
}

HostOutput::~HostOutput() {
  HostSetChatSink(nullptr, nullptr);
  HostSetTraceSink(nullptr, nullptr);
}

void HostOutput::WriteChat(const char* line, void* context) {
  auto* output = static_cast<HostOutput*>(context);
  if (output->chatError_ != 0) return;  // nobody reads the chat any more
  if (output->progress_ != nullptr) output->progress_->Clear();
  // Flushed line by line, as a chat window shows each line at once; the
  // cause is taken at the failing call, before anything else can change it.
  ClearWriteError();
  if (ChatFailed(std::fprintf(stdout, "%s\n", line) < 0 || std::fflush(stdout) != 0)) {
    output->chatError_ = WriteError();
  }
}

void HostOutput::WriteTrace(const char* line, void* context) {
  auto* output = static_cast<HostOutput*>(context);
  if (output->progress_ != nullptr) output->progress_->Clear();
  std::fprintf(stderr, "%s\n", line);  // no one to tell when the trace cannot be written
  std::fflush(stderr);
}

int HostOutput::FinishChat() {
  if (chatError_ == 0) {
    ClearWriteError();
    if (ChatFailed(std::fflush(stdout) != 0)) chatError_ = WriteError();
  }
  return chatError_;
}

void IgnoreBrokenPipes() {
#if !defined(_WIN32)
  std::signal(SIGPIPE, SIG_IGN);
#endif
}
