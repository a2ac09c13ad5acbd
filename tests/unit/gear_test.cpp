// The automatic gear, the engine frequency and the tyre volume: the rules as a table, then the
// real stages driven by held keys, as the scripted platform hears them.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "app/game.h"
#include "audio/engine_sound.h"
#include "platform/platform.h"
#include "platform/scripted/scripted.h"
#include "tests/unit/scripted_game.h"

namespace {

// Just below a threshold: the largest double under it.
double under(double speed) { return std::nextafter(speed, 0.0); }

// Gears change at 0.1, 0.25, 0.45, 0.7 and 0.9 of the car's own top speed, a threshold belonging
// to the higher gear. The pitch is the base rate plus a term for the speed, less a drop that grows
// with the gear: gear 2 at 5.0 gives 44100 + 5 x 3000 - 10000 = 49100.
TEST(GearRules, SpeedToGearToEngineFrequency) {
    struct Case {
        const char* why;
        const CarProfile& car;
        double speed;
        int baseFrequency;
        int gear;
        int frequencyHz;
    };
    // Gears 0 and 1 add 3200 Hz per unit of speed, gears 2 to 5 add 3000. The result is cut to a
    // whole number, so a sum a hair under 44100 + 40500 - 22000 = 62600 gives 62599. Near INT_MAX
    // the sum no longer fits an int and must be limited before it is converted.
    const Case cases[] = {
        {"at rest: gear 0, the file's own rate", SportsCar, 0.0, 44100, 0, 44100},
        {"below a tenth of top speed", SportsCar, under(2.0), 44100, 0, 50500},
        {"gear 1 at 0.1 x 20", SportsCar, 2.0, 44100, 1, 45500},
        {"still gear 1 just under 0.25 x 20", SportsCar, under(5.0), 44100, 1, 55100},
        {"gear 2 at 0.25 x 20", SportsCar, 5.0, 44100, 2, 49100},
        {"still gear 2", SportsCar, under(9.0), 44100, 2, 61100},
        {"gear 3 at 0.45 x 20", SportsCar, 9.0, 44100, 3, 54100},
        {"still gear 3, truncated", SportsCar, under(14.0), 44100, 3, 69100},
        {"gear 4 at exactly 14.0", SportsCar, 14.0, 44100, 4, 64100},
        {"still gear 4", SportsCar, under(18.0), 44100, 4, 76100},
        {"gear 5 at 0.9 x 20", SportsCar, 18.0, 44100, 5, 69100},
        {"gear 5 at top speed", SportsCar, 20.0, 44100, 5, 75100},
        {"the passenger car's thresholds are its own: still gear 0", PassengerCar, under(1.5), 44100, 0, 48900},
        {"gear 1 at 0.1 x 15, below the own rate", PassengerCar, 1.5, 44100, 1, 43900},
        {"still gear 1", PassengerCar, under(3.75), 44100, 1, 51100},
        {"gear 2 at 0.25 x 15", PassengerCar, 3.75, 44100, 2, 45350},
        {"still gear 2", PassengerCar, under(6.75), 44100, 2, 54350},
        {"gear 3 at 0.45 x 15", PassengerCar, 6.75, 44100, 3, 47350},
        {"still gear 3", PassengerCar, under(10.5), 44100, 3, 58600},
        {"gear 4 at exactly 10.5", PassengerCar, 10.5, 44100, 4, 53600},
        {"12.0 is gear 4 here, gear 3 in the sports car", PassengerCar, 12.0, 44100, 4, 58100},
        {"still gear 4, truncated", PassengerCar, under(13.5), 44100, 4, 62599},
        {"gear 5 at 0.9 x 15", PassengerCar, 13.5, 44100, 5, 55600},
        {"above its top speed after a switch of car", PassengerCar, 20.0, 44100, 5, 75100},
        {"reverse: gear 0, 3000 Hz per unit", SportsCar, -3.5, 44100, 0, 54600},
        {"full reverse", SportsCar, -10.0, 44100, 0, 74100},
        {"the least reverse", PassengerCar, -1e-9, 44100, 0, 44100},
        {"first engine file missing: -1 at rest, its own rate", SportsCar, 0.0, -1, 0, -1},
        {"first engine file missing: the speed term less 1 Hz", SportsCar, 1.0, -1, 0, 3199},
        {"a base rate near the int limit is held at it, not overflowed", SportsCar, 20.0, INT_MAX - 5, 5, INT_MAX},
        {"the same in reverse", SportsCar, -10.0, INT_MAX - 5, 0, INT_MAX},
    };
    for (const Case& c : cases) {
        // The gear found is passed on to the frequency, as in the game's stages, so a wrong gear
        // shows up in both checks.
        const int gear = gearFor(c.speed, c.car.maxSpeed);
        EXPECT_EQ(gear, c.gear) << c.why;
        EXPECT_EQ(engineFrequencyFor(c.speed, gear, c.baseFrequency), c.frequencyHz) << c.why;
    }
}

// engineFrequencyFor is public: a gear outside 0..5 is held to the table rather than read past it.
TEST(GearRules, AGearOutsideTheTableIsHeldToIt) {
    struct Case {
        const char* why;
        int gear;
        int sameAsGear;
    };
    const Case cases[] = {
        {"one above the top gear", 6, 5},
        {"far above", INT_MAX, 5},
        {"one below neutral", -1, 0},
        {"far below", INT_MIN, 0},
    };
    for (const Case& c : cases) {
        // The result is compared with that of the nearest valid gear instead of a fixed figure, so
        // the test holds if the table is retuned. At 20.0, for instance, gear 6 must give the
        // 75100 Hz of gear 5.
        for (const double speed : {0.0, 7.5, 20.0}) {
            EXPECT_EQ(engineFrequencyFor(speed, c.gear, 44100), engineFrequencyFor(speed, c.sameAsGear, 44100))
                << c.why << " at speed " << speed;
        }
    }
}

// The volume is 50 per degree of steering, sign dropped, cut to a whole number and limited to 255:
// 0.01 degrees gives 0.5 and so 0, 5.2 degrees gives 260 and so 255. The huge, infinite and NaN
// cases need the limit applied before the conversion to int, which is undefined for them.
TEST(GearRules, TyreVolumeFromTheSteeringInDegrees) {
    struct Case {
        const char* why;
        double steer;
        int volume;
    };
    const Case cases[] = {
        {"straight ahead: silent", 0.0, 0},
        {"a hundredth of a degree is still nothing", 0.01 * pi / 180.0, 0},
        {"one degree", pi / 180.0, 50},
        {"left is as loud as right", -pi / 180.0, 50},
        {"just over 5.1 degrees fills the scale", 5.2 * pi / 180.0, 255},
        {"beyond it stays at 255", -0.5, 255},
        {"far beyond what an int holds once in volume units", 1e300, 255},
        {"infinite steering", -HUGE_VAL, 255},
        {"not a number is full volume too", std::nan(""), 255},
    };
    for (const Case& c : cases) EXPECT_EQ(tyreVolumeFor(c.steer), c.volume) << c.why;
}

// The game's own start-up and stages on the scripted platform, frame by frame.
class GearStages : public StartedGame {
protected:
    GearStages() : StartedGame(false) {}

    // What one pass left behind. The clunks are a running total, so a single clunk shows as a
    // difference of one between neighbouring frames.
    struct Frame {
        int gear;
        int engineHz;
        int tyreVolume;
        int clunks;
    };

    // Frames with exactly these keys held; what the sound stages asked for in each.
    std::vector<Frame> drive(std::initializer_list<int> keys, int frames) {
        // Only the keys are reset; the car keeps its speed, steering and gear from the previous
        // call, so successive drives form one continuous journey.
        scripted::releaseAllKeys();
        for (const int key : keys) scripted::setKeyHeld(key, true);
        std::vector<Frame> heard;
        for (int frame = 0; frame < frames; ++frame) {
            runStages(state);
            heard.push_back(Frame{state.gear.gear, scripted::lastFrequency(state.assets.engineSoundA),
                                  scripted::lastVolume(state.assets.tyreSound),
                                  scripted::playCount(state.assets.gearSound)});
        }
        return heard;
    }
};

// Each change of gear moves one gear, plays the clunk once at 300 and drops the pitch on the way
// up; between changes the pitch follows the speed.
TEST_F(GearStages, UpThroughEveryGearAndDownAgain) {
    EXPECT_EQ(scripted::lastVolume(state.assets.tyreSound), 0) << "the tyre loop starts silent";
    // 600 frames of Up bring the sports car to about 19, past the 18 where gear 5 starts. 200
    // frames of braking at 3 % each then leave less than 0.1, well inside gear 0.
    std::vector<Frame> heard = drive({keyUp}, 600);
    const std::vector<Frame> braking = drive({keySpace}, 200);
    const std::size_t lastUp = heard.size();
    heard.insert(heard.end(), braking.begin(), braking.end());

    EXPECT_EQ(heard.front().gear, 0);
    EXPECT_EQ(heard.front().engineHz, 44100) << "first frame: the speed of before it, 0";
    int changes = 0;
    for (std::size_t frame = 1; frame < heard.size(); ++frame) {
        const Frame& before = heard[frame - 1];
        const Frame& now = heard[frame];
        // The frame at index lastUp is the first with Space held, but its sound still comes from
        // the speed of the last Up frame, so it counts as rising; a plain less-than would judge it
        // by the wrong direction.
        const bool up = frame <= lastUp;  // the sound stages hear the speed a frame late
        if (now.gear != before.gear) {
            ++changes;
            // No gear can be skipped: a frame adds at most 0.1 or brakes off 3 % of the speed,
            // under 0.6, while the narrowest gear is 2 units wide.
            EXPECT_EQ(now.gear, before.gear + (up ? 1 : -1)) << "frame " << frame;
            EXPECT_EQ(now.clunks, before.clunks + 1) << "frame " << frame;
            if (up) {
                // Only the way up is checked, since a downshift raises the pitch: at 14 the car
                // has 64100 Hz in gear 4, just below it 69100 Hz in gear 3.
                EXPECT_LT(now.engineHz, before.engineHz) << "the pitch drops at an upshift, frame " << frame;
            }
        } else {
            EXPECT_EQ(now.clunks, before.clunks) << "frame " << frame;
            if (up) {
                // Equal values are allowed because the frequency is a whole number and a small
                // enough change of speed can leave it as it was.
                EXPECT_GE(now.engineHz, before.engineHz) << "frame " << frame;
            } else {
                EXPECT_LE(now.engineHz, before.engineHz) << "frame " << frame;
            }
        }
    }
    EXPECT_EQ(heard[lastUp - 1].gear, 5);
    EXPECT_EQ(heard.back().gear, 0);
    // Five changes up from gear 0 to 5 and five down again; more would mean the gear wavered at a
    // threshold.
    EXPECT_EQ(changes, 10);
    EXPECT_EQ(scripted::lastVolume(state.assets.gearSound), 300);
}

TEST_F(GearStages, FullLockAtSpeedIsHeardOnTheTyres) {
    // Full lock nears 9 x 0.3 = 2.7 degrees from below, so the volume is just under 2.7 x 50 = 135
    // and is cut to 134. The passenger car's 9 x 0.35 = 3.15 degrees make 157.5, cut to 157.
    EXPECT_EQ(drive({keyUp, keyRight}, 300).back().tyreVolume, 134) << "sports car";
    // Released steering shrinks by a tenth a frame: after 60 frames under 0.2 % of it is left, far
    // less than the 0.02 degrees that a volume of 1 needs.
    EXPECT_EQ(drive({keyUp}, 60).back().tyreVolume, 0) << "straight again";
    EXPECT_EQ(drive({keyA}, 1).back().tyreVolume, 0);
    EXPECT_EQ(drive({keyUp, keyLeft}, 300).back().tyreVolume, 157) << "passenger car";
}

}  // namespace
