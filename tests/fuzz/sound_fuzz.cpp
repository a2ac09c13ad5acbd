// Arbitrary bytes as a sound file: opening must give a handle or -1, never crash, and a handle
// must play.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/scripted/scripted.h"

namespace {

// Opening the sound device is slow, so one output serves many inputs; but OpenAL Soft gives a
// device 256 voices and each sound takes three, so the output is opened afresh before they run
// out. Every sound opened is then played, however long the run.
constexpr int soundsPerOutput = 80;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/velmora-fuzz-sound-" + std::to_string(getpid()) + ".wav";
    static int soundsOpen = soundsPerOutput;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    if (soundsOpen == soundsPerOutput) {
        shutdownPlatform();
        scripted::resetWindowAndKeys();
        setScreenMode(16, 16, 32, 60);
        if (initPlatform() != 0) return 0;
        soundsOpen = 0;
    }
    const int sound = openSound(path.c_str(), 3, -1);
    if (sound >= 0) {
        ++soundsOpen;
        setSoundFrequency(88200, sound);
        setSoundVolume(300, sound);
        // A sound that opened and then cannot play is a fault like a crash.
        if (playSound(sound, 1, 1) != 0 || playSound(sound, 3, 1) != 0) __builtin_trap();
        getSoundFrequency(sound);
    }
    return 0;
}
