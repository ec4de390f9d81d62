// The contract of a vector width for the literal matchers' loops
// (FindNoCaseLoop.h, PairScanLoop.h, NibbleScanLoop.h): every operation they
// use, as the concept VectorLanes, and ShuffleLanes for the loops that look
// bytes up in 16-entry tables. Sse2Lanes.h and Avx2Lanes.h implement it and are
// checked against it where they are defined; a loop takes its lanes as a
// VectorLanes, so an operation missing from a width fails to compile there
// rather than in the loop. Tested through the loops by
// tests/matcher/FindNoCaseTest.cpp, tests/matcher/PairScanTest.cpp and
// tests/matcher/NibbleScanTest.cpp.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>

namespace vizad {

template <typename L>
concept VectorLanes = requires(const char* p, typename L::Register r, unsigned char b) {
  // The lanes of a register: one byte each, at most 32 (one bit a lane in Bits).
  { L::kWidth } -> std::convertible_to<std::size_t>;
  requires L::kWidth <= 32;
  // The kWidth bytes at p, any alignment.
  { L::Load(p) } -> std::same_as<typename L::Register>;
  // The block at p (kWidth-aligned, so never across a page), and the
  // kWidth bytes one further on: the measuring loop's reads, which may pass
  // the text's NUL within its block (WholeBlockReads.h).
  { L::LoadBlock(p) } -> std::same_as<typename L::Register>;
  { L::LoadBlockPlusOne(p) } -> std::same_as<typename L::Register>;
  // Each lane's byte moved one lane down, a zero byte in the top lane.
  { L::ShiftDownOne(r) } -> std::same_as<typename L::Register>;
  // Every lane set to b.
  { L::Splat(b) } -> std::same_as<typename L::Register>;
  // Lanes where (bytes | mask) == value: all ones, else zero.
  { L::Test(r, r, r) } -> std::same_as<typename L::Register>;
  // Lane by lane: or, equality (all ones, else zero), and.
  { L::Or(r, r) } -> std::same_as<typename L::Register>;
  { L::Equal(r, r) } -> std::same_as<typename L::Register>;
  { L::And(r, r) } -> std::same_as<typename L::Register>;
  // One bit a lane, from each lane's top bit: lane i is bit i.
  { L::Bits(r) } -> std::same_as<std::uint32_t>;
};

// A width whose lanes can each look a value 0..15 up in a 16-byte table
// (a byte shuffle): the nibble scan's loop. SSE2 has no byte shuffle, so
// only the AVX2 lanes give it.
template <typename L>
concept ShuffleLanes = VectorLanes<L> &&
    requires(const std::uint8_t* table, typename L::Register r) {
  // The 16 bytes at table in every group of 16 lanes.
  { L::LoadTable(table) } -> std::same_as<typename L::Register>;
  // Each lane's low 4 bits, and its high 4 bits moved down: 0..15.
  { L::LowNibbles(r) } -> std::same_as<typename L::Register>;
  { L::HighNibbles(r) } -> std::same_as<typename L::Register>;
  // Lane i: the byte of the table (as LoadTable gives it) that lane i
  // of the index (0..15 in every lane) names within its group of 16.
  { L::Shuffle(r, r) } -> std::same_as<typename L::Register>;
};

}  // namespace vizad
