// Corpus: the chat-like lines every benchmark feeds, made reproducibly from a
// fixed seed out of the licence texts that Debian ships, with the plug-in's
// three server messages and near misses of them mixed in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/SplitMix64.h"

class Corpus {
 public:
  // `lines` lines made from `seed`; about one in a hundred is a server
  // message or a near miss of one.
  static Corpus Make(std::size_t lines, std::uint64_t seed);

  std::size_t size() const { return starts_.size(); }
  const char* Line(std::size_t i) const { return text_.data() + starts_[i]; }
  std::size_t Length(std::size_t i) const { return lengths_[i]; }
  std::size_t Bytes() const { return bytes_; }  // all lines, without their NULs

  // The lines for which `keep` is true, in order.
  Corpus Filter(const std::function<bool(std::size_t)>& keep) const;

  // Appends one line (without a NUL of its own).
  void Add(const std::string& line);

 private:
  std::vector<char> text_;  // every line followed by its NUL
  std::vector<std::size_t> starts_;
  std::vector<std::size_t> lengths_;
  std::size_t bytes_ = 0;
};

// The distinct words of letters only, three or more long, lower-cased, that
// the licence texts hold, in the order they first appear.
const std::vector<std::string>& LicenceWords();

// A deterministic generator: the same seed gives the same numbers everywhere.
using Random = SplitMix64;
