#pragma once
#include "app/game_state.h"

// The help line, as drawn: the keys and what they do.
extern const char* const helpText;

// The speed readout at the top left: the number hangs from (left, numberTop); beneath it the bar
// grows to the right from left, barPixelsPerSpeed pixels per unit of speed, rows barTop to
// barBottom - 1.
struct SpeedReadoutLayout {
    int left;
    int numberTop;
    int barTop;
    int barBottom;
    double barPixelsPerSpeed;
};
inline constexpr SpeedReadoutLayout speedReadout{20, 20, 50, 70, 30.0};

void createFonts(GameState& state);             // start-up, after the sounds are opened
void drawInstruments(const GameState& state);   // steering wheel and the three pedals
void drawSpeedReadout(const GameState& state);  // speed in m/s and a bar, whatever the direction
void drawHelpLine(const GameState& state);      // last stage of the frame
