#include <cstdio>

#include "app/command_line.h"
#include "app/game.h"
#include "platform/files/asset_file.h"
#include "platform/platform.h"

// The game answers --help and --version without starting, and takes --scale N for the size of
// its pixels. It loads "Data/..." from the working directory, or, started from a launcher or
// another folder, from where it was installed or built. It ends with 0 when the window is
// closed, and at once with 0 when another copy is already running, whose window it asks to the
// front (or says it cannot find one); 1 when the window could not be made at all or the display
// went away (the platform has said why on stderr).
int main(int argc, char** argv) {
    keepStandardStreamsOpen();
    int scale = 0;
    if (const int answered = answerCommandLine(argc, argv, scale); answered >= 0) return answered;
    useDataFolder(VELMORA_INSTALLED_DATA_PARENT);
    setWindowScale(scale);
    GameState state;
    if (startUp(state) != 0) {
        const int another = anotherCopyRunning();
        if (another == 0) return 1;
        std::fputs(another == 1 ? "velmora: already running; bringing its window to the front\n"
                                : "velmora: already running, but its window cannot be found to bring to the front\n",
                   stderr);
        return 0;
    }
    runFrameLoop(state);
    shutDown(state);
    return 0;
}
