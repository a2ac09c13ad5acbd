#include "app/command_line.h"
#include "app/game.h"
#include "platform/files/asset_file.h"
#include "platform/platform.h"

// The game answers --help and --version without starting, and takes no other arguments. It
// loads "Data/..." from the working directory, or, started from a launcher, from where it was
// installed. It ends with 0 when the window is closed, and at once with 0 when another copy is
// already running; 1 when the window could not be made at all (the platform has said why on
// stderr).
int main(int argc, char** argv) {
    keepStandardStreamsOpen();
    if (const int answered = answerCommandLine(argc, argv); answered >= 0) return answered;
    useDataFolder(VELMORA_INSTALLED_DATA_PARENT);
    GameState state;
    if (startUp(state) != 0) return anotherCopyRunning() != 0 ? 0 : 1;
    runFrameLoop(state);
    shutDown(state);
    return 0;
}
