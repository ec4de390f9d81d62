// plugin-host's session: interprets each session line as a typed command, a
// host control or an incoming chat line, and drives the loaded plug-in.
#pragma once

#include <cstdio>
#include <string>

#include "plugin-host/PluginHostLoader.h"

class ReplayMeter;

class HostSession {
 public:
  // Drives `plugin` (borrowed; it must outlive the session), which was loaded
  // from `pluginPath`. With `chatOnly`, every line is a chat line.
  HostSession(PluginLibrary& plugin, std::string pluginPath, bool chatOnly);

  // Runs every line of `input` (borrowed, read to its end). Returns false when
  // the session had to stop because the plug-in could not be loaded again.
  bool RunAll(std::FILE* input);
  // Runs one line (without its line break). Returns false as RunAll does.
  bool RunLine(const std::string& line);

  // Replaying a chat log: each line read and fed is counted by `meter`
  // (borrowed, or null), and with `cutLogStamps` the chat log's time stamp
  // is cut off each chat line before it is fed. Call before RunAll.
  void Replay(ReplayMeter* meter, bool cutLogStamps) {
    meter_ = meter;
    cutLogStamps_ = cutLogStamps;
  }

  // Number of control lines that were rejected.
  int RejectedLines() const { return rejectedLines_; }

 private:
  bool RunControl(const std::string& line);
  void RunCommand(const std::string& line);
  void Reject(const std::string& line);

  PluginLibrary& plugin_;   // the plug-in being driven
  std::string pluginPath_;  // where :reload loads it from
  bool chatOnly_;           // every line is chat
  long lineNumber_ = 0;     // of the line being run, from 1
  int rejectedLines_ = 0;   // control lines that were not understood

  ReplayMeter* meter_ = nullptr;  // counts a replay; null when none is counted
  bool cutLogStamps_ = false;     // cut the chat log's time stamps (--log)
};

// Reads one line from `input` into `line` without its "\n", and without one
// "\r" before it. Returns false at the end of the input with nothing read.
bool ReadSessionLine(std::FILE* input, std::string& line);
