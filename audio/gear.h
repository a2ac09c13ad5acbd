#pragma once

// The automatic gear, 0 to 5: also the row of the pitch table. A change between two frames
// plays the gear-change sound.
struct GearState {
    int gear = 0;
    int previousGear = 0;
};
