#pragma once

// The automatic gear. Held as doubles like every simulation quantity; always a whole number 0..5.
struct GearState {
    double gear = 0.0;
    double previousGear = 0.0;
};
