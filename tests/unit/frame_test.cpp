// The frame loop: the order rules its stages keep, and how it ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/game.h"
#include "audio/engine_sound.h"
#include "platform/platform.h"
#include "platform/scripted/scripted.h"
#include "tests/unit/scripted_game.h"

namespace {

class Frames : public ScriptedPlatform {
protected:
    Frames() : ScriptedPlatform(false) {}
};

class DrawnFrames : public ScriptedPlatform {};

// The sound stages run before the driving rules: each pass's engine pitch (both loops), gear and
// tyre volume are those of the speed and steering the previous pass left, so the sound lags the
// picture by a frame.
TEST_F(Frames, SoundFollowsThePreviousFramesSpeedAndSteering) {
    scripted::setKeyHeld(keyUp, true);
    GameState state;
    ASSERT_EQ(startUp(state), 0);
    const GameAssets& assets = state.assets;
    int frame = 0;
    auto drive = [&](int frames) {
        for (int end = frame + frames; frame < end; ++frame) {
            const CarState before = state.car;
            const int gearBefore = gearFor(before.speed, state.currentProfile->maxSpeed);
            runStages(state);
            ASSERT_NE(state.car.speed, before.speed) << "frame " << frame << ": the speed must move for this to tell";
            const int wantHz = engineFrequencyFor(before.speed, gearBefore, state.baseFrequency);
            EXPECT_EQ(state.gear.gear, gearBefore) << "frame " << frame;
            EXPECT_EQ(scripted::lastFrequency(assets.engineSoundA), wantHz) << "frame " << frame;
            EXPECT_EQ(scripted::lastFrequency(assets.engineSoundB), wantHz) << "frame " << frame << ": both loops in step";
            EXPECT_EQ(scripted::lastVolume(assets.tyreSound), tyreVolumeFor(before.steer)) << "frame " << frame;
        }
    };
    drive(60);
    scripted::setKeyHeld(keyRight, true);
    drive(30);
    scripted::setKeyHeld(keyRight, false);
    scripted::setKeyHeld(keyLeft, true);
    drive(30);
    EXPECT_GT(state.gear.gear, 1) << "the drive changed gear on the way";
}

// A car that crosses an edge is drawn past it in that frame, and only then put at the other
// edge: the field wraps after drawing.
TEST_F(DrawnFrames, WrappingHappensAfterDrawing) {
    GameState state;
    ASSERT_EQ(startUp(state), 0);
    state.car = CarState{1195.0, 300.0, 0.0, 10.0, 0.0};  // heading right, about 9.7 past by the move
    runStages(state);
    EXPECT_EQ(state.car.x, 0.0) << "wrapped at the end of the pass";
    const Box nearRight = inkedBox(1100, 280, 1200, 320);
    const Box nearLeft = inkedBox(0, 280, 100, 320);
    EXPECT_FALSE(nearRight.empty()) << "drawn where it crossed";
    EXPECT_EQ(nearRight.right, 1200);
    EXPECT_TRUE(nearLeft.empty()) << "not yet at the left edge, from " << nearLeft.left << " to " << nearLeft.right;
    runStages(state);
    EXPECT_FALSE(inkedBox(0, 280, 100, 320).empty()) << "the next frame draws it at the left edge";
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
