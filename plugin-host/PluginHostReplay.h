// plugin-host's replay meter for --chat and --log: a progress line while a
// long log is replayed (on a terminal only) and the summary at its end.
#pragma once

#include <cstdint>
#include <string>

#include "chatlog/ReplayProgress.h"

class ReplayMeter {
 public:
  // Watches the settings file at `settingsFile` for changes, and counts the
  // lines read in `progress` (borrowed: it must outlive the meter), which
  // shows how far the replay has come.
  ReplayMeter(std::string settingsFile, ReplayProgress& progress);

  // A session line was read (before it is run).
  void LineRead();
  // The line just read was handed to OnIncomingChat, which has returned.
  void LineFed();
  // Clears the progress line, if one is shown: before anything else is
  // written to the terminal, and when the replay is over.
  void EndProgress() { progress_.Clear(); }
  // Clears the progress line and writes the summary line to standard error:
  // lines read, lines fed, and after how many of those the settings file had
  // changed.
  void Finish();

  std::uint64_t LinesRead() const { return progress_.LinesRead(); }
  std::uint64_t LinesFed() const { return linesFed_; }
  std::uint64_t SettingsChanges() const { return settingsChanges_; }

 private:
  // What identifies one state of the settings file.
  struct FileState {
    bool exists = false;        // the file is there
    std::uintmax_t size = 0;    // its size in bytes
    std::int64_t modified = 0;  // its last write time, in the clock's ticks
    std::uint64_t node = 0;     // its file number, where the platform has one
    bool operator==(const FileState&) const = default;
  };
  FileState ReadState() const;

  // A 64-bit FNV-1a hash of the settings file's bytes; 0 when it cannot be read.
  std::uint64_t ContentHash() const;

  std::string settingsFile_;           // the plug-in's settings file
  ReplayProgress& progress_;           // the progress line; counts the lines read
  FileState settings_;                 // the settings file before the line being fed
  std::uint64_t contentHash_ = 0;      // and the hash of its bytes then
  std::uint64_t linesFed_ = 0;         // lines handed to OnIncomingChat
  std::uint64_t settingsChanges_ = 0;  // fed lines after which the file had changed
};

// The summary line's text (no program name, no line break): "N lines read,
// M fed, the settings file changed after K of them", or "... did not change".
std::string ReplaySummaryText(std::uint64_t linesRead, std::uint64_t linesFed,
                              std::uint64_t settingsChanges);
