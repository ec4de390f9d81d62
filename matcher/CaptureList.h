// Owned texts and captured pair lists: how the matcher copies and releases
// them. Every function here that allocates either returns what it made or,
// when an allocation throws, releases what it had made so far.
#pragma once

#include <cstddef>
#include <cstring>

#include "matcher/Forest.h"

namespace vizad {

// A new[]-allocated NUL-terminated copy of the `n` bytes at `text`; the caller
// owns it and releases it with delete[].
inline char* CopyText(const char* text, std::size_t n) {
  char* copy = new char[n + 1];
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}

// A new pair with copies of the `nameLength` bytes at `name` and the
// `valueLength` bytes at `value`, Next null; the caller owns it and releases
// it with ReleaseValues. Nothing is left allocated when it throws.
CaptureValue* NewPair(const char* name, std::size_t nameLength, const char* value,
                      std::size_t valueLength);

// A fresh copy of a pair list (null for null), every text copied as well; the
// caller owns it and releases it with ReleaseValues. Nothing is left
// allocated when it throws.
CaptureValue* CopyValues(const CaptureValue* values);

// Releases a CaptureValue list: each pair's Value, then its Name, then the pair.
void ReleaseValues(CaptureValue* values);

}  // namespace vizad
