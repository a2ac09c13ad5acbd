#pragma once
#include "app/game_state.h"

// Start-up steps.
void openSounds(GameState& state);       // the four sounds, the gear state and baseFrequency
void startSoundLoops(GameState& state);  // both engines and the tyre loop, before the first frame

// Frame stages b to d: they see this frame's profile but the speed and steering of the last.
void selectGear(GameState& state);
void setEnginePitch(const GameState& state);
void setTyreVolume(const GameState& state);

// Pure rules behind the stages, shared with the replay tool's figures.
int gearFor(double speed, double maxSpeed);
int engineFrequencyFor(double speed, int gear, int baseFrequency);
int tyreVolumeFor(double steer);
