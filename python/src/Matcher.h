// vizad.Matcher: one Vizad matcher and the Python callables of its events.
//
// Every event is registered with one of kEpochs C++ trampolines, the one of
// the matcher's current epoch, and the trampoline finds the Python side of
// the event by its ID in that epoch's table. The epochs exist for Clear
// from a callback: the calls the walk has already queued still run (the
// library's rule), and the IDs start again at 1, so a queued call of ID 1
// and a new event of ID 1 must not be mixed up. Clear while a line is being
// fed therefore opens a new epoch and keeps the old table until the
// outermost feed returns; with no feed under way it just empties the table.
//
// The GIL is released while the matcher walks; a trampoline takes it back
// to build the captures of an event with a callback and to call it, and
// copies the pairs of an event without a callback as bytes, without it.
// A callback that raises ends the feed: the trampoline keeps the Python
// error and throws, the library drops the calls not yet run and keeps its
// forest whole, and the feed raises the error again.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "matcher/Vizad.h"
#include "python/src/Text.h"

class LineExplainer;

namespace vizad_python {

namespace py = pybind11;

// Epochs a matcher can be in at once: one, plus one for each Clear made
// while a line is being fed.
inline constexpr unsigned kEpochs = 16;

// One event that fired, as the feed collects it.
struct Event {
  std::uint64_t line;                                         // scan: the line's number
  std::uint32_t id;                                           // the event's ID
  bool text;                                                  // the line was a str
  std::vector<std::pair<std::string, std::string>> captures;  // the pairs, when not yet built
  py::object built;  // the pairs as Python (name, value) list, once built (with the GIL)
};

class Matcher;

// One FeedLine under way on this thread, innermost first.
struct FeedContext {
  FeedContext(Matcher* matcher_, std::vector<Event>* events_, LineExplainer* explainer_ = nullptr,
              std::uint64_t line_ = 0)
      : matcher(matcher_), events(events_), explainer(explainer_), line(line_) {}

  Matcher* matcher;                    // whose FeedLine it is (borrowed)
  std::vector<Event>* events;          // where fired events go (borrowed)
  LineExplainer* explainer = nullptr;  // explain: the calls go to it, no callback runs
  std::uint64_t line = 0;              // the number of the line being fed
  bool text = false;                   // the line being fed was a str
  FeedContext* outer = nullptr;        // the feed this one runs inside, or null
  PyThreadState* released = nullptr;   // the thread state while the GIL is released
  std::exception_ptr error;            // what a callback raised (rethrown with the GIL)
};

class Matcher {
 public:
  explicit Matcher(char delimiter);

  // Registers `pattern` (str or bytes) with `callback` (a callable or None)
  // and `user`; returns the event's ID. ValueError when the pattern yields
  // no segment.
  std::uint32_t Add(const py::object& pattern, py::object callback, std::uint32_t user);
  // Feeds one line: the callbacks run, and the events that fired come back
  // as (id, captures), in the order they ran.
  py::list Feed(const py::object& line);
  void Clear();
  // (id, pattern, user) of every event, by ID.
  py::list Patterns() const;
  // The text of vizad-match --explain for `line`, as line `lineNumber`,
  // narrowed to the patterns of `patternId`'s user word when given.
  std::string Explain(const py::object& line, std::optional<std::uint32_t> patternId,
                      std::uint64_t lineNumber, const std::string& form);
  char Delimiter() const { return matcher_.CaptureDelimiter; }

  // Feeds `lines[0..count)` with the GIL released, numbered from
  // context.line + 1, recording the events that fire in context.events
  // (context.matcher is this). With `cutLineEnds`, a final "\n" and one
  // "\r" before it are cut off first, as vizad-match reads a file (the
  // line is then copied into `buffer`). With `stopAtEvent`, it stops after
  // the first line for which an event fired. Returns the lines fed; raises
  // what a callback raised. Used by Feed, Explain and the scan.
  std::size_t FeedLines(FeedContext& context, const TextBytes* lines, std::size_t count,
                        bool cutLineEnds, bool stopAtEvent, std::string& buffer);
  // Raises RuntimeError when another thread is feeding this matcher.
  void CheckThread() const;

  // The (name, value) list of `event`, built (with the GIL) at the first call.
  py::object Captures(Event& event);

  // The trampolines' way in: one call of event `id` of `epoch`, run by the
  // library inside the innermost feed of this thread.
  static void Dispatch(unsigned epoch, std::uint32_t id, std::uint32_t user,
                       vizad::CaptureValue* values);

 private:
  // The Python side of one event.
  struct Registration {
    py::object pattern;   // as given
    py::object callback;  // a callable, or None
    std::uint32_t user;   // the user word
  };
  // After the outermost feed: the tables of earlier epochs are released.
  void EndOuterFeed();
  // A capture name as bytes or str (`text`), made once per name (with the GIL).
  PyObject* Name(std::string_view name, bool text);
  // The list of (name, value) of `count` pairs, which `each(f)` hands to
  // f(name, value) in order (with the GIL).
  template <typename Each>
  py::object Pairs(std::size_t count, bool text, Each each);

  vizad::Vizad matcher_;
  std::array<std::vector<Registration>, kEpochs> tables_;  // by epoch, then ID - 1
  unsigned epoch_ = 0;                                     // the epoch of new registrations
  unsigned liveEpochs_ = 1;  // epochs whose tables queued calls may still name
  int depth_ = 0;            // FeedLine calls under way
  std::thread::id owner_;    // the thread feeding while depth_ > 0
  // Capture names made so far, as bytes [0] and as str [1]: every event of
  // a pattern hands out the same names.
  std::array<std::unordered_map<std::string, py::object>, 2> names_;
};

}  // namespace vizad_python
