// The benchmark's floor page: the game's canvas and frame loop with nothing drawn but the clear,
// so that the game page's time per frame can be set against what the page costs by itself.
#include "platform/platform.h"

int main() {
    setScreenMode(1200, 600, 32, 60);
    setWindowCaption("Velmora♪ floor");
    if (initPlatform() != 0) return 1;
    setDrawTarget(backBufferTarget);
    while (presentFrame() == 0 && pumpMessages() == 0 && clearDrawTarget() == 0) {
    }
    shutdownPlatform();
    return 0;
}
