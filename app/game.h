#pragma once
#include "app/game_state.h"

// Configures and starts the platform, loads every asset and starts the sound loops. Returns
// initPlatform's result: on failure nothing else has been done.
int startUp(GameState& state);

// One pass per displayed frame until the window is closed.
void runFrameLoop(GameState& state);

// The twelve stages of one pass, in their order.
void runStages(GameState& state);

// Releases everything through the platform.
void shutDown(GameState& state);
