#pragma once
#include "app/game_state.h"

// The help line, as drawn: the keys and what they do.
extern const char* const helpText;

void createFonts(GameState& state);       // start-up, after the sounds are opened
void drawInstruments(GameState& state);   // steering wheel and the three pedals
void drawSpeedReadout(GameState& state);  // speed in m/s and a bar, whatever the direction
void drawHelpLine(GameState& state);      // last stage of the frame
