#pragma once
#include "app/game_state.h"

// Frame stages of the vehicle model, in the order the frame loop calls them.
void selectProfile(GameState& state);  // first stage: A picks the passenger car, S the sports car
void updateDriving(GameState& state);  // steering, pedals, decays, heading
void moveCar(GameState& state);        // position from heading and speed
void wrapAtEdges(GameState& state);    // after the drawing: back into the window, overshoot dropped
