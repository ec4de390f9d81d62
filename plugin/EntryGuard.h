// The wall between the plug-in and the game: every entry point the host calls
// runs its work through RunGuarded, so that nothing the work throws (memory
// running out while a line is matched, a record kept or a report read)
// unwinds into the host. What fails is dropped and traced.
#pragma once

#include <exception>
#include <new>

// Traces that `dropped` (e.g. "the chat line") was given up because of
// `cause`. Never throws: a trace that cannot be made is left out.
void TraceDropped(const char* dropped, const char* cause) noexcept;

// Runs `work()`; whatever it throws is caught, traced with `dropped`, and
// the call returns normally. Returns false when the work threw.
template <typename Work>
bool RunGuarded(const char* dropped, Work&& work) noexcept {
  try {
    work();
    return true;
  } catch (const std::bad_alloc&) {
    TraceDropped(dropped, "memory ran out");
  } catch (const std::exception& failure) {
    TraceDropped(dropped, failure.what());
  } catch (...) {
    TraceDropped(dropped, "an unknown failure");
  }
  return false;
}
