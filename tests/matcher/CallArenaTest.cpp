// The call arena: blocks aligned and apart, winding back to a mark reuses the
// same room, nested marks unwind in order, a warmed arena takes no new chunk
// for the same work again, and the room of a huge line is given back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "matcher/CallArena.h"

namespace vizad {
namespace {

// Allocates blocks of `sizes` in turn, fills each with its index, and
// returns their addresses.
std::vector<char*> AllocateAll(CallArena& arena, const std::vector<std::size_t>& sizes) {
  std::vector<char*> blocks;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    auto* block = static_cast<char*>(arena.Allocate(sizes[i]));
    std::memset(block, static_cast<int>(i & 0xFF), sizes[i]);
    blocks.push_back(block);
  }
  return blocks;
}

// Sizes from a few bytes to well beyond a first chunk, in no order.
const std::vector<std::size_t>& MixedSizes() {
  static const std::vector<std::size_t> sizes = {1, 40, 7, 300, 4096, 9, 20000, 64, 3, 5000, 1};
  return sizes;
}

TEST(CallArena, GivesAlignedBlocksThatKeepTheirBytesUntilWoundBack) {
  CallArena arena;
  const std::vector<std::size_t>& sizes = MixedSizes();
  const std::vector<char*> blocks = AllocateAll(arena, sizes);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks[i]) % CallArena::kAlignment, 0u) << i;
    for (std::size_t b = 0; b < sizes[i]; ++b) {
      ASSERT_EQ(blocks[i][b], static_cast<char>(i & 0xFF)) << "block " << i << " overwritten";
    }
  }
}

TEST(CallArena, AWarmedArenaReusesItsRoomAndTakesNoNewChunk) {
  CallArena arena;
  const CallArena::Mark start = arena.Top();
  const std::vector<char*> first = AllocateAll(arena, MixedSizes());
  const std::size_t bytes = arena.Bytes();
  EXPECT_GT(bytes, 0u);
  for (int round = 0; round < 3; ++round) {
    arena.Rewind(start);
    EXPECT_EQ(AllocateAll(arena, MixedSizes()), first);
    EXPECT_EQ(arena.Bytes(), bytes);
  }
}

TEST(CallArena, NestedMarksUnwindToTheirOwnPlace) {
  CallArena arena;
  const CallArena::Mark start = arena.Top();
  const std::vector<char*> outer = AllocateAll(arena, {24, 24});
  const CallArena::Mark afterOuter = arena.Top();
  // A nested user takes room behind the outer blocks, grows the arena and
  // winds back to its mark: the outer blocks are untouched, and the next
  // block goes where the nested ones began.
  char* nested = static_cast<char*>(arena.Allocate(24));
  AllocateAll(arena, {30000, 50});
  arena.Rewind(afterOuter);
  EXPECT_EQ(outer[0][0], 0);
  EXPECT_EQ(outer[1][0], 1);
  EXPECT_EQ(arena.Allocate(24), nested);
  arena.Rewind(start);
  EXPECT_EQ(arena.Allocate(24), outer[0]);
}

TEST(CallArena, ABlockLargerThanTheFreeChunksTakesANewOneInTheirPlace) {
  CallArena arena;
  const CallArena::Mark start = arena.Top();
  AllocateAll(arena, {16, 16, 16});
  arena.Rewind(start);
  const std::size_t small = arena.Bytes();
  char* big = static_cast<char*>(arena.Allocate(100000));
  std::memset(big, 'x', 100000);
  EXPECT_GE(arena.Bytes(), 100000u);
  EXPECT_GT(arena.Bytes(), small);
  arena.Rewind(start);
  EXPECT_EQ(arena.Allocate(100000), big);  // kept for the next large line
}

TEST(CallArena, WoundBackToItsStartItGivesBackTheRoomOfAHugeLineButKeepsItsFirstChunk) {
  CallArena arena;
  const CallArena::Mark start = arena.Top();
  char* first = static_cast<char*>(arena.Allocate(16));
  const std::size_t small = arena.Bytes();
  arena.Allocate(CallArena::kKeptBytes * 4);  // a chunk of its own, behind the first
  arena.ReleaseSpare();                       // not at the start: nothing goes
  EXPECT_GT(arena.Bytes(), CallArena::kKeptBytes * 4);
  arena.Rewind(start);
  arena.ReleaseSpare();
  EXPECT_EQ(arena.Bytes(), small);
  EXPECT_EQ(arena.Allocate(16), first);
}

}  // namespace
}  // namespace vizad
