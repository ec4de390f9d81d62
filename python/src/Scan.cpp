// vizad.Matcher.scan: read ahead, feed until a line fires, hand its events
// out (see Scan.h).
#include "python/src/Scan.h"

#include <utility>

namespace vizad_python {

// owner_ is declared before matcher_ and so is set first; the cast has to read owner_, as the
// parameter has already been moved from.
Scan::Scan(py::object owner, py::handle lines)
    : owner_(std::move(owner)), matcher_(owner_.cast<Matcher*>()), input_(py::iter(lines)) {
  // A str or bytes is itself iterable, so py::iter accepts it, and a str would otherwise be
  // scanned one character per line.
  if (PyUnicode_Check(lines.ptr()) || PyBytes_Check(lines.ptr())) {
    throw py::type_error("scan takes an iterable of lines, not one str or bytes");
  }
}

bool Scan::Refill() {
  pending_.clear();
  next_ = 0;
  // A failure met while reading ahead waits here until the lines before it are fed. If the fourth
  // item is bad, one call returns three lines, the next throws, and the one after returns false.
  if (badLine_) {
    input_ = py::none();
    std::rethrow_exception(std::exchange(badLine_, nullptr));
  }
  if (input_.is_none()) return false;
  while (pending_.size() < kReadAhead) {
    PyObject* item = PyIter_Next(input_.ptr());
    if (item == nullptr) {
      // PyIter_Next gives null both at the end and on an error; only the error indicator tells
      // them apart.
      if (PyErr_Occurred() != nullptr) {
        if (pending_.empty()) {
          input_ = py::none();
          throw py::error_already_set();
        }
        // Building error_already_set also takes the error out of the interpreter, so none is
        // pending while the earlier lines are fed.
        badLine_ = std::make_exception_ptr(py::error_already_set());
      } else {
        input_ = py::none();
      }
      break;
    }
    const py::object line = py::reinterpret_steal<py::object>(item);
    try {
      pending_.push_back(BytesOf(line, "each line"));
    } catch (...) {
      if (pending_.empty()) {
        input_ = py::none();
        throw;
      }
      badLine_ = std::current_exception();
      break;
    }
  }
  return !pending_.empty();
}

py::tuple Scan::Next() {
  if (busy_) throw py::value_error("a callback cannot advance the scan that is feeding it");
  busy_ = true;
  // Armed only after the busy_ check, so a refused nested call leaves the outer call's flag set.
  struct Idle {
    bool& busy;
    ~Idle() { busy = false; }
  } idle{busy_};
  for (;;) {
    if (given_ < events_.size()) {
      Event& event = events_[given_++];
      py::object captures = matcher_->Captures(event);
      PyObject* item = PyTuple_New(3);
      if (item == nullptr) throw py::error_already_set();
      // From here `out` owns the tuple, so a throw below frees it with whatever slots are filled.
      const py::tuple out = py::reinterpret_steal<py::tuple>(item);
      PyObject* line = PyLong_FromUnsignedLongLong(event.line);
      if (line == nullptr) throw py::error_already_set();
      PyTuple_SET_ITEM(item, 0, line);
      PyObject* id = PyLong_FromUnsignedLong(event.id);
      if (id == nullptr) throw py::error_already_set();
      PyTuple_SET_ITEM(item, 1, id);
      PyTuple_SET_ITEM(item, 2, captures.release().ptr());
      return out;
    }
    events_.clear();
    given_ = 0;
    if (next_ == pending_.size() && !Refill()) throw py::stop_iteration();
    FeedContext context{matcher_, &events_, nullptr, line_};
    try {
      // The count returned moves next_ past the lines consumed; the loop then hands out their
      // events, or feeds on if there are none.
      next_ += matcher_->FeedLines(context, pending_.data() + next_, pending_.size() - next_, true,
                                   true, buffer_);
      line_ = context.line;
    } catch (...) {
      // A callback raised: the scan ends there, as a generator would.
      events_.clear();
      pending_.clear();
      next_ = 0;
      badLine_ = nullptr;
      // With nothing pending and no input, a later Next ends in StopIteration.
      input_ = py::none();
      throw;
    }
  }
}

}  // namespace vizad_python
