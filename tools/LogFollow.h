// vizad-match --follow: reads a log file as it grows, as tail -F does. At the
// file's end it waits, polling the file every kFollowPoll, and tells the
// line reader (tools/LineReader.h) what happened:
//
//   the file grew                     read on from where it stood
//   the file is shorter than what     truncated: read it again from its start
//   was read (truncated)              (what was read is never read again)
//   the name holds another file       rotated: the rest of the old file is
//   (renamed away, a new one made)    read first, then the new file from its
//                                     start
//   the name holds nothing            wait until a file appears
//
// Each poll is two stat calls; an idle follow costs nothing else, and a
// line written is matched within one poll. A file truncated and refilled
// past the point read within one poll is taken for one that grew (so is it
// by tail -F). Tested by tests/tools/vizad_follow_test.py.
#pragma once

#include <chrono>
#include <string>

#include "tools/LineReader.h"

// How often a followed file is looked at while nothing comes.
inline constexpr std::chrono::milliseconds kFollowPoll{50};

class LogFollower {
 public:
  // Follows the file at `path`, open as `fd` (it becomes the follower's: it
  // is closed when the file is replaced, or with the follower).
  LogFollower(std::string path, int fd);
  ~LogFollower();
  LogFollower(const LogFollower&) = delete;
  LogFollower& operator=(const LogFollower&) = delete;

  // The hook for the line reader.
  Follower Hook() { return Follower{&LogFollower::Wait, this}; }

 private:
  static FollowEvent Wait(void* context, int& fd);
  FollowEvent WaitForChange(int& fd);

  std::string path_;  // the name followed
  int fd_;            // the file read now
};
