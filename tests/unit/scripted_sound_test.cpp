// The scripted sound group keeps the contract platform.h states for the host one, so what the
// unit tests and the replay tool hear is what the game would.
#include <gtest/gtest.h>

#include <cstdint>

#include "app/game.h"
#include "platform/platform.h"
#include "platform/scripted/scripted.h"
#include "tests/frequency_rule.h"
#include "tests/unit/scripted_game.h"

namespace {

class ScriptedSound : public ScriptedPlatform {
protected:
    ScriptedSound() : ScriptedPlatform(false) {}
};

// The rule both twins keep (tests/frequency_rule.h).
TEST_F(ScriptedSound, FrequencyAnswersTheRateThatWouldPlay) {
    scripted::setSoundRate(frequencyRuleOwnRateHz);
    ASSERT_EQ(initPlatform(), 0);
    const int sound = openSound("Data/Energy.wav", 3, -1);
    ASSERT_GE(sound, 0);
    EXPECT_EQ(getSoundFrequency(sound), frequencyRuleOwnRateHz) << "before any, the own rate";
    for (const FrequencyCase& c : frequencyRuleCases) {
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
