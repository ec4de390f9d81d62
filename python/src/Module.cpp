// The extension module vizad._vizad: the Python names of the matcher, the
// scan and the pattern check, with their docstrings. The package vizad
// (python/vizad/__init__.py) re-exports them; python/vizad/_vizad.pyi
// gives their types.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "python/src/Matcher.h"
#include "python/src/Scan.h"
#include "python/src/Text.h"
#include "tools/LineReader.h"
#include "tools/PatternCheck.h"
#include "tools/PatternFile.h"

namespace py = pybind11;
using vizad_python::Matcher;
using vizad_python::Scan;

namespace {

// The check registers nothing; the loader still wants a callback.
void NoCall(std::uint32_t, std::uint32_t, vizad::CaptureValue*) {}

// vizad.check: the warnings of vizad-match --check for the same patterns.
py::list Check(const py::object& patterns, const py::object& delimiter, bool comments,
               const std::string& file) {
  // One loader takes every line of the call, in order, and gathers the warnings as it goes, so
  // both branches below must feed this same object, and its warnings are read only after the last
  // line.
  PatternLoader loader(nullptr, NoCall, {vizad_python::DelimiterOf(delimiter), comments});
  // This test has to come before the loop, because str and bytes are iterable themselves: the str
  // "ab\ncd" would be taken as five patterns of one character each instead of two lines, and bytes
  // would yield integers.
  if (PyUnicode_Check(patterns.ptr()) || PyBytes_Check(patterns.ptr())) {
    // A whole file's text: split into lines as vizad-match reads the file.
    const vizad_python::TextBytes text = vizad_python::BytesOf(patterns, "patterns");
    // The view is built from pointer and size, so a NUL byte does not cut the text short here. It
    // owns no bytes: `patterns` and `text` must outlive the load.
    LineReader reader(std::string_view(text.data, text.size), kLongestLine);
    LoadPatternLines(reader, loader);
  } else {
    // An object that is not iterable raises TypeError here, and an exception from the iterator
    // ends the check with no list returned. The loop cuts no line end: an item "abc\n" is handed
    // on with its "\n". The iterator holds the reference to `item` only until it advances, so the
    // bytes in `line` are good for one pass.
    for (const py::handle item : py::iter(patterns)) {
      const vizad_python::TextBytes line = vizad_python::BytesOf(item, "each pattern");
      // The same limit as the reader gets in the other branch. It counts bytes, not characters,
      // and is inclusive: an item of exactly kLongestLine bytes is still taken, one byte more is
      // not.
      if (line.size > kLongestLine) {
        // The loader is given no line numbers, so it can place a warning only by counting what it
        // is handed. An item that is too long therefore still has to be reported to it, or the
        // lines after it would be numbered one too low.
        loader.TakeTooLong();
      } else {
        loader.Take(std::string_view(line.data, line.size));
      }
    }
  }
  py::list out;
  for (const PatternWarning& warning : loader.Warnings()) {
    // `true` asks for a str, so the warnings come back as str even when the patterns were bytes.
    out.append(vizad_python::FromBytes(FormatPatternWarning(file, warning), true));
  }
  return out;
}

}  // namespace

// The name here becomes part of the init function's name, PyInit__vizad, which Python derives from
// the extension's file name at import: the two must stay the same.
PYBIND11_MODULE(_vizad, module) {
  module.doc() = "The Vizad chat-pattern matcher (the C++ library, compiled in).";

  // Registered before Matcher, since pybind11 writes a method's signature when it is defined: the
  // one of Matcher.scan can then show Scan by its Python name. There is no py::init, so Python
  // code cannot construct a Scan and gets one only from Matcher.scan.
  py::class_<Scan>(module, "Scan", R"(Iterator over the events of Matcher.scan.

Each item is (line_number, pattern_id, captures). Lines are pulled from the
input up to 256 at a time and fed with the GIL released until one fires; no
Python code runs for a line where nothing fires. A callback that raises ends
the scan with its exception.)")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &Scan::Next);

  // Arguments are converted before a method runs: a `user` of -1 or 2**32 does not fit the
  // unsigned 32-bit parameter and raises TypeError without reaching Add. In scan, `self` is taken
  // as a Python object, and keep_alive<0, 1> ties it to the result, so the matcher outlives an
  // iterator whose caller kept no other reference to it.
  py::class_<Matcher>(module, "Matcher", R"(A set of chat patterns, compiled into prefix trees.

Patterns hold #name# capture fields (the delimiter is chosen at
construction). A fed line runs, in the library's order, the callbacks of
every pattern it satisfies, each with the pattern's ID, its user word and
the captured (name, value) pairs in the pattern's order.

Text: bytes are matched as they are. A str is encoded as UTF-8 with the
"surrogateescape" handler (so a str decoded from bytes that way matches as
those bytes). Captures of a bytes line are bytes, those of a str line str
(decoded the same way), whatever type the pattern had; the matcher compares
ASCII letters without case and every other byte as itself. A line or a
pattern is read up to its first NUL character, as the C++ library reads it.

Re-entry: a callback may call add, clear, feed, scan or explain on the same
matcher; the calls and their order are those of the C++ library (the calls
already queued for a line still run after a clear). A callback that raises
ends the feed and the exception goes on; the matcher stays whole and goes on
matching later lines. The GIL is released while the matcher walks a line;
one thread at a time may feed a matcher (another gets RuntimeError).)")
      .def(py::init([](const py::object& delimiter) {
             // The class's holder, a std::unique_ptr by default, takes over this pointer and
             // deletes the Matcher with its Python object. Returning a pointer also means that the
             // Matcher is never copied or moved on its way there.
             return new Matcher(vizad_python::DelimiterOf(delimiter));
           }),
           py::arg("delimiter") = "#",
           "Matcher(delimiter='#'): an empty matcher whose captures open and close\n"
           "with `delimiter`, one byte (a str of one ASCII character, or bytes).")
      .def("add", &Matcher::Add, py::arg("pattern"), py::arg("callback") = py::none(),
           py::arg("user") = 0,
           R"(Registers `pattern` (str or bytes) and returns its ID (1, 2, 3, ...).

`callback(pattern_id, user, captures)` runs inside feed and scan for each
line the pattern fires on; with None, the event is only reported by them.
`user` is a 32-bit word handed back to the callback. ValueError when the
pattern yields no segment (it is empty, or only a delimiter).)")
      .def("feed", &Matcher::Feed, py::arg("line"),
           R"(Feeds one line (str or bytes, taken as it is: no line end is cut).

Runs the callbacks and returns the events that fired, in the order their
callbacks ran, as a list of (pattern_id, captures); captures is a list of
(name, value) pairs in the pattern's order.)")
      .def(
          "scan", [](py::object self, const py::object& lines) { return Scan(self, lines); },
          py::arg("lines"), py::keep_alive<0, 1>(),
          R"(Feeds every line of `lines` and yields (line_number, pattern_id, captures).

`lines` is an iterable of str or bytes, such as a list or a file opened in
binary or text mode: a final "\n", and one "\r" before it, is cut off each
line, as vizad-match reads a file. Lines are numbered from 1. Callbacks run
as in feed. The events of a line are all yielded before the next line is
fed, so what the loop does between events applies from the next line on.
Up to 256 lines of the input are read ahead of the one being fed.)")
      .def("clear", &Matcher::Clear, "Removes every pattern; the next ID handed out is 1 again.")
      .def_property_readonly("patterns", &Matcher::Patterns,
                             "The registered patterns as (pattern_id, pattern, user), by ID;\n"
                             "each pattern as it was given to add.")
      .def_property_readonly(
          "delimiter",
          [](const Matcher& self) { return py::bytes(std::string(1, self.Delimiter())); },
          "The capture delimiter, as bytes of length 1.")
      .def("explain", &Matcher::Explain, py::arg("line"), py::arg("pattern_id") = py::none(),
           py::kw_only(), py::arg("line_number") = 1, py::arg("form") = "patterns",
           R"(Why `line` does or does not fire, as the text of vizad-match --explain.

The line is walked through the matcher as feed walks it, but no callback
runs. The explanation names patterns by their user word, as vizad-match
names them by their line in the patterns file: register each with its own
user word to tell them apart. With `pattern_id`, only what concerns the
patterns of that pattern's user word (vizad-match --pattern). `line_number`
is the number shown for the line; `form` is "patterns" (the default text),
"walk" (node by node, --explain=walk) or "json" (--explain=json).)");

  // A function of the module, not a method: it needs no Matcher and leaves existing ones alone.
  // Everything after `patterns` is keyword-only, so check(p, "%") raises TypeError, while check(p,
  // delimiter="%") is accepted.
  module.def("check", &Check, py::arg("patterns"), py::kw_only(), py::arg("delimiter") = "#",
             py::arg("comments") = false, py::arg("file") = "<patterns>",
             R"(The warnings of vizad-match --check for the same patterns, one str each.

`patterns` is the text of a patterns file (str or bytes, split into lines as
vizad-match reads a file) or an iterable of pattern lines. Each warning is
"FILE:LINE:COL: warning: ..." ("error:" for a pattern that cannot be
registered), with `file` as FILE and lines counted from 1, empty lines
included. `comments=True` is --comments.)");
}
