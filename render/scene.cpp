#include "render/scene.h"

#include "platform/platform.h"

void drawBackground(const GameState&) {
    const int grey = colourOf(fieldGrey.red, fieldGrey.green, fieldGrey.blue);
    fillRectangle(0, 0, static_cast<int>(screenWidth), static_cast<int>(screenHeight), grey, 1);
}

void drawCar(const GameState& state) {
    const CarProfile& profile = *state.currentProfile;
    const CarState& car = state.car;
    const int picture = &profile == &SportsCar ? state.assets.sportsCarImage : state.assets.passengerCarImage;
    // The pictures show the car from above, front at the top, so a quarter turn points them along
    // the heading; a tilting car's nose swings further into the turn.
    const double angle = profile.steerTilt ? (car.steer * steerTiltFactor + car.heading) + halfPi : car.heading + halfPi;
    drawImageRotated(static_cast<int>(car.x), static_cast<int>(car.y), 0.5, angle, picture, 1, 1);
}
