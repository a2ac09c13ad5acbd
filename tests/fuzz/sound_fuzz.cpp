// Arbitrary bytes as a sound file: opening must give a handle or -1, never crash, and a handle
// must play.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/scripted.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/velmora-fuzz-sound-" + std::to_string(getpid()) + ".wav";
    static int inputs = 0;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    // Opening the sound device is slow, so one platform serves a thousand inputs.
    if (inputs++ % 1000 == 0) {
        shutdownPlatform();
        scripted::reset();
        setScreenMode(16, 16, 32, 60);
        if (initPlatform() != 0) return 0;
    }
    const int sound = openSound(path.c_str(), 3, -1);
    if (sound >= 0) {
        setSoundFrequency(88200, sound);
        setSoundVolume(300, sound);
        playSound(sound, 1, 1);
        getSoundFrequency(sound);
    }
    return 0;
}
