// The keyboard in a browser: the page's script (pre.js) keeps which of the game's keys are held,
// by their labels; the game reads them from one snapshot per millisecond, as on the desktop.
#include <emscripten.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "platform/seams.h"

namespace {

struct WebInput {
    std::array<std::uint8_t, 256> snapshot{};
    double takenAtMs = -1.0;
};

WebInput& input() {
    static WebInput instance;
    return instance;
}

EM_JS(void, copyHeldKeys, (std::uint8_t* into), { HEAPU8.set(Module.velmoraKeys, into); });

EM_JS(void, releaseHeldKeys, (), { Module.velmoraKeys.fill(0); });

}  // namespace

void openInput() { input() = WebInput{}; }

void closeInput() { forgetHeldKeys(); }

void forgetHeldKeys() {
    releaseHeldKeys();
    input().snapshot.fill(0);
}

int isKeyDown(int keyCode) {
    if (keyCode < 0 || keyCode > 255) return 0;
    WebInput& in = input();
    const double nowMs = static_cast<double>(static_cast<std::int64_t>(emscripten_get_now()));
    if (nowMs != in.takenAtMs) {
        waitUntilActive();
        copyHeldKeys(in.snapshot.data());
        in.takenAtMs = nowMs;
    }
    return in.snapshot[static_cast<std::size_t>(keyCode)] != 0 ? 1 : 0;
}
