#include "platform/probes/virtual_pad.h"

#include <SDL.h>

#include <cstdio>
#include <vector>

namespace {

std::vector<SDL_Joystick*>& pads() {
    static std::vector<SDL_Joystick*> list;
    return list;
}

SDL_Joystick* joystick(int pad) {
    if (pad < 0 || static_cast<std::size_t>(pad) >= pads().size()) return nullptr;
    return pads()[static_cast<std::size_t>(pad)];
}

int deviceIndex(SDL_Joystick* stick) {
    const SDL_JoystickID id = SDL_JoystickInstanceID(stick);
    for (int index = 0; index < SDL_NumJoysticks(); ++index) {
        if (SDL_JoystickGetDeviceInstanceID(index) == id) return index;
    }
    return -1;
}

// A controller's triggers are whole joystick axes that rest at their low end.
bool isTrigger(int axis) { return axis == virtualpad::leftTrigger || axis == virtualpad::rightTrigger; }

}  // namespace

namespace virtualpad {

int attach(bool asController) {
    // The probe holds the joystick subsystem itself, so its pads outlive the game's controller
    // subsystem across a shutdown and a new start.
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return -1;
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = static_cast<Uint16>(asController ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN);
    desc.naxes = 6;
    desc.nbuttons = 15;
    desc.vendor_id = 0x1209;
    desc.product_id = asController ? 0x0001 : 0x0002;
    desc.name = asController ? "Velmora test pad" : "Velmora test joystick";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    SDL_Joystick* stick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    if (stick == nullptr) {
        std::fprintf(stderr, "virtual pad: %s\n", SDL_GetError());
        return -1;
    }
    pads().push_back(stick);
    for (const int axis : {leftTrigger, rightTrigger}) move(static_cast<int>(pads().size() - 1), axis, 0);
    return static_cast<int>(pads().size() - 1);
}

std::string guid(int pad) {
    char text[64] = {};
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joystick(pad)), text, sizeof text);
    return text;
}

void press(int pad, int button, bool down) {
    SDL_JoystickSetVirtualButton(joystick(pad), button, down ? SDL_PRESSED : SDL_RELEASED);
}

void move(int pad, int axis, int value) {
    const int raw = isTrigger(axis) ? value * 2 - SDL_JOYSTICK_AXIS_MAX - 1 : value;
    SDL_JoystickSetVirtualAxis(joystick(pad), axis, static_cast<Sint16>(raw));
}

void detach(int pad) {
    SDL_Joystick* stick = joystick(pad);
    if (stick == nullptr) return;
    SDL_JoystickDetachVirtual(deviceIndex(stick));
    SDL_JoystickClose(stick);
    pads()[static_cast<std::size_t>(pad)] = nullptr;
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

int queuedEvents() {
    SDL_PumpEvents();
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_JOYAXISMOTION, SDL_CONTROLLERSENSORUPDATE);
}

}  // namespace virtualpad
