// The module's one rule for text: what bytes the matcher sees for a Python
// str or bytes, and how captured bytes go back. bytes are taken as they are;
// a str is encoded as UTF-8, with the "surrogateescape" error handler, so
// that a str decoded from bytes with that handler gives back those bytes.
// Captures of a bytes line are bytes; those of a str line are str, decoded
// the same way, which never fails and gives the captured bytes back when
// re-encoded. Tested by python/tests/test_text.py.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <string_view>

namespace vizad_python {

namespace py = pybind11;

// The bytes of one text handed to the matcher.
struct TextBytes {
  const char* data = nullptr;  // NUL-terminated at data[size]; owned by `keep`
  std::size_t size = 0;        // bytes before that NUL (the text may hold others)
  bool text = false;           // the object was a str: results go back as str
  py::object keep;             // the object that owns `data`
};

// The bytes of `object`, a str or bytes; TypeError for anything else, and
// UnicodeEncodeError for a str holding a surrogate the handler cannot map.
// Needs the GIL.
TextBytes BytesOf(py::handle object, const char* what);

// `bytes` as the type the input had: bytes, or str decoded as above. Needs
// the GIL.
py::object FromBytes(std::string_view bytes, bool text);

// The capture delimiter: a str or bytes that gives exactly one byte.
char DelimiterOf(py::handle object);

}  // namespace vizad_python
