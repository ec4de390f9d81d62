// plugin-host's session: interprets each session line as a typed command, a
// host control or an incoming chat line, and drives the loaded plug-in.
#pragma once

#include <cstdio>
#include <string>

#include "plugin-host/PluginHostLoader.h"
#include "plugin/Exports.h"

class ReplayMeter;

class HostSession {
 public:
  // Drives `plugin` (borrowed; it must outlive the session), which was loaded
  // from `pluginPath`. With `chatOnly`, every line is a chat line.
  HostSession(PluginLibrary& plugin, std::string pluginPath, bool chatOnly);

  // Runs every line of `input` (borrowed, read to its end). Returns false when
  // the session had to stop because the plug-in could not be loaded again.
  // A read error ends the session as the end of input does; ReadError tells.
  bool RunAll(std::FILE* input);
  // The error (an errno value) that ended the reading of the session, or 0
  // when the session was read to its end.
  int ReadError() const { return readError_; }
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
  int readError_ = 0;       // errno of the read that failed, 0 when none did

  ReplayMeter* meter_ = nullptr;  // counts a replay; null when none is counted
  bool cutLogStamps_ = false;     // cut the chat log's time stamps (--log)
};

// The longest part of a session line that is kept; the rest of a longer line
// is read and dropped, so that memory stays flat whatever the input. The
// intake takes a chat line of at most 2047 bytes whole and drops any longer
// one; 4096 bytes is more than that plus the longest chat-log time stamp (27
// bytes), so a cut line is still dropped as over-long and no line that the
// plug-in can take is ever changed.
inline constexpr std::size_t kSessionLineLimit = 4096;
static_assert(kSessionLineLimit > kChatCopySize + 27,  // 27: the longest chat-log stamp
              "a cut session line must still be too long for the chat intake");

// Reads one line from `input` into `line` without its "\n", and without one
// "\r" before it, keeping at most kSessionLineLimit bytes of it. Returns
// false at the end of the input with nothing read, and on a read error
// (then ferror(input) is set).
bool ReadSessionLine(std::FILE* input, std::string& line);
