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

void drawInstruments(const GameState& state) {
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

void drawSpeedReadout(const GameState& state) {
    // Neither the number nor the bar has a sign: reversing reads the same as driving forward.
    const double speed = state.car.speed >= 0.0 ? state.car.speed : -state.car.speed;
    // The number is a toy's speedometer, not a measurement: it reads the speed in pixels per
    // frame as if it were kilometres per hour and converts that to metres per second
    // (x 1000 / 3600), so the sports car's top speed of 20 shows as 5.56m/s.
    const double speedAsKmPerHour = speed;
    const double metresPerSecond = ((speedAsKmPerHour * 1000.0) / 60.0) / 60.0;
    const SpeedReadoutLayout& layout = speedReadout;
    drawTextFormatted(layout.left, layout.numberTop, colourOf(0, 255, 255), state.assets.speedFont, "%.2fm/s",
                      metresPerSecond);
    const int right = static_cast<int>(speed * layout.barPixelsPerSpeed + static_cast<double>(layout.left));
    drawImageQuad(layout.left, layout.barTop, right, layout.barTop, right, layout.barBottom, layout.left,
                  layout.barBottom, state.assets.pedalImage, 1);
}

void drawHelpLine(const GameState& state) {
    drawTextFormatted(20, at(screenHeight, 0.9), colourOf(255, 255, 255), state.assets.helpFont, "%s", helpText);
}
