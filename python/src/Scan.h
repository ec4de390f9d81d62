// vizad.Matcher.scan: an iterator over the events of many lines. It pulls
// up to kReadAhead lines from the input at a time (with the GIL), then
// feeds them with the GIL released until a line fires, so that no Python
// code runs for a line where nothing fires; the events of that line are
// handed out one by one before the next line is fed, so that what the
// consumer does between two events (registering, clearing) applies from the
// next line on, as with a loop of feed calls.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "python/src/Matcher.h"
#include "python/src/Text.h"

namespace vizad_python {

namespace py = pybind11;

// Lines pulled from the input ahead of the one being fed.
inline constexpr std::size_t kReadAhead = 256;

class Scan {
 public:
  // Scans the lines of `lines` (an iterable of str or bytes) through the
  // matcher of `owner` (a vizad.Matcher, kept alive by the scan).
  Scan(py::object owner, py::handle lines);
  // The next (line_number, pattern_id, captures); StopIteration at the end.
  py::tuple Next();

 private:
  // Pulls the next lines into pending_; false when the input is over.
  bool Refill();

  py::object owner_;                // the vizad.Matcher
  Matcher* matcher_;                // its matcher (owned by owner_)
  py::object input_;                // the input's iterator; None once over
  std::vector<TextBytes> pending_;  // lines pulled and not yet fed, from next_
  std::size_t next_ = 0;            // the first of them
  std::exception_ptr badLine_;      // why the line after pending_ could not be taken
  std::vector<Event> events_;       // the events of the last line fed, from given_
  std::size_t given_ = 0;           // the first not yet handed out
  std::uint64_t line_ = 0;          // lines fed
  std::string buffer_;              // a line without its line end
  bool busy_ = false;               // Next is running (a callback may not re-enter it)
};

}  // namespace vizad_python
