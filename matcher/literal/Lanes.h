// The contract of a vector width for the literal matchers' loops
// (FindNoCaseLoop.h, PairScanLoop.h): every operation they use, as the
// concept VectorLanes. Sse2Lanes.h and Avx2Lanes.h implement it and are
// checked against it where they are defined; a loop takes its lanes as a
// VectorLanes, so an operation missing from a width fails to compile there
// rather than in the loop. Tested through the loops by
// tests/matcher/FindNoCaseTest.cpp and tests/matcher/PairScanTest.cpp.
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

}  // namespace vizad
