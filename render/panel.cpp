#include "render/panel.h"

#include "platform/platform.h"

const char* const helpText =
    "操作方法:↑キー:アクセル,↓キー:バック,←→キー:ハンドル操作,スペースキー:ブレーキ,Aキー:乗用車,Sキー:オープンスポーツカー";

namespace {

constexpr int antiAliasedWithEdge = 35;

int at(double screenSize, double fraction) { return static_cast<int>(screenSize * fraction); }

}  // namespace

void createFonts(GameState& state) {
    state.assets.speedFont = makeFont("Speed", 15, 3, antiAliasedWithEdge, -1, -1, 0, -1);
    state.assets.helpFont = makeFont("Meiryo UI", 13, 5, antiAliasedWithEdge, -1, -1, 0, -1);
}

void drawInstruments(GameState& state) {
    const GameAssets& assets = state.assets;
    const PedalLevels& pedals = state.pedals;
    const int pedalRow = at(screenHeight, 0.95);
    // The wheel shows at a fifth of its size and turns 30 times the steering value; a pressed
    // pedal swells about its centre by its level.
    drawImageRotated(at(screenWidth, 0.9), at(screenHeight, 0.7), 0.2, state.car.steer * 30.0, assets.wheelImage, 1, 1);
    drawImageRotated(at(screenWidth, 0.85), pedalRow, 1.0 + pedals.accel, 0.0, assets.pedalImage, 1, 1);
    drawImageRotated(at(screenWidth, 0.9), pedalRow, 1.0 + pedals.brake, 0.0, assets.pedalImage, 1, 1);
    drawImageRotated(at(screenWidth, 0.95), pedalRow, 1.0 + pedals.reverse, 0.0, assets.pedalImage, 1, 1);
}

void drawSpeedReadout(GameState& state) {
    // Neither the number nor the bar has a sign: reversing reads the same as driving forward.
    const double speed = state.car.speed >= 0.0 ? state.car.speed : -state.car.speed;
    const double metresPerSecond = ((speed * 1000.0) / 60.0) / 60.0;
    drawTextFormatted(20, 20, colourOf(0, 255, 255), state.assets.speedFont, "%.2fm/s", metresPerSecond);
    const int right = static_cast<int>(speed * 30.0 + 20.0);
    drawImageQuad(20, 50, right, 50, right, 70, 20, 70, state.assets.pedalImage, 1);
}

void drawHelpLine(GameState& state) {
    // The help text has no per-cent sign: it is its own format.
    drawTextFormatted(20, at(screenHeight, 0.9), colourOf(255, 255, 255), state.assets.helpFont, helpText);
}
