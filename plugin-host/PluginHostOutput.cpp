// plugin-host's chat and trace output, through the stand-in host's line
// sinks. Tested by tests/reliability/host_errors_test.py (a closed pipe,
// /dev/full) and tests/tools/replay_progress_test.py (the progress line).
#include "plugin-host/PluginHostOutput.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "chatlog/ReplayProgress.h"
#include "mq2main/HostControl.h"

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
  // Flushed line by line, as a chat window shows each line at once; errno is
  // taken at the failing call, before anything else can change it.
  errno = 0;
  if (std::fprintf(stdout, "%s\n", line) < 0 || std::fflush(stdout) != 0) {
    output->chatError_ = errno != 0 ? errno : EIO;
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
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) chatError_ = errno != 0 ? errno : EIO;
  }
  return chatError_;
}

void IgnoreBrokenPipes() {
#if !defined(_WIN32)
  std::signal(SIGPIPE, SIG_IGN);
#endif
}
