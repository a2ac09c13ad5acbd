// The start-up order and one pass of the frame loop, as the platform sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/game.h"
#include "platform/platform.h"
#include "platform/scripted.h"

namespace {

class Frames : public ::testing::Test {
protected:
    void SetUp() override {
        scripted::reset();
        scripted::resetSound();
        scripted::setDrawingEnabled(false);
    }
    void TearDown() override {
        scripted::setCallLog(nullptr);
        shutdownPlatform();
    }
};

TEST_F(Frames, StartUpThenOnePassInOrder) {
    std::vector<std::string> calls;
    scripted::setCallLog(&calls);
    scripted::setPresentHook([](int passesCompleted) { return passesCompleted >= 1 ? 1 : 0; });
    GameState state;
    ASSERT_EQ(startUp(state), 0);
    const std::vector<std::string> startUpCalls = {
        "setScreenMode", "setLogFileEnabled", "setWindowCaption", "setWindowIconId", "setWindowedMode",
        "initPlatform", "setDrawTarget", "loadImage", "loadImage", "loadImage",
        "openSound", "openSound", "openSound", "getSoundFrequency", "openSound",
        "makeFont", "makeFont",
        "playSound", "playSound", "setSoundVolume", "playSound",
    };
    EXPECT_EQ(calls, startUpCalls);
    calls.clear();
    runFrameLoop(state);
    const std::vector<std::string> onePass = {
        "presentFrame", "pumpMessages", "clearDrawTarget",
        "isKeyDown", "isKeyDown",                                     // profile: A, then S
        "setSoundFrequency", "setSoundFrequency", "setSoundVolume",   // no gear change at rest
        "colourOf", "fillRectangle",                                  // background
        "isKeyDown", "isKeyDown", "isKeyDown", "isKeyDown", "isKeyDown",  // Right Left Up Down Space
        "drawImageRotated",                                           // car
        "drawImageRotated", "drawImageRotated", "drawImageRotated", "drawImageRotated",  // wheel, pedals
        "colourOf", "drawTextFormatted", "drawImageQuad",             // speed readout
        "colourOf", "drawTextFormatted",                              // help line
        "presentFrame",                                               // ends the run
    };
    EXPECT_EQ(calls, onePass);
}

TEST_F(Frames, AnyNonZeroLoopCallEndsTheLoopBeforeTheStages) {
    GameState state;
    scripted::setKeyHeld(keyUp, true);
    scripted::setPresentHook([](int passesCompleted) { return passesCompleted >= 3 ? 1 : 0; });
    ASSERT_EQ(startUp(state), 0);
    runFrameLoop(state);
    // Three passes ran: the speed is that of three frames of Up.
    double want = 0.0;
    for (int frame = 0; frame < 3; ++frame) want = (1.0 - want / 20.0) * 0.1 + want;
    EXPECT_EQ(state.car.speed, want);
}

TEST_F(Frames, ARunningCopyStopsStartUpQuietly) {
    scripted::setAnotherCopyRunning(true);
    std::vector<std::string> calls;
    scripted::setCallLog(&calls);
    GameState state;
    EXPECT_EQ(startUp(state), -1);
    EXPECT_EQ(anotherCopyRunning(), 1);
    EXPECT_EQ(calls.back(), "initPlatform") << "nothing is loaded after a failed start";
    EXPECT_EQ(presentFrame(), -1);
}

}  // namespace
