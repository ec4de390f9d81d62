// vizad.Matcher: registration with the epoch's trampoline, the feed with the
// GIL released, the dispatch of each call to its Python side, and explain
// (see Matcher.h for the design).
#include "python/src/Matcher.h"

#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "matcher/Check.h"
#include "tools/Explain.h"

namespace vizad_python {
namespace {

// The innermost feed under way on this thread: the trampolines have no
// context argument, and callbacks run on the feeding thread.
thread_local FeedContext* gInnermost = nullptr;

// Thrown through the library by a trampoline whose callback raised; the
// Python error waits in the feed's context.
struct CallbackRaised {};

template <unsigned Epoch>
void Trampoline(std::uint32_t id, std::uint32_t user, vizad::CaptureValue* values) {
  Matcher::Dispatch(Epoch, id, user, values);
}

template <unsigned... Epochs>
constexpr std::array<vizad::EventCallback, kEpochs> MakeTrampolines(
    std::integer_sequence<unsigned, Epochs...>) {
  return {&Trampoline<Epochs>...};
}
constexpr std::array<vizad::EventCallback, kEpochs> kTrampolines =
    MakeTrampolines(std::make_integer_sequence<unsigned, kEpochs>{});

// The GIL released for a scope, and taken back at its end (exceptions
// included); the thread state is kept in the feed's context, where the
// dispatch takes the GIL back for a callback and releases it again.
class Released {
 public:
  explicit Released(FeedContext& context) : context_(context) {
    context_.released = PyEval_SaveThread();
  }
  ~Released() {
    PyEval_RestoreThread(context_.released);
    context_.released = nullptr;
  }
  Released(const Released&) = delete;
  Released& operator=(const Released&) = delete;

 private:
  FeedContext& context_;
};

}  // namespace

Matcher::Matcher(char delimiter) : matcher_(delimiter) {}

void Matcher::CheckThread() const {
  if (depth_ > 0 && owner_ != std::this_thread::get_id()) {
    throw std::runtime_error("another thread is feeding this vizad.Matcher");
  }
}

std::uint32_t Matcher::Add(const py::object& pattern, py::object callback, std::uint32_t user) {
  CheckThread();
  if (!callback.is_none() && PyCallable_Check(callback.ptr()) == 0) {
    throw py::type_error("callback must be callable or None");
  }
  const TextBytes bytes = BytesOf(pattern, "pattern");
  std::vector<Registration>& table = tables_[epoch_];
  table.reserve(table.size() + 1);  // the push_back below cannot throw
  // The matcher sees the pattern up to its first NUL byte, as it would any
  // C string.
  const std::uint32_t id = matcher_.RegisterEvent(bytes.data, kTrampolines[epoch_], user);
  if (id == 0) throw py::value_error("pattern yields no segment");
  VIZAD_DCHECK(id == table.size() + 1);
  table.push_back(
      Registration{py::reinterpret_borrow<py::object>(pattern), std::move(callback), user});
  return id;
}

void Matcher::Clear() {
  CheckThread();
  if (depth_ == 0) {
    matcher_.Clear();
    std::vector<Registration> gone;
    gone.swap(tables_[epoch_]);  // released after the matcher is consistent
    return;
  }
  // Calls queued before the Clear still run and name this epoch's table.
  if (liveEpochs_ == kEpochs) {
    throw std::runtime_error("vizad.Matcher.clear: more than " + std::to_string(kEpochs - 1) +
                             " clears while one line is fed");
  }
  matcher_.Clear();
  epoch_ = (epoch_ + 1) % kEpochs;
  ++liveEpochs_;
  VIZAD_DCHECK(tables_[epoch_].empty());
}

void Matcher::EndOuterFeed() {
  if (liveEpochs_ == 1) return;
  liveEpochs_ = 1;
  for (unsigned epoch = 0; epoch < kEpochs; ++epoch) {
    if (epoch == epoch_) continue;
    std::vector<Registration> gone;
    gone.swap(tables_[epoch]);
  }
}

py::list Matcher::Patterns() const {
  py::list out;
  const std::vector<Registration>& table = tables_[epoch_];
  for (std::size_t i = 0; i < table.size(); ++i) {
    out.append(py::make_tuple(i + 1, table[i].pattern, table[i].user));
  }
  return out;
}

std::size_t Matcher::FeedLines(FeedContext& context, const TextBytes* lines, std::size_t count,
                               bool cutLineEnds, bool stopAtEvent, std::string& buffer) {
  CheckThread();
  VIZAD_DCHECK(context.matcher == this);
  context.outer = gInnermost;
  gInnermost = &context;
  if (depth_++ == 0) owner_ = std::this_thread::get_id();
  std::size_t fed = 0;
  try {
    Released released(context);
    while (fed < count) {
      const TextBytes& line = lines[fed++];
      const char* text = line.data;
      if (cutLineEnds && line.size > 0 && text[line.size - 1] == '\n') {
        std::size_t size = line.size - 1;
        if (size > 0 && text[size - 1] == '\r') --size;
        buffer.assign(text, size);
        text = buffer.c_str();
      }
      ++context.line;
      context.text = line.text;
      const std::size_t before = context.events->size();
      if (context.explainer != nullptr) {
        matcher_.FeedLine(text, *context.explainer);
      } else {
        matcher_.FeedLine(text);
      }
      if (stopAtEvent && context.events->size() != before) break;
    }
  } catch (...) {
    gInnermost = context.outer;
    if (--depth_ == 0) EndOuterFeed();
    if (context.error) std::rethrow_exception(std::exchange(context.error, nullptr));
    throw;
  }
  gInnermost = context.outer;
  if (--depth_ == 0) EndOuterFeed();
  return fed;
}

void Matcher::Dispatch(unsigned epoch, std::uint32_t id, std::uint32_t user,
                       vizad::CaptureValue* values) {
  FeedContext& context = *gInnermost;
  if (context.explainer != nullptr) {
    context.explainer->Callback(id, user, values);
    return;
  }
  Matcher& self = *context.matcher;
  VIZAD_DCHECK(id >= 1 && id <= self.tables_[epoch].size());
  // Read without the GIL: only this thread changes the tables, and only
  // from a callback, which runs between the trampoline's calls.
  if (self.tables_[epoch][id - 1].callback.is_none()) {
    Event event{context.line, id, context.text, {}, {}};
    for (const vizad::CaptureValue* pair = values; pair != nullptr; pair = pair->Next) {
      event.captures.emplace_back(pair->Name, pair->Value);
    }
    context.events->push_back(std::move(event));
    return;
  }
  PyEval_RestoreThread(context.released);
  context.released = nullptr;
  try {
    Event event{context.line, id, context.text, {}, {}};
    std::size_t count = 0;
    for (const vizad::CaptureValue* pair = values; pair != nullptr; pair = pair->Next) ++count;
    const py::object pairs = self.Pairs(count, context.text, [&](auto each) {
      for (const vizad::CaptureValue* pair = values; pair != nullptr; pair = pair->Next) {
        each(pair->Name, pair->Value);
      }
    });
    event.built = pairs;
    // A copy: the callback may register, and the table may move.
    const py::object callback = self.tables_[epoch][id - 1].callback;
    context.events->push_back(std::move(event));
    callback(id, user, pairs);
  } catch (...) {
    context.error = std::current_exception();
  }
  context.released = PyEval_SaveThread();
  if (context.error) throw CallbackRaised{};
}

PyObject* Matcher::Name(std::string_view name, bool text) {
  auto& made = names_[text ? 1 : 0];
  auto found = made.find(std::string(name));
  if (found == made.end()) found = made.emplace(std::string(name), FromBytes(name, text)).first;
  return found->second.ptr();
}

template <typename Each>
py::object Matcher::Pairs(std::size_t count, bool text, Each each) {
  py::object list = py::reinterpret_steal<py::object>(PyList_New(static_cast<Py_ssize_t>(count)));
  if (!list) throw py::error_already_set();
  Py_ssize_t at = 0;
  each([&](std::string_view name, std::string_view value) {
    PyObject* pair = PyTuple_New(2);
    if (pair == nullptr) throw py::error_already_set();
    PyList_SET_ITEM(list.ptr(), at++, pair);  // the list owns it from here
    PyObject* nameObject = Name(name, text);
    Py_INCREF(nameObject);
    PyTuple_SET_ITEM(pair, 0, nameObject);
    PyTuple_SET_ITEM(pair, 1, FromBytes(value, text).release().ptr());
  });
  return list;
}

py::object Matcher::Captures(Event& event) {
  if (!event.built) {
    event.built = Pairs(event.captures.size(), event.text, [&](auto pair) {
      for (const auto& [name, value] : event.captures) pair(name, value);
    });
  }
  return event.built;
}

py::list Matcher::Feed(const py::object& line) {
  const TextBytes bytes = BytesOf(line, "line");
  std::vector<Event> events;
  FeedContext context{this, &events};
  std::string unused;
  FeedLines(context, &bytes, 1, false, false, unused);
  py::list out;
  for (Event& event : events) out.append(py::make_tuple(event.id, Captures(event)));
  return out;
}

std::string Matcher::Explain(const py::object& line, std::optional<std::uint32_t> patternId,
                             std::uint64_t lineNumber, const std::string& form) {
  CheckThread();
  ExplainOptions options;
  if (form == "patterns") {
    options.form = ExplainOptions::Form::Patterns;
  } else if (form == "walk") {
    options.form = ExplainOptions::Form::Walk;
  } else if (form == "json") {
    options.form = ExplainOptions::Form::Json;
  } else {
    throw py::value_error("form must be \"patterns\", \"walk\" or \"json\"");
  }
  if (patternId) {
    const std::vector<Registration>& table = tables_[epoch_];
    if (*patternId == 0 || *patternId > table.size()) {
      throw py::value_error("no pattern has the ID " + std::to_string(*patternId));
    }
    options.onlyPattern = table[*patternId - 1].user;
    if (options.onlyPattern == 0) {
      throw py::value_error(
          "the explanation names patterns by their user word (vizad-match: their line), and "
          "pattern " +
          std::to_string(*patternId) + " has the user word 0: give it its own");
    }
  }
  if (lineNumber == 0) throw py::value_error("line_number counts from 1");
  const TextBytes bytes = BytesOf(line, "line");
  LineExplainer explainer(matcher_, options);
  explainer.Begin(lineNumber, bytes.data);  // what the matcher sees: up to a NUL
  std::vector<Event> events;
  FeedContext context{this, &events, &explainer, lineNumber - 1};
  std::string unused;
  FeedLines(context, &bytes, 1, false, false, unused);
  std::string out;
  explainer.Append(out);
  return out;
}

}  // namespace vizad_python
