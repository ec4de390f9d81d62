// Seconds a piece of code took on the steady clock, for tests that check a
// wait happened (a lower bound) or was not repeated; never a speed target.
#pragma once

#include <chrono>

template <typename Body>
double Seconds(Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
