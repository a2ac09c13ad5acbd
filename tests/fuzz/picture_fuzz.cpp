// Arbitrary bytes as a picture file: loading must give a handle or -1, never crash, and a handle
// must draw.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/scripted/scripted.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/velmora-fuzz-picture-" + std::to_string(getpid()) + ".png";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    // A small back buffer keeps a fresh platform per input cheap, so no handle outlives its input.
    scripted::resetWindowAndKeys();
    scripted::resetSound();
    setScreenMode(64, 64, 32, 60);
    if (initPlatform() != 0) return 0;
    setDrawTarget(-2);
    const int image = loadImage(path.c_str(), 0);
    if (image >= 0) {
        drawImageRotated(32, 32, 0.5, 0.3, image, 1, 1);
        drawImageQuad(2, 2, 40, 2, 40, 20, 2, 20, image, 1);
    }
    shutdownPlatform();
    return 0;
}
