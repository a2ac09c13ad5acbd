// Game controllers as a second source of the game's seven keys, on the host input group, with
// pads that SDL makes in software (no hardware needed).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/scripted/scripted.h"
#include "platform/seams.h"
#include "platform/probes/virtual_pad.h"

namespace {

constexpr int sevenKeys[] = {keyUp, keyDown, keyLeft, keyRight, keySpace, keyA, keyS};
constexpr int full = 32767;

// The keys held now: the input group renews its snapshot once the millisecond clock moves on.
std::set<int> heldKeys() {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::set<int> held;
    for (const int key : sevenKeys) {
        if (isKeyDown(key) != 0) held.insert(key);
    }
    return held;
}

class Controllers : public testing::Test {
protected:
    void SetUp() override { scripted::resetWindowAndKeys(); }
    void TearDown() override {
        for (const int pad : pads) virtualpad::detach(pad);
        shutdownPlatform();
    }
    int plugIn(bool asController = true) {
        const int pad = virtualpad::attach(asController);
        EXPECT_GE(pad, 0);
        pads.push_back(pad);
        return pad;
    }
    void unplug(int pad) {
        virtualpad::detach(pad);
        std::erase(pads, pad);
    }
    std::vector<int> pads;
};

TEST_F(Controllers, DefaultMapGivesTheSevenKeys) {
    ASSERT_EQ(initPlatform(), 0);
    const int pad = plugIn();
    using virtualpad::Axis, virtualpad::Button;
    const auto button = [pad](Button b) { return [pad, b](bool on) { virtualpad::press(pad, b, on); }; };
    const auto axis = [pad](Axis a, int value) { return [pad, a, value](bool on) { virtualpad::move(pad, a, on ? value : 0); }; };
    const struct {
        const char* what;
        std::function<void(bool)> act;
        int key;
    } cases[] = {
        {"right trigger", axis(virtualpad::rightTrigger, full), keyUp},
        {"south button", button(virtualpad::south), keyUp},
        {"left trigger", axis(virtualpad::leftTrigger, full), keyDown},
        {"east button", button(virtualpad::east), keyDown},
        {"west button", button(virtualpad::west), keySpace},
        {"stick left", axis(virtualpad::leftX, -full - 1), keyLeft},
        {"D-pad left", button(virtualpad::dpadLeft), keyLeft},
        {"stick right", axis(virtualpad::leftX, full), keyRight},
        {"D-pad right", button(virtualpad::dpadRight), keyRight},
        {"left shoulder", button(virtualpad::leftShoulder), keyA},
        {"right shoulder", button(virtualpad::rightShoulder), keyS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.act(true);
        EXPECT_EQ(heldKeys(), std::set<int>{c.key});
        c.act(false);
        EXPECT_EQ(heldKeys(), std::set<int>{});
    }
    // Not in the map: the north button and the stick up or down.
    virtualpad::press(pad, virtualpad::north, true);
    virtualpad::move(pad, virtualpad::leftY, full);
    EXPECT_EQ(heldKeys(), std::set<int>{});
    // Read at each snapshot, controllers post no events that would wake a paused game.
    EXPECT_EQ(virtualpad::queuedEvents(), 0);
}

// A trigger holds from about a third of its travel, the stick from half of its way; each lets go
// a little lower, and a pause makes them pass the full mark again.
TEST_F(Controllers, AnaloguePressAndReleasePoints) {
    ASSERT_EQ(initPlatform(), 0);
    const int pad = plugIn();
    const struct Step {
        int value;
        bool held;
    } triggerSteps[] = {{10000, false}, {11500, true}, {9000, true}, {8000, false}, {10000, false}, {full, true}},
      stickSteps[] = {{16000, false}, {17000, true}, {14000, true}, {12500, false}, {16000, false}, {full, true}};
    const struct {
        const char* what;
        int axis;
        int sign;
        int key;
        const Step* steps;
    } cases[] = {
        {"right trigger", virtualpad::rightTrigger, 1, keyUp, triggerSteps},
        {"left trigger", virtualpad::leftTrigger, 1, keyDown, triggerSteps},
        {"stick right", virtualpad::leftX, 1, keyRight, stickSteps},
        {"stick left", virtualpad::leftX, -1, keyLeft, stickSteps},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int step = 0; step < 6; ++step) {
            virtualpad::move(pad, c.axis, c.sign * c.steps[step].value);
            EXPECT_EQ(heldKeys().count(c.key), c.steps[step].held ? 1u : 0u) << c.steps[step].value;
        }
        // Between the two points after a pause: let go until pressed past the mark again.
        virtualpad::move(pad, c.axis, c.sign * c.steps[2].value);
        EXPECT_EQ(heldKeys().count(c.key), 1u);
        forgetHeldKeys();
        EXPECT_EQ(heldKeys().count(c.key), 0u);
        virtualpad::move(pad, c.axis, 0);
    }
}

TEST_F(Controllers, SeveralAtOncePluggedBeforeOrDuringPlayUnplugLetsGo) {
    const int before = plugIn();
    ASSERT_EQ(initPlatform(), 0);
    const int during = plugIn();
    virtualpad::press(before, virtualpad::south, true);
    virtualpad::move(during, virtualpad::leftTrigger, full);
    virtualpad::press(during, virtualpad::west, true);
    EXPECT_EQ(heldKeys(), (std::set<int>{keyUp, keyDown, keySpace}));
    unplug(during);
    EXPECT_EQ(heldKeys(), std::set<int>{keyUp});
    unplug(before);
    EXPECT_EQ(heldKeys(), std::set<int>{});
    const int again = plugIn();
    virtualpad::press(again, virtualpad::rightShoulder, true);
    EXPECT_EQ(heldKeys(), std::set<int>{keyS});
}

// A device SDL does not know becomes a controller through the player's own mapping, given
// inline or in a file; the mapping makes its button 3 the south button. SDL reads both as its
// joystick subsystem starts, which the game's start does when no pad has done it before.
TEST_F(Controllers, PlayersMappingFromTheEnvironment) {
    const int probe = plugIn(false);
    const std::string mapping = virtualpad::guid(probe) + ",Velmora test joystick,a:b3,platform:Linux,";
    unplug(probe);
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "velmora-mapping-test.txt";
    std::ofstream(file) << mapping << "\n";
    const struct {
        const char* variable;
        std::string value;
        std::set<int> held;
    } cases[] = {{"SDL_GAMECONTROLLERCONFIG", mapping, {keyUp}},
                 {"SDL_GAMECONTROLLERCONFIG_FILE", file.string(), {keyUp}},
                 {"no mapping", "", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        if (!c.value.empty()) setenv(c.variable, c.value.c_str(), 1);
        ASSERT_EQ(initPlatform(), 0);
        const int stick = plugIn(false);
        virtualpad::press(stick, 3, true);
        EXPECT_EQ(heldKeys(), c.held);
        shutdownPlatform();
        unplug(stick);
        unsetenv(c.variable);
    }
    std::filesystem::remove(file);
}

}  // namespace
