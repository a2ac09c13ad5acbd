#include "audio/engine_sound.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <iterator>

#include "platform/platform.h"

namespace {

constexpr int voicesPerSound = 3;
constexpr int gearChangeVolume = 300;  // +3.52 dB over the recording

// Gears 5 down to 1 as fractions of the current car's top speed; the first that passes wins.
struct GearThreshold {
    int gear;
    double fractionOfMaxSpeed;
};
constexpr GearThreshold gearThresholds[] = {{5, 0.9}, {4, 0.7}, {3, 0.45}, {2, 0.25}, {1, 0.1}};

// Each higher gear takes more off the engine frequency, so the pitch drops at every upshift. Gear
// 0 takes nothing off. A gear outside the table is held to it: below 0 reads as 0, above 5 as 5.
struct PitchRow {
    double hzPerUnitSpeed;
    double hzTakenOff;
};
constexpr PitchRow pitchTable[] = {
    {3200.0, 0.0}, {3200.0, 5000.0}, {3000.0, 10000.0}, {3000.0, 17000.0}, {3000.0, 22000.0}, {3000.0, 29000.0},
};
constexpr double reverseHzPerUnitSpeed = 3000.0;

// Truncated toward zero like every frequency, but held within an int first: a base frequency
// near the top of the range (a sound file claiming an absurd rate) must not convert out of it.
int wholeHz(double hz) {
    return static_cast<int>(std::clamp(hz, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

}  // namespace

void openSounds(GameState& state) {
    GameAssets& assets = state.assets;
    assets.engineSoundA = openSound("Data/Energy.wav", voicesPerSound, -1);
    assets.engineSoundB = openSound("Data/Energy2.wav", voicesPerSound, -1);
    assets.tyreSound = openSound("Data/tiresound.wav", voicesPerSound, -1);
    state.gear = GearState{};
    state.baseFrequency = getSoundFrequency(assets.engineSoundA);
    assets.gearSound = openSound("Data/gear.wav", voicesPerSound, -1);
}

void startSoundLoops(GameState& state) {
    const GameAssets& assets = state.assets;
    playSound(assets.engineSoundA, playLooped, 1);
    playSound(assets.engineSoundB, playLooped, 1);
    // Silent until the first frame sets it from the steering, rather than a burst at full volume.
    setSoundVolume(0, assets.tyreSound);
    playSound(assets.tyreSound, playLooped, 1);
}

int gearFor(double speed, double maxSpeed) {
    for (const GearThreshold& threshold : gearThresholds) {
        if (speed >= maxSpeed * threshold.fractionOfMaxSpeed) return threshold.gear;
    }
    return 0;
}

int engineFrequencyFor(double speed, int gear, int baseFrequency) {
    if (speed < 0.0) return wholeHz(-speed * reverseHzPerUnitSpeed + static_cast<double>(baseFrequency));
    // Taking off gear 0's nothing is exact, so one formula serves every row.
    constexpr int topGear = static_cast<int>(std::size(pitchTable)) - 1;
    const PitchRow& row = pitchTable[static_cast<std::size_t>(std::clamp(gear, 0, topGear))];
    return wholeHz(speed * row.hzPerUnitSpeed - row.hzTakenOff + static_cast<double>(baseFrequency));
}

int tyreVolumeFor(double steer) {
    // The steering value in degrees, times 50: full lock at speed gives 134 (sports car) and
    // 157 (passenger car) on the 0..255 scale.
    // Held to the scale before it becomes an int: a steering value far out of range (or not a
    // number) is full volume, never a conversion the int cannot hold.
    const double magnitude = steer >= 0.0 ? steer : -steer;
    const double volume = magnitude * 180.0 / pi * 50.0;
    return volume < 255.0 ? static_cast<int>(volume) : 255;
}

void selectGear(GameState& state) {
    GearState& gear = state.gear;
    gear.previousGear = gear.gear;
    gear.gear = gearFor(state.car.speed, state.currentProfile->maxSpeed);
    if (gear.gear != gear.previousGear) {
        setSoundVolume(gearChangeVolume, state.assets.gearSound);
        playSound(state.assets.gearSound, playOnce, 1);
    }
}

void setEnginePitch(const GameState& state) {
    const int frequency = engineFrequencyFor(state.car.speed, state.gear.gear, state.baseFrequency);
    setSoundFrequency(frequency, state.assets.engineSoundA);
    setSoundFrequency(frequency, state.assets.engineSoundB);
}

void setTyreVolume(const GameState& state) {
    setSoundVolume(tyreVolumeFor(state.car.steer), state.assets.tyreSound);
}
