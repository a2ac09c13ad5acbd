// The car as drawn: where its picture lands and which way it points.
#include <gtest/gtest.h>

#include "app/game.h"
#include "platform/platform.h"
#include "platform/scripted/scripted.h"
#include "render/scene.h"
#include "tests/unit/scripted_game.h"

namespace {

using Scene = StartedGame;

Box drawnAt(GameState& state, const CarProfile& profile, double steer) {
    drawBackground(state);
    state.currentProfile = &profile;
    state.car = CarState{};
    state.car.x = 600.0;
    state.car.y = 300.0;
    state.car.steer = steer;
    drawCar(state);
    return inkedBox(500, 200, 700, 400);  // 200 pixels about (600, 300)
}

// The pictures show a car from above, longer than it is wide. Heading along x, a car lies
// along x; steering at pi/40 swings the sports car's nose a further quarter turn (steer * 20),
// so its picture stands across, while the passenger car's never swings.
TEST_F(Scene, SportsCarSwingsItsNoseIntoTheTurn) {
    struct Case {
        const char* why;
        const CarProfile* profile;
        double steer;
        bool turnedAQuarter;
    };
    const double quarterTurnOfTilt = halfPi / 20.0;
    const Case cases[] = {
        {"sports car turning right swings a quarter turn", &SportsCar, quarterTurnOfTilt, true},
        {"sports car turning left swings a quarter turn", &SportsCar, -quarterTurnOfTilt, true},
        {"passenger car turning still lies along its heading", &PassengerCar, quarterTurnOfTilt, false},
    };
    state.assets.passengerCarImage = loadImage(PassengerCar.spriteFile, 0);
    ASSERT_GE(state.assets.sportsCarImage, 0);
    ASSERT_GE(state.assets.passengerCarImage, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Box straight = drawnAt(state, *c.profile, 0.0);
        ASSERT_GT(straight.width(), straight.height() + 10) << "going straight along x, the car lies along x";
        EXPECT_NEAR((straight.left + straight.right) / 2, 600, 2) << "centred on the car's position";
        const Box turning = drawnAt(state, *c.profile, c.steer);
        const int wantWidth = c.turnedAQuarter ? straight.height() : straight.width();
        const int wantHeight = c.turnedAQuarter ? straight.width() : straight.height();
        EXPECT_NEAR(turning.width(), wantWidth, 2) << turning.width() << " x " << turning.height();
        EXPECT_NEAR(turning.height(), wantHeight, 2) << turning.width() << " x " << turning.height();
    }
}

}  // namespace
