#pragma once
#include "app/game_state.h"

// Configures and starts the platform, loads every asset and starts the sound loops. Returns
// initPlatform's result: on failure nothing else has been done.
int startUp(GameState& state);

// One pass per displayed frame until the window is closed.
void runFrameLoop(GameState& state);

// One pass of the frame loop: presents the picture the last pass drew, handles the window's
// messages and clears the back buffer; when all three answered 0, runs the stages and returns
// true. False, with no stage run, when one of them did not: the loop ends there. The replay
// tool and the bench drive the game with it, so they pass exactly as the game does.
bool runOnePass(GameState& state);

// The twelve stages of one pass, in their order.
void runStages(GameState& state);

// Releases everything through the platform.
void shutDown(GameState& state);
