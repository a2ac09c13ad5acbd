// The self-paced present's grid, driven by a clock of the test's own: one present after another,
// each row starting from the grid the row before it left.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/host/pacing.h"

namespace {

constexpr std::int64_t ms = 1'000'000;

struct Present {
    const char* why;
    std::int64_t nowNs, wantShowAtNs, wantNextNs;
};

TEST(Pacing, LateFramesShowAtOnceAndKeepTheGridUntilALongStall) {
    PacingGrid grid{10 * ms, 0};
    const Present presents[] = {
        {"the first present shows at once and starts the grid", 1000 * ms, 1000 * ms, 1010 * ms},
        {"an early frame waits for its point", 1004 * ms, 1010 * ms, 1020 * ms},
        {"a frame exactly on its point shows then", 1020 * ms, 1020 * ms, 1030 * ms},
        {"a frame 3 ms late shows at once, the grid stays", 1033 * ms, 1033 * ms, 1040 * ms},
        {"one 25 ms late skips the points it missed", 1065 * ms, 1065 * ms, 1070 * ms},
        {"after a frame late by a whole period, the next point", 1080 * ms, 1080 * ms, 1090 * ms},
        {"95 ms late, off the grid, is still a hiccup: the grid is kept", 1185 * ms, 1185 * ms, 1190 * ms},
        {"a stall longer than 100 ms starts a new grid from now", 1301 * ms, 1301 * ms, 1311 * ms},
        {"and the new grid paces as before", 1305 * ms, 1311 * ms, 1321 * ms},
    };
    for (const Present& p : presents) {
        EXPECT_EQ(presentAt(grid, p.nowNs), p.wantShowAtNs) << p.why;
        EXPECT_EQ(grid.nextNs, p.wantNextNs) << p.why;
    }
}

TEST(Pacing, ARestartedGridBeginsAtTheNextPresent) {
    PacingGrid grid{10 * ms, 0};
    presentAt(grid, 1000 * ms);
    restartGrid(grid);
    // Only 5 ms after the last present, yet no wait: a pause ended, nothing is caught up.
    EXPECT_EQ(presentAt(grid, 1005 * ms), 1005 * ms);
    EXPECT_EQ(grid.nextNs, 1015 * ms);
}

}  // namespace
