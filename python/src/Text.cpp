// The str and bytes rule of the module (see Text.h).
#include "python/src/Text.h"

#include <string>

namespace vizad_python {

TextBytes BytesOf(py::handle object, const char* what) {
  TextBytes out;
  if (PyBytes_Check(object.ptr())) {
    // `data` points into the Python object, not into TextBytes, so it stays valid when the struct
    // is moved, as when a vector of them grows.
    out.keep = py::reinterpret_borrow<py::object>(object);
    out.data = PyBytes_AS_STRING(object.ptr());
    out.size = static_cast<std::size_t>(PyBytes_GET_SIZE(object.ptr()));
    return out;
  }
  if (!PyUnicode_Check(object.ptr())) {
    throw py::type_error(std::string(what) + " must be str or bytes, not " +
                         std::string(py::str(py::type::handle_of(object).attr("__name__"))));
  }
  out.text = true;
  // The str keeps its UTF-8 form (for an ASCII str, its own characters):
  // no copy. It fails only on surrogates, which the encoder then maps.
  Py_ssize_t size = 0;
  if (const char* utf8 = PyUnicode_AsUTF8AndSize(object.ptr(), &size); utf8 != nullptr) {
    out.keep = py::reinterpret_borrow<py::object>(object);
    out.data = utf8;
    // This counts UTF-8 bytes, not characters: "é" gives 2.
    out.size = static_cast<std::size_t>(size);
    return out;
  }
  // The failed attempt left a Python error set, which must go before the encoder is called.
  PyErr_Clear();
  PyObject* encoded = PyUnicode_AsEncodedString(object.ptr(), "utf-8", "surrogateescape");
  if (encoded == nullptr) throw py::error_already_set();
  // Here `keep` owns the new bytes object instead of the str, since `data` points into it; `text`
  // stays true, so results still go back as str.
  out.keep = py::reinterpret_steal<py::object>(encoded);
  out.data = PyBytes_AS_STRING(encoded);
  out.size = static_cast<std::size_t>(PyBytes_GET_SIZE(encoded));
  return out;
}

py::object FromBytes(std::string_view bytes, bool text) {
  // A capture may hold bytes that are not valid UTF-8; the handler turns a lone 0xE9 into U+DCE9
  // instead of failing.
  PyObject* made =
      text ? PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()),
                                  "surrogateescape")
           : PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
  if (made == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(made);
}

char DelimiterOf(py::handle object) {
  const TextBytes bytes = BytesOf(object, "delimiter");
  // The size is taken after encoding, so "é" is refused for its two bytes, and an empty str or
  // bytes for having none.
  if (bytes.size != 1) {
    throw py::value_error(
        "delimiter must be one byte: a str of one ASCII character, or bytes of length 1");
  }
  return bytes.data[0];
}

}  // namespace vizad_python
