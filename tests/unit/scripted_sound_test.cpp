// The scripted sound group keeps the contract platform.h states for the host one, so what the
// unit tests and the replay tool hear is what the game would.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "app/game.h"
#include "platform/platform.h"
#include "platform/scripted.h"
#include "tests/unit/scripted_game.h"

namespace {

class ScriptedSound : public ScriptedPlatform {
protected:
    ScriptedSound() : ScriptedPlatform(false) {}
};

// Rows apply in turn to one 22050 Hz sound, each undoing the last, so a value that sticks shows.
TEST_F(ScriptedSound, FrequencyAnswersTheRateThatWouldPlay) {
    scripted::setSoundRate(22050);
    ASSERT_EQ(initPlatform(), 0);
    const int sound = openSound("Data/Energy.wav", 3, -1);
    ASSERT_GE(sound, 0);
    EXPECT_EQ(getSoundFrequency(sound), 22050) << "before any, the own rate";
    struct Case {
        const char* why;
        int frequencyHz;
        int reportedHz;
    };
    const Case cases[] = {
        {"half the own rate", 11025, 11025},
        {"0 is the own rate", 0, 22050},
        {"just under twice the own rate", 44099, 44099},
        {"-1 is the own rate", -1, 22050},
        {"exactly twice", 44100, 44100},
        {"above twice ends at twice", 44101, 44100},
        {"far above", INT_MAX, 44100},
        {"1 Hz plays, very slowly", 1, 1},
        {"other negatives end at twice", -2, 44100},
        {"the lowest int too", INT_MIN, 44100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(setSoundFrequency(c.frequencyHz, sound), 0) << c.why;
        EXPECT_EQ(getSoundFrequency(sound), c.reportedHz) << c.why;
        EXPECT_EQ(scripted::lastFrequency(sound), c.frequencyHz) << c.why << ": the call is recorded as made";
    }
    EXPECT_EQ(playSound(sound, 2, 1), -1) << "only looped and single plays";
    EXPECT_EQ(scripted::playCount(sound), 0);
}

// With no sound output every sound operation answers -1, and the game plays on silently.
TEST_F(ScriptedSound, NoSoundOutputLeavesTheGameRunningSilently) {
    scripted::setSoundOutputAvailable(false);
    GameState state;
    ASSERT_EQ(startUp(state), 0);
    const GameAssets& assets = state.assets;
    for (const int sound : {assets.engineSoundA, assets.engineSoundB, assets.tyreSound, assets.gearSound}) {
        EXPECT_EQ(sound, -1);
    }
    EXPECT_EQ(state.baseFrequency, -1);
    scripted::setKeyHeld(keyUp, true);
    scripted::setPresentHook([](std::int64_t passesCompleted) { return passesCompleted >= 300 ? 1 : 0; });
    runFrameLoop(state);
    EXPECT_GT(state.car.speed, 10.0) << "300 passes of Up, through the gear changes";
    EXPECT_EQ(state.gear.gear, 4);
}

}  // namespace
