// ShortKeyScan: filing the keys of one to three bytes by anchor, sorted for
// the scan's lookups. Tested by tests/matcher/ShortKeyScanTest.cpp.
#include <algorithm>
#include <array>

#include "matcher/literal/FindNoCase.h"
#include "matcher/literal/ShortKeyScan.h"

namespace vizad {
namespace {

// The bytes that fold to the folded byte `folded`: a letter in both cases,
// any other byte itself (then twice).
std::array<unsigned, 2> Spellings(unsigned folded) {
  const unsigned other = folded >= 'A' && folded <= 'Z' ? folded + ('a' - 'A') : folded;
  VIZAD_DCHECK(Fold(static_cast<char>(other)) == folded);
  return {folded, other};
}

}  // namespace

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
    for (const unsigned spelling : Spellings(FirstByteOf(filed.Value))) {
      ScanHash::Set(singleBytes_, spelling);
    }
  }
  // As many buckets as the power of two at or above the key count, up to
  // one a filter bit: about one key a bucket.
  unsigned bucketBits = 0;
  while (bucketBits < kBucketHashBits && (std::size_t{1} << bucketBits) < anywhere_.size()) {
    ++bucketBits;
  }
  bucketShift_ = kBucketHashBits - bucketBits;
  const auto bucketOf = [this](const FiledKey& filed) {
    return PairBit(filed.Value >> 16) >> bucketShift_;
  };
  std::sort(anywhere_.begin(), anywhere_.end(), [&](const FiledKey& a, const FiledKey& b) {
    const unsigned bucketA = bucketOf(a);
    const unsigned bucketB = bucketOf(b);
    return bucketA != bucketB ? bucketA < bucketB : a.Value < b.Value;
  });
  anywhere_.shrink_to_fit();
  if (!anywhere_.empty()) bucketFirst_.assign((std::size_t{1} << bucketBits) + 1, 0);
  // Row 0 stays empty; each first byte gets the next row when first met.
  unsigned rows = 1;
  for (const FiledKey& filed : anywhere_) {
    const unsigned first = FirstByteOf(filed.Value);
    if (rowOf_[first] == 0) {
      VIZAD_DCHECK(rows < 256);  // one a folded byte value at most
      for (const unsigned spelling : Spellings(first))
        rowOf_[spelling] = static_cast<std::uint8_t>(rows);
      ++rows;
    }
  }
  if (!anywhere_.empty()) pairRows_.assign(ScanHash::WordsFor(std::size_t{rows} << 8), 0);
  for (const FiledKey& filed : anywhere_) {
    const unsigned row = rowOf_[FirstByteOf(filed.Value)];
    for (const unsigned spelling : Spellings(filed.Value >> 16 & 0xFF)) {
      ScanHash::Set(pairRows_.data(), row << 8 | spelling);
    }
    ++bucketFirst_[bucketOf(filed) + 1];
  }
  for (std::size_t b = 1; b < bucketFirst_.size(); ++b) bucketFirst_[b] += bucketFirst_[b - 1];
  FileProbes();
  reported_.assign(keys_, 0);
  finished_ = true;
}

void ShortKeyScan::FileProbes() {
  // The distinct first pairs of anywhere_ (sorted by bucket, then value: a
  // pair may recur in other buckets) and the bytes of singles_.
  std::vector<unsigned> pairs;  // first byte high; a single byte: 0x10000 | byte
  for (const FiledKey& filed : anywhere_) pairs.push_back(filed.Value >> 16);
  for (const FiledKey& filed : singles_) pairs.push_back(0x10000u | FirstByteOf(filed.Value));
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  vectorWidth_ = 0;
  if (pairs.empty() || pairs.size() > ShortKeyProbes::kMost) return;
  const auto loose = [](unsigned folded) -> unsigned char {
    return folded >= 'A' && folded <= 'Z' ? 0x20 : 0;
  };
  ShortKeyProbes& p = probes_;
  for (const unsigned pair : pairs) {
    const bool single = pair >> 16 != 0;
    const unsigned first = single ? pair & 0xFF : pair >> 8 & 0xFF;
    p.First[p.Count] = static_cast<unsigned char>(first | loose(first));
    p.FirstMask[p.Count] = loose(first);
    const unsigned second = pair & 0xFF;
    p.Second[p.Count] = single ? 0xFF : static_cast<unsigned char>(second | loose(second));
    p.SecondMask[p.Count] = single ? 0xFF : loose(second);
    ++p.Count;
  }
  const int width = VectorSearchWidth();
  vectorWidth_ = width >= 32 ? 32 : width >= 16 ? 16 : 0;
}

std::size_t ShortKeyScan::Bytes() const {
  return (start_.capacity() + end_.capacity() + whole_.capacity() + anywhere_.capacity() +
          singles_.capacity()) *
             sizeof(FiledKey) +
         pairRows_.capacity() * sizeof(ScanHash::Word) +
         (bucketFirst_.capacity() + reported_.capacity()) * sizeof(std::uint32_t);
}

}  // namespace vizad
