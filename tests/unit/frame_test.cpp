// The start-up order and one pass of the frame loop, as the platform sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/game.h"
#include "platform/platform.h"
#include "platform/scripted/scripted.h"
#include "tests/unit/scripted_game.h"

namespace {

class Frames : public ScriptedPlatform {
protected:
    Frames() : ScriptedPlatform(false) {}
};

TEST_F(Frames, StartUpThenOnePassInOrder) {
    std::vector<std::string> calls;
    scripted::setCallLog(&calls);
    scripted::setPresentHook([](std::int64_t passesCompleted) { return passesCompleted >= 1 ? 1 : 0; });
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

// The loop runs a pass for every present that succeeds and stops at the first that fails,
// before anything else of that pass.
TEST_F(Frames, AFailedPresentEndsTheLoopBeforeTheStages) {
    GameState state;
    scripted::setPresentHook([](std::int64_t passesCompleted) { return passesCompleted >= 3 ? 1 : 0; });
    ASSERT_EQ(startUp(state), 0);
    std::vector<std::string> calls;
    scripted::setCallLog(&calls);
    runFrameLoop(state);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "presentFrame"), 4);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "fillRectangle"), 3) << "the background of three passes";
    EXPECT_EQ(calls.back(), "presentFrame");

    calls.clear();
    EXPECT_FALSE(runOnePass(state)) << "the window stays closed";
    EXPECT_EQ(calls, std::vector<std::string>{"presentFrame"});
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
