#pragma once
// When a self-paced present may show its frame: a grid of refresh periods on the monotonic
// clock. Pure arithmetic, so the tests can drive it with a clock of their own.
#include <cstdint>

struct PacingGrid {
    std::int64_t periodNs = 0;
    std::int64_t nextNs = 0;  // the next point of the grid; 0: no grid yet, the next present starts one
};

// A stall longer than this is no hiccup: the frames it swallowed are not caught up, and the grid
// starts afresh from the present that follows it.
constexpr std::int64_t pacingStallNs = 100'000'000;

// Called by a present at nowNs: returns the moment to show the frame (nowNs or later: the caller
// sleeps until then) and moves the grid on. A frame on time waits for its point of the grid; a
// late one shows at once and the next deadline is the next point of the same grid, so a late
// frame costs no more than the refreshes it missed.
std::int64_t presentAt(PacingGrid& grid, std::int64_t nowNs);

// After any wait (a pause, the benchmark's unpaced passes): the next present starts a new grid.
inline void restartGrid(PacingGrid& grid) { grid.nextNs = 0; }
