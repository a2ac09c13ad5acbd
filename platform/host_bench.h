#pragma once
// Knobs and yardsticks for the benchmark only; the game never calls these.

// false: presentFrame shows the picture without waiting for the display, so a pass costs only
// its own work. true (the default): one pass per refresh.
void setFramePacing(bool paced);

// Asks the window manager to minimise the game's window, which pauses the game.
void minimiseWindow();

// The renderer in use ("opengl", "software", ...) and whether presentFrame paces itself
// because the driver's vsync is not real.
const char* rendererName();
bool selfPaced();

// A bare SDL window and renderer of the given size that clears and presents `frames` frames,
// calling afterFirstPresent once after the first: the yardstick for start-up time and memory.
// 0, or -1 when no window can be made.
int runBareWindow(int width, int height, int frames, void (*afterFirstPresent)());
