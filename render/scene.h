#pragma once
#include "app/game_state.h"

// The field's colour: a mid grey, the same in red, green and blue.
struct FieldColour {
    int red, green, blue;
};
inline constexpr FieldColour fieldGrey{100, 100, 100};

void drawBackground(const GameState& state);  // the first drawing of the frame: the whole field grey
void drawCar(const GameState& state);         // the current car picture at the unwrapped position
