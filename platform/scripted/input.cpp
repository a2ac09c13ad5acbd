// The scripted input group: keys held by the script, or by a table the caller keeps filling.
#include <array>
#include <cstddef>

#include "platform/seams.h"
#include "platform/platform.h"
#include "platform/scripted/scripted.h"

namespace {

struct ScriptedInput {
    std::array<bool, 256> held{};
    const unsigned char* table = nullptr;
};

ScriptedInput& input() {
    static ScriptedInput instance;
    return instance;
}

}  // namespace

void openInput() {}

void closeInput() {}

// The script decides what is held; a lost focus only lets go of what it set key by key.
void forgetHeldKeys() { input().held.fill(false); }

namespace scripted {

void setKeyHeld(int keyCode, bool held) {
    if (keyCode >= 0 && keyCode < 256) input().held[static_cast<std::size_t>(keyCode)] = held;
}

void releaseAllKeys() { input().held.fill(false); }

void holdKeysFrom(const unsigned char* table) { input().table = table; }

}  // namespace scripted

int isKeyDown(int keyCode) {
    recordCall("isKeyDown");
    if (keyCode < 0 || keyCode > 255) return 0;
    const ScriptedInput& in = input();
    const auto code = static_cast<std::size_t>(keyCode);
    if (in.table != nullptr) return in.table[code] != 0 ? 1 : 0;
    return in.held[code] ? 1 : 0;
}
