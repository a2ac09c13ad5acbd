#pragma once
// The one record of game state: made in main, passed to every start-up step and frame stage.
#include "audio/gear.h"
#include "platform/platform.h"
#include "vehicle/car.h"

inline constexpr double screenWidth = 1200.0;
inline constexpr double screenHeight = 600.0;

// A quarter turn, against the program's own pi (platform.h); halving it is exact.
inline constexpr double halfPi = pi / 2.0;

// Platform handles; -1 names no object (the file was missing or unreadable).
struct GameAssets {
    int sportsCarImage = -1;
    int passengerCarImage = -1;
    bool passengerCarImageLoaded = false;  // loaded at most once, on the first A; -1 is kept too
    int wheelImage = -1;
    int pedalImage = -1;
    int engineSoundA = -1;
    int engineSoundB = -1;
    int tyreSound = -1;
    int gearSound = -1;
    int speedFont = -1;
    int helpFont = -1;
};

struct GameState {
    GameAssets assets;
    const CarProfile* currentProfile = &SportsCar;
    CarState car;
    PedalLevels pedals;
    GearState gear;
    int baseFrequency = -1;  // Hz: the first engine file's rate, read once at start-up
};
