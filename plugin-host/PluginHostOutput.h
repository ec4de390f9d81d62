// plugin-host's two outputs: the chat window on standard output and the
// debug trace on standard error, a line each, with the replay's progress
// line erased before either is written, and the first failure to write the
// chat kept (a closed pipe, a full disk) while the session goes on.
#pragma once

class ReplayProgress;

class HostOutput {
 public:
  // Takes over the stand-in host's chat and trace lines until destroyed.
  // `progress` (borrowed, or null) is cleared before each line is written.
  explicit HostOutput(ReplayProgress* progress);
  ~HostOutput();
  HostOutput(const HostOutput&) = delete;
  HostOutput& operator=(const HostOutput&) = delete;

  // The errno of the first chat line that could not be written, or 0. From
  // then on chat lines are dropped; the session goes on, so that what it
  // records is not lost because nobody reads the chat.
  int ChatError() const { return chatError_; }
  // Flushes the chat output; returns ChatError() afterwards.
  int FinishChat();

 private:
  static void WriteChat(const char* line, void* context);
  static void WriteTrace(const char* line, void* context);

  ReplayProgress* progress_;  // erased before each line; null when none
  int chatError_ = 0;         // first failure on standard output, 0 when none
};

// Makes a write to a closed pipe fail with EPIPE instead of ending the
// process (POSIX; nothing to do on Windows, where it already fails).
void IgnoreBrokenPipes();
