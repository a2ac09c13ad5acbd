// The volume scale and the frequency rule, as pure figures and as OpenAL ends up holding them on
// every voice of a sound.
#include <climits>

#include "platform/rules.h"
#include "platform/probes/sound_probes.h"
#include "tests/frequency_rule.h"
#include "tests/sound/sound_fixtures.h"

namespace {

// The expected levels fit 5000 * log10(volume / 255), cut toward zero and held at -10000 or above.
// Volume 128 works out at about -1496.6 and gives -1496; 300 works out at about 352.9 and gives
// 352. Rounding to nearest would give -1497 and 353 and fail here.
TEST(VolumeScale, LevelsInHundredthsOfADecibel) {
    struct Case {
        const char* why;
        int volume;
        int level;
    };
    const Case cases[] = {
        {"below the scale is the floor", -5, -10000},
        {"0 is the floor", 0, -10000},
        {"1 would be -120 dB: raised to the floor", 1, -10000},
        {"2 would be -105 dB: raised to the floor", 2, -10000},
        {"3 is the first level above the floor", 3, -9647},
        {"half volume, truncated toward zero", 128, -1496},
        {"255 is the recording as it is", 255, 0},
        {"256 is already above unity", 256, 8},
        {"300, the gear change, has no upper limit", 300, 352},
    };
    for (const Case& c : cases) EXPECT_EQ(volumeLevelFor(c.volume), c.level) << c.why;
}

// With levels in hundredths of a decibel, the gain is 10^(level / 2000): 352 gives 10^0.176, about
// 1.4997, and -10000 gives 10^-5, so the floor is very quiet but not zero.
TEST(VolumeScale, GainOfALevel) {
    EXPECT_DOUBLE_EQ(gainForLevel(0), 1.0);
    EXPECT_NEAR(gainForLevel(352), 1.4997, 1e-4);  // +3.52 dB
    EXPECT_NEAR(gainForLevel(-10000), 1e-5, 1e-12);
}

using SoundLevelsTest = SoundOutputTest;

TEST_F(SoundLevelsTest, NewVoicesAreStoppedAtFullVolumeAndTheOwnRate) {
    // 22050 differs from the 44100 that openSilence uses by default, so a rate taken from anywhere
    // but the file would show up below.
    const int sound = openSilence(4410, 3, 22050);
    ASSERT_GE(sound, 0);
    ASSERT_EQ(soundVoiceCount(sound), 3);
    EXPECT_EQ(getSoundFrequency(sound), 22050);
    for (int voice = 0; voice < 3; ++voice) {
        VoiceProbe probe;
        ASSERT_TRUE(probeVoice(sound, voice, probe));
        EXPECT_FALSE(probe.playing || probe.paused || probe.looping) << "voice " << voice;
        EXPECT_EQ(probe.pitch, 1.0) << "voice " << voice;
        EXPECT_EQ(probe.gain, 1.0) << "voice " << voice;
        EXPECT_EQ(probe.bufferRateHz, 22050);
    }
}

TEST_F(SoundLevelsTest, VoiceCountIsKeptBetweenOneAndTen) {
    struct Case {
        int asked, made;
    };
    // A count outside the range is pulled to the nearer end, not refused: -3 still opens with one
    // voice, 1000 with ten.
    const Case cases[] = {{-3, 1}, {0, 1}, {1, 1}, {3, 3}, {10, 10}, {11, 10}, {1000, 10}};
    for (const Case& c : cases) EXPECT_EQ(soundVoiceCount(openSilence(100, c.asked)), c.made) << c.asked << " asked";
}

// The rule both twins keep (tests/frequency_rule.h), here on every OpenAL voice.
TEST_F(SoundLevelsTest, FrequencyRuleOnEveryVoice) {
    const int sound = openSilence(4410, 3, frequencyRuleOwnRateHz);
    ASSERT_GE(sound, 0);
    for (const FrequencyCase& c : frequencyRuleCases) {
        // Success is expected for every case, so the rate in force has to be read back with
        // getSoundFrequency, not judged from this result.
        EXPECT_EQ(setSoundFrequency(c.frequencyHz, sound), 0) << c.why;
        EXPECT_EQ(getSoundFrequency(sound), c.reportedHz) << c.why;
        for (int voice = 0; voice < 3; ++voice) {
            VoiceProbe probe;
            ASSERT_TRUE(probeVoice(sound, voice, probe));
            EXPECT_NEAR(probe.pitch, c.reportedHz / double{frequencyRuleOwnRateHz}, 1e-6)
                << c.why << ", voice " << voice;
        }
    }
}

TEST_F(SoundLevelsTest, VolumeOnEveryVoiceAndNotCappedAtUnity) {
    const int sound = openSilence(44100, 3);
    ASSERT_GE(sound, 0);
    // Type 3 loops, so this one-second sound cannot run out while the cases are tried.
    ASSERT_EQ(playSound(sound, 3, 1), 0);  // one voice playing, two idle: all must follow
    struct Case {
        const char* why;
        int volume;
        double gain;
    };
    // By the scale alone 100000 would be level 12967, a gain of about three million, so 16 shows
    // the mixer's limit. The floor comes before 255, so the voices must also rise again from near
    // silence.
    const Case cases[] = {
        {"the gear change, +3.52 dB", 300, 1.4997},
        {"full lock on the tyres, -13.97 dB", 134, 0.2002},
        {"the floor", 0, 1e-5},
        {"the recording as it is", 255, 1.0},
        {"far above 255 ends at +24 dB, the most the mixer gives", 100000, 16.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(setSoundVolume(c.volume, sound), 0) << c.why;
        for (int voice = 0; voice < 3; ++voice) {
            VoiceProbe probe;
            ASSERT_TRUE(probeVoice(sound, voice, probe));
            // The tolerance is relative because the gains run from 1e-5 to 16: a fixed 1e-4 would
            // accept a gain of zero for the floor.
            EXPECT_NEAR(probe.gain, c.gain, c.gain * 1e-4) << c.why << ", voice " << voice;
            // OpenAL clamps a source's gain to its maximum, which is 1.0 unless set, so anything
            // above unity needs that ceiling raised as well.
            EXPECT_GE(probe.maxGain, probe.gain) << c.why << ": OpenAL would hold it at its ceiling";
        }
    }
}

TEST_F(SoundLevelsTest, BadHandlesAndClosedOutputDoNothing) {
    const int sound = openSilence(100, 1);
    // The handle must be exactly 0, since the list below counts on 1 being the first handle not in
    // use.
    ASSERT_EQ(sound, 0);
    for (const int bad : {-1, 1, 99, INT_MIN}) {
        EXPECT_EQ(playSound(bad, 3, 1), -1) << bad;
        EXPECT_EQ(getSoundFrequency(bad), -1) << bad;
        EXPECT_EQ(setSoundFrequency(1000, bad), -1) << bad;
        EXPECT_EQ(setSoundVolume(100, bad), -1) << bad;
    }
    EXPECT_EQ(playSound(sound, 2, 1), -1) << "only types 1 and 3 play";
    // TearDown closes the output once more after this, so a second close must do no harm.
    closeSoundOutput();
    EXPECT_EQ(getSoundFrequency(sound), -1) << "a sound does not outlive the output";
    EXPECT_EQ(playSound(sound, 3, 1), -1);
    EXPECT_EQ(setSoundVolume(255, sound), -1);
    // These two return nothing to compare; the test only needs them to come back with the output
    // closed.
    pauseSounds();
    resumeSounds();
}

}  // namespace
