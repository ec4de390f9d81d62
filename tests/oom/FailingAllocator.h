// A test program's own operator new and delete (FailingAllocator.cpp), which
// count every allocation and can make the Nth one from a given moment fail
// with std::bad_alloc: the allocation-failure sweeps run a session once for
// each N until a run needs fewer allocations than N. Link it into one
// program only; it replaces the allocator of the whole program.
#pragma once

#include <cstdint>

namespace failing_allocator {

// How an armed failure behaves once it has struck.
enum class Mode {
  kOnce,        // only the Nth allocation fails; later ones succeed
  kFromThenOn,  // the Nth and every later allocation fail, until Disarm
};

// Makes the `n`th allocation from now (1: the next) fail in `mode`.
void Arm(std::uint64_t n, Mode mode);
// No allocation fails any more. Returns whether an armed failure struck.
bool Disarm();
// Whether an armed failure has struck since the last Arm.
bool Struck();

// Allocations made and not yet released, over the program's life.
std::int64_t Live();

// Allocations made over the program's life, those under a Pause left out.
std::uint64_t Made();

// While one is alive, allocations are neither counted towards an armed N
// nor failed: for the test's own bookkeeping inside a session (sinks that
// collect output), which must not be mistaken for the code under test.
class Pause {
 public:
  Pause();
  ~Pause();
  Pause(const Pause&) = delete;
  Pause& operator=(const Pause&) = delete;
};

}  // namespace failing_allocator
