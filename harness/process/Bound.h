// How long a wait of the tests or of orvanta-host may last before it counts as a hang.
#pragma once

#include <chrono>

// Set by the build for trees whose programs run several times slower than a plain optimised
// build (the sanitizer tree); the same factor scales the tests' CTest timeouts.
#ifndef ORVANTA_BOUND_SCALE
#define ORVANTA_BOUND_SCALE 1
#endif

/// `bound` for this build. Every wait waits for the thing itself and its bound only ends a
/// hang, so a slower build allows proportionally longer; speed is the benchmarks' business.
template <class Rep, class Period>
constexpr std::chrono::milliseconds HangBound(std::chrono::duration<Rep, Period> bound) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(bound) * ORVANTA_BOUND_SCALE;
}
