#pragma once
// The one record of game state: made in main, passed to every start-up step and frame stage.
#include "audio/gear.h"
#include "vehicle/car.h"

inline constexpr double screenWidth = 1200.0;
inline constexpr double screenHeight = 600.0;

// The program's own value of pi; every angle rule is written against these two exactly.
inline constexpr double pi = 3.14159265358979;
inline constexpr double halfPi = 1.570796326794895;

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
