// The output of several files matched at once (vizad-match -j N), written in
// file order: each worker hands in the text of its file piece by piece, and
// the writer writes file 0's pieces as they come, then file 1's, and so on,
// so that standard output is byte for byte what one thread would write.
//
// Memory stays bounded: a file that is not the one being written keeps at
// most `ahead` bytes of its output in memory; past that its worker goes on
// into a temporary file (deleted when closed), which the writer copies out
// once the file is done, so that no worker waits for the writer while the
// output is large. Should no temporary file be had, the worker waits its
// turn instead; the worker of the file being written never waits, so the run
// always moves. Tested by tests/tools/vizad_match_test.py (-j against -j 1).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class OrderedOutput {
 public:
  // For `files` files; a file not yet written keeps at most `ahead` bytes.
  OrderedOutput(std::size_t files, std::size_t ahead);
  ~OrderedOutput();
  OrderedOutput(const OrderedOutput&) = delete;
  OrderedOutput& operator=(const OrderedOutput&) = delete;

  // A worker: appends `text` (moved from) to the output of `file`, in memory
  // or past `ahead` bytes in the file's temporary file (or, without one,
  // after waiting until the file is the one being written). Returns at once,
  // dropping the text, once the run is cancelled.
  void Push(std::size_t file, std::string&& text);
  // A worker: the output of `file` is complete.
  void Done(std::size_t file);
  // Stops the run: waiting workers return, and so does the writer.
  void Cancel();
  bool Cancelled() const;
  // A temporary file could not be written: the output is not whole.
  bool SpillFailed() const;

  // The writer: writes every file's output in file order through `write`
  // (false: a write failed, which cancels the run), calling `finished(file)`
  // once a file's output is all written. False when the run was cancelled.
  bool WriteAll(const std::function<bool(std::string_view)>& write,
                const std::function<void(std::size_t)>& finished);

 private:
  struct File {
    std::deque<std::string> pieces;  // handed in, not yet written
    std::size_t held = 0;            // their bytes
    std::FILE* spill = nullptr;      // the output past the pieces, while spilling (owned)
    bool spilling = false;           // every later piece goes to `spill`
    bool done = false;               // no more pieces will come
  };

  // The writer: copies a done file's temporary file out, and closes it.
  bool WriteSpill(File& file, const std::function<bool(std::string_view)>& write);

  mutable std::mutex mutex_;
  std::condition_variable changed_;  // a piece came, a file was done, the head moved
  std::vector<File> files_;          // by file index
  std::size_t ahead_;                // the bytes a file not being written may hold
  std::size_t head_ = 0;             // the file being written
  bool cancelled_ = false;
  bool spillFailed_ = false;  // a write to or a read of a temporary file failed
};
