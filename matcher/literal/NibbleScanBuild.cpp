// The nibble scan's build: windows, buckets and tables for a set of short
// keys, priced in probes a byte.
//
// A bucket keeps a place when, at each offset j of the window, the byte's
// low nibble is the low nibble of some bucket key's byte j and its high
// nibble the high nibble of some (perhaps other) key's byte j. So the bytes
// a bucket lets through at offset j are all pairs of the two nibble sets,
// and how often a place is kept is estimated as the product over the three
// offsets of how often text holds such a byte (kByteRate, ByteRates.h,
// times kDependence, since the bytes of text are far from
// independent). Every kept place compares every key of the bucket: the
// bucket costs its rate times its keys times a comparison's probes.
//
// Example: `!SOW`, `CAMP` and `!LOOT`. Met most often first: `CAMP` takes
// an empty bucket by its rarest window (`AMP`: M and P are rarer than C);
// `!LOOT` and `!SOW` then take their `!` windows: alone in another bucket
// each costs far less than joining `AMP`, and with eight buckets there is
// room. Past eight keys, a key joins the bucket whose rate it raises least
// times the keys there: `!BUFF` beside `!LOOT` (offset 0 already holds `!`).
// Tested by tests/matcher/NibbleScanTest.cpp.
#include "matcher/literal/NibbleScanBuild.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "matcher/Check.h"
#include "matcher/literal/ByteRates.h"

namespace vizad {
namespace {

// How much more often text meets a window than the product of its bytes'
// rates says, the bytes of text being far from independent. Not measured:
// of the weights tried on the trigger mixes' tuned draws, this one moved
// the keys whose move paid (docs/benchmarks.md, "The nibble scan").
constexpr double kDependence = 5;

// The nibbles a bucket's keys have at each offset of their windows, and
// how often text holds a byte that passes there.
struct Bucket {
  std::array<std::uint16_t, kNibbleWindow> Low{};   // bit n: a low nibble n at offset j
  std::array<std::uint16_t, kNibbleWindow> High{};  // bit n: a high nibble n at offset j
  std::array<double, kNibbleWindow> Passes{};       // kByteRate summed over Low[j] x High[j]
  std::uint32_t Keys = 0;                           // keys in it

  // The bucket with the window at `at` added. Only the pairs of nibbles
  // the window brings are summed: its high nibble with every low one, and
  // every high one it had with the window's low nibble.
  Bucket With(const char* at) const {
    Bucket wider = *this;
    for (std::size_t j = 0; j < kNibbleWindow; ++j) {
      const auto byte = static_cast<unsigned char>(at[j]);
      const unsigned high = byte >> 4, low = byte & 15;
      const bool newHigh = (High[j] >> high & 1) == 0, newLow = (Low[j] >> low & 1) == 0;
      wider.Low[j] |= static_cast<std::uint16_t>(1u << low);
      wider.High[j] |= static_cast<std::uint16_t>(1u << high);
      if (newHigh) {
        for (unsigned n = 0; n < 16; ++n) {
          if ((wider.Low[j] >> n & 1) != 0) wider.Passes[j] += kByteRate[high << 4 | n];
        }
      }
      if (newLow) {
        for (unsigned n = 0; n < 16; ++n) {
          if ((High[j] >> n & 1) != 0) wider.Passes[j] += kByteRate[n << 4 | low];
        }
      }
    }
    ++wider.Keys;
    return wider;
  }
  // How often a place of text keeps it.
  double Rate() const {
    if (Keys == 0) return 0;
    double rate = kDependence;
    for (const double passes : Passes) rate *= passes;
    return std::min(rate, 1.0);
  }
  // Its comparisons a byte of text, in keys compared.
  double Comparisons() const { return Rate() * Keys; }
};

}  // namespace

NibblePlan PlanNibbleScan(const std::vector<NibbleKey>& keys, double matchProbes) {
  NibblePlan plan;
  plan.Bucket.assign(keys.size(), 0);
  plan.Window.assign(keys.size(), 0);
  // Each key's rarest window alone, to order the keys: the most often met
  // first, so that they take buckets of their own while there are some.
  std::vector<double> alone(keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) {
    VIZAD_DCHECK(keys[k].Length >= kNibbleWindow && keys[k].Length - kNibbleWindow < 256);
    double rarest = 2;
    for (std::uint32_t w = 0; w + kNibbleWindow <= keys[k].Length; ++w) {
      rarest = std::min(rarest, Bucket{}.With(keys[k].Text + w).Rate());
    }
    alone[k] = rarest;
  }
  std::vector<std::size_t> order(keys.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return alone[a] > alone[b]; });

  std::array<Bucket, kNibbleBuckets> buckets{};
  for (const std::size_t k : order) {
    double least = 0;
    std::size_t bestBucket = kNibbleBuckets;
    std::uint32_t bestWindow = 0;
    for (std::size_t b = 0; b < kNibbleBuckets; ++b) {
      const double before = buckets[b].Comparisons();
      for (std::uint32_t w = 0; w + kNibbleWindow <= keys[k].Length; ++w) {
        const double added = buckets[b].With(keys[k].Text + w).Comparisons() - before;
        if (bestBucket == kNibbleBuckets || added < least) {
          least = added, bestBucket = b, bestWindow = w;
        }
      }
      if (buckets[b].Keys == 0) break;  // the other empty buckets are the same
    }
    buckets[bestBucket] = buckets[bestBucket].With(keys[k].Text + bestWindow);
    plan.Bucket[k] = static_cast<std::uint8_t>(bestBucket);
    plan.Window[k] = static_cast<std::uint8_t>(bestWindow);
    const char* window = keys[k].Text + bestWindow;
    for (std::size_t j = 0; j < kNibbleWindow; ++j) {
      const auto byte = static_cast<unsigned char>(window[j]);
      const auto bit = static_cast<std::uint8_t>(1u << bestBucket);
      plan.Tables.Low[j][byte & 15] |= bit;
      plan.Tables.High[j][byte >> 4] |= bit;
    }
  }
  plan.Work = kNibblePassProbes;
  for (const Bucket& bucket : buckets) plan.Work += bucket.Comparisons() * matchProbes;
  return plan;
}

}  // namespace vizad
