/*
 * Carries the deadline from one present to the next in the caller's grid alone.
 */
#include "platform/host/pacing.h"

std::int64_t presentAt(PacingGrid& grid, std::int64_t nowNs) {
    if (grid.nextNs == 0 || nowNs - grid.nextNs > pacingStallNs) {
        grid.nextNs = nowNs + grid.periodNs;
        return nowNs;
    }
    if (nowNs < grid.nextNs) {
        const std::int64_t showAt = grid.nextNs;
        grid.nextNs += grid.periodNs;
        return showAt;
    }
    // Always lands past nowNs: with nextNs 100 and period 16, now 120 gives 132.
    grid.nextNs += ((nowNs - grid.nextNs) / grid.periodNs + 1) * grid.periodNs;
    return nowNs;
}
