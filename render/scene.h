#pragma once
#include "app/game_state.h"

void drawBackground(GameState& state);  // the first drawing of the frame: the whole field grey
void drawCar(GameState& state);         // the current car picture at the unwrapped position
