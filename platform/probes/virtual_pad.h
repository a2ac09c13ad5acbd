#pragma once
// Test probe: game controllers made by SDL in software, so the host input group can be tested
// without hardware. Linked only into the input tests.
#include <string>

namespace virtualpad {

// SDL's standard controller layout, as a pad attached asController reports it.
enum Button { south = 0, east = 1, west = 2, north = 3, leftShoulder = 9, rightShoulder = 10, dpadLeft = 13, dpadRight = 14 };
enum Axis { leftX = 0, leftY = 1, leftTrigger = 4, rightTrigger = 5 };

// Plugs in a pad with 15 buttons and 6 axes, at rest. asController: it announces itself as a
// game controller, which SDL maps by the layout above; otherwise it is a plain joystick that
// only a mapping from SDL_GAMECONTROLLERCONFIG(_FILE) makes a controller. A handle, or -1.
int attach(bool asController);

// The pad's GUID as mapping strings name it.
std::string guid(int pad);

void press(int pad, int button, bool down);

// Sticks from -32768 to 32767; triggers from 0 (at rest) to 32767 (pulled all the way).
void move(int pad, int axis, int value);

// Unplugs the pad.
void detach(int pad);

// Joystick and controller events waiting in SDL's queue (each would wake a paused game's wait).
int queuedEvents();

}  // namespace virtualpad
