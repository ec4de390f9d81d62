// ShortKeyScan: filing the keys of one to three bytes by anchor, sorted for
// the scan's lookups. Tested by tests/matcher/ShortKeyScanTest.cpp.
#include <algorithm>

#include "matcher/literal/ShortKeyScan.h"

namespace vizad {

std::uint32_t ShortKeyScan::AddKey(const char* text, std::size_t length, KeyAnchor anchor) {
  VIZAD_DCHECK(!finished_);
  VIZAD_DCHECK(length >= 1 && length <= kLongest);
  const std::uint32_t value = Packed(text, length);
  std::vector<FiledKey>& list = anchor == KeyAnchor::Start   ? start_
                                : anchor == KeyAnchor::End   ? end_
                                : anchor == KeyAnchor::Whole ? whole_
                                : length == 1                ? singles_
                                                             : anywhere_;
  // Keys are few (the end nodes without a longer run) and added once per
  // build: a linear search for an equal one is cheap enough.
  for (const FiledKey& filed : list) {
    if (filed.Value == value) return filed.Key;
  }
  const std::uint32_t number = keys_++;
  list.push_back(FiledKey{value, number});
  return number;
}

void ShortKeyScan::Finish() {
  VIZAD_DCHECK(!finished_);
  const auto byValue = [](const FiledKey& a, const FiledKey& b) { return a.Value < b.Value; };
  for (std::vector<FiledKey>* list : {&start_, &end_, &whole_, &singles_}) {
    std::sort(list->begin(), list->end(), byValue);
    list->shrink_to_fit();
  }
  for (const FiledKey& filed : start_) {
    const std::size_t width = LengthOf(filed.Value);
    startInner_[filed.Value >> (8 * (kLongest + 1 - width)) & 0xFF] |= 1u << (width - 1);
  }
  for (const FiledKey& filed : end_) {
    endInner_[FirstByteOf(filed.Value)] |= 1u << (LengthOf(filed.Value) - 1);
  }
  for (const FiledKey& filed : singles_) {
    const unsigned first = FirstByteOf(filed.Value);
    ScanHash::Set(singleBytes_, first);
  }
  // As many buckets as the power of two at or above the key count, up to
  // one a filter bit: about one key a bucket.
  unsigned bucketBits = 0;
  while (bucketBits < kPairFilterBits && (std::size_t{1} << bucketBits) < anywhere_.size()) {
    ++bucketBits;
  }
  bucketShift_ = kPairFilterBits - bucketBits;
  const auto bucketOf = [this](const FiledKey& filed) {
    return PairBit(filed.Value >> 16) >> bucketShift_;
  };
  std::sort(anywhere_.begin(), anywhere_.end(), [&](const FiledKey& a, const FiledKey& b) {
    const unsigned bucketA = bucketOf(a);
    const unsigned bucketB = bucketOf(b);
    return bucketA != bucketB ? bucketA < bucketB : a.Value < b.Value;
  });
  anywhere_.shrink_to_fit();
  if (!anywhere_.empty()) {
    pairFilter_.assign(ScanHash::WordsFor(std::size_t{1} << kPairFilterBits), 0);
    bucketFirst_.assign((std::size_t{1} << bucketBits) + 1, 0);
  }
  for (const FiledKey& filed : anywhere_) {
    const unsigned bit = PairBit(filed.Value >> 16);
    ScanHash::Set(pairFilter_.data(), bit);
    ++bucketFirst_[bucketOf(filed) + 1];
  }
  for (std::size_t b = 1; b < bucketFirst_.size(); ++b) bucketFirst_[b] += bucketFirst_[b - 1];
  reported_.assign(keys_, 0);
  finished_ = true;
}

std::uint32_t ShortKeyScan::Find(const std::vector<FiledKey>& list, std::uint32_t value) {
  const auto at =
      std::lower_bound(list.begin(), list.end(), value,
                       [](const FiledKey& filed, std::uint32_t v) { return filed.Value < v; });
  return at != list.end() && at->Value == value ? at->Key : kNone;
}

std::size_t ShortKeyScan::Bytes() const {
  return (start_.capacity() + end_.capacity() + whole_.capacity() + anywhere_.capacity() +
          singles_.capacity()) *
             sizeof(FiledKey) +
         pairFilter_.capacity() * sizeof(ScanHash::Word) +
         (bucketFirst_.capacity() + reported_.capacity()) * sizeof(std::uint32_t);
}

}  // namespace vizad
