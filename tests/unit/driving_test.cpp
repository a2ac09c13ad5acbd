// The driving rules, frame by frame through the real stages with keys held by the scripted
// platform.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/game_state.h"
#include "platform/platform.h"
#include "platform/scripted/scripted.h"
#include "tests/unit/scripted_game.h"
#include "vehicle/driving.h"

namespace {

// Steering gained per frame at the full rate, in radians, before the 0.9 damping the tests apply:
// 0.3 degrees here leaves 0.9 x 0.3 = 0.27 degrees after one frame from straight ahead.
constexpr double sportsIncrement = 0.3 * pi / 180.0;
constexpr double passengerIncrement = 0.35 * pi / 180.0;

// Runs the vehicle stages for a number of frames with exactly these keys held.
void drive(GameState& state, std::initializer_list<int> keys, int frames) {
    // Keys stay held in the scripted platform between calls, so the old ones are let go first;
    // otherwise a key of an earlier call would still act in this one.
    scripted::releaseAllKeys();
    for (const int key : keys) scripted::setKeyHeld(key, true);
    for (int frame = 0; frame < frames; ++frame) {
        // The profile is chosen before the driving rules, so a switch of car already governs the
        // speed of the same frame. The wrap comes last because it acts on the position the move
        // has just made.
        selectProfile(state);
        updateDriving(state);
        moveCar(state);
        wrapAtEdges(state);
    }
}

// Frames of a key until the speed first passes a mark (upwards when rising, else downwards).
int framesUntil(GameState state, std::initializer_list<int> keys, double mark, bool rising) {
    // The state is a copy, so the caller's car stays where it was. The count starts at 1 because
    // the mark is tested after each driven frame.
    for (int frame = 1; frame < 100000; ++frame) {
        drive(state, keys, 1);
        // Rising counts reaching the mark exactly, falling needs the speed strictly below it, so a
        // fall to a mark of 0.0 ends only at a negative speed.
        if (rising ? state.car.speed >= mark : state.car.speed < mark) return frame;
    }
    // A speed that settles short of the mark would otherwise loop for ever; -1 matches none of the
    // expected counts and so fails the comparison.
    return -1;
}

// The state keeps a pointer to the profile, not a copy, so the profile passed in must outlive it;
// a temporary would leave it dangling.
GameState at(double speed, const CarProfile& profile = SportsCar) {
    GameState state;
    state.currentProfile = &profile;
    state.car.speed = speed;
    return state;
}

class Driving : public ScriptedPlatform {
protected:
    Driving() : ScriptedPlatform(false) {}
    void SetUp() override {
        ScriptedPlatform::SetUp();
        ASSERT_EQ(initPlatform(), 0);
    }
};

// Works in a fresh folder with an empty Data/ for as long as it lives, so that the relative
// "Data/..." paths find only what a test puts there.
class DataFolder {
public:
    // The old working folder is noted before the change of folder, for the destructor to return
    // to. The process id keeps test programs running side by side apart, and remove_all clears
    // what an earlier run with the same id may have left.
    DataFolder() : home_(std::filesystem::current_path()) {
        folder_ = std::filesystem::temp_directory_path() / ("velmora-data-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ / "Data");
        std::filesystem::current_path(folder_);
    }
    ~DataFolder() {
        // Leave the folder before deleting it, or the process would be left standing in a folder
        // that no longer exists, or the removal could be refused.
        std::filesystem::current_path(home_);
        std::filesystem::remove_all(folder_);
    }
    // A copy would delete the folder in its own destructor while the first object was still
    // working in it.
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;

    // Copies the game's own picture of that name into Data/.
    void add(const char* name) {
        // copy_file without options throws when the target exists, so a name can be added only
        // once per folder.
        std::filesystem::copy_file(std::filesystem::path(VELMORA_SOURCE_DIR) / "Data" / name, folder_ / "Data" / name);
    }

private:
    std::filesystem::path home_;
    std::filesystem::path folder_;
};

// The rate grows in proportion to the speed up to a fifth of the top speed: for the sports car 20
// / 5 = 4, so a speed of 2 gives 2 / 4 = half the increment. Reversing flips the sign.
TEST_F(Driving, SteeringFadesAtLowSpeedAndTurnsOverInReverse) {
    struct Case {
        const char* why;
        double speed;
        const CarProfile* profile;
        int key;
        double wantSteer;  // after one frame, before the speed has changed the increment
    };
    const Case cases[] = {
        {"at rest steering does nothing", 0.0, &SportsCar, keyRight, 0.0},
        {"above a fifth of top speed, the full rate", 10.0, &SportsCar, keyRight, 0.9 * sportsIncrement},
        {"exactly a fifth of top speed is still the full rate", 4.0, &SportsCar, keyRight, 0.9 * sportsIncrement},
        {"half of that, half the rate", 2.0, &SportsCar, keyRight, 0.9 * (0.5 * sportsIncrement)},
        {"Left is the mirror image", 10.0, &SportsCar, keyLeft, -0.9 * sportsIncrement},
        {"reversing at -10, Right turns anticlockwise at the full rate", -10.0, &SportsCar, keyRight,
         -0.9 * sportsIncrement},
        {"the passenger car steers faster", 10.0, &PassengerCar, keyRight, 0.9 * passengerIncrement},
    };
    for (const Case& c : cases) {
        GameState state = at(c.speed, *c.profile);
        drive(state, {c.key}, 1);
        EXPECT_NEAR(state.car.steer, c.wantSteer, 1e-15) << c.why;
        // The heading starts at 0 and gains the steering each frame, so after a single frame the
        // two are equal to the last bit.
        EXPECT_EQ(state.car.heading, state.car.steer) << c.why;
    }
}

// Each frame makes the steering 0.9 x (steering + increment), which stands still at 9 increments.
// After n frames it is 9 x (1 - 0.9^n) increments; 0.9^44 is about 0.0097, so frame 44 is the
// first past 99 %.
TEST_F(Driving, HeldSteeringSettlesAtNineIncrements) {
    GameState state = at(15.0);
    drive(state, {keyRight}, 2);
    EXPECT_NEAR(state.car.steer, 0.9 * (0.9 * sportsIncrement + sportsIncrement), 1e-15);
    state = at(15.0);
    // Up is held too because a coasting car loses about 3 % a frame: from 15 it would be under 4
    // within 44 frames, and the steering would fade.
    drive(state, {keyRight, keyUp}, 44);
    EXPECT_GE(state.car.steer, 0.99 * 9.0 * sportsIncrement);
    drive(state, {keyRight, keyUp}, 1000);
    EXPECT_LT(state.car.steer, 9.0 * sportsIncrement);
    EXPECT_GT(state.car.heading, 2.0 * pi) << "the heading is never reduced";
}

TEST_F(Driving, KeyPriorities) {
    struct Case {
        const char* why;
        // An initializer_list only refers to its elements. They live as long as the local array
        // that is brace-initialised with them, so the cases are read by reference and not kept
        // beyond it.
        std::initializer_list<int> keys;
        double wantSpeed;
        double wantSteer;
    };
    // The gain is 0.1 scaled by the share of top speed still missing: (1 - 10 / 20) x 0.1 = 0.05,
    // giving 10.05. Speeds are compared exactly, so the expected values repeat the order of the
    // operations.
    const double afterUp = (1.0 - 10.0 / 20.0) * 0.1 + 10.0;
    const Case cases[] = {
        {"Right and Left: only Right", {keyRight, keyLeft}, 10.0 * 0.999 * 0.97, 0.9 * sportsIncrement},
        {"Up and Down: only Up", {keyUp, keyDown}, afterUp, 0.0},
        {"Up and Space: only Up", {keyUp, keySpace}, afterUp, 0.0},
        {"Down and Space: only Down", {keyDown, keySpace}, 10.0 - 0.05, 0.0},
        {"Space alone brakes", {keySpace}, 10.0 * 0.97, 0.0},
        {"nothing held coasts, two roundings", {}, 10.0 * 0.999 * 0.97, 0.0},
    };
    for (const Case& c : cases) {
        GameState state = at(10.0);
        drive(state, c.keys, 1);
        EXPECT_EQ(state.car.speed, c.wantSpeed) << c.why;
        EXPECT_NEAR(state.car.steer, c.wantSteer, 1e-15) << c.why;
    }
    GameState state = at(10.0);
    drive(state, {keyA, keyS}, 1);
    EXPECT_EQ(state.currentProfile, &PassengerCar) << "A wins over S";
}

// A pressed pedal's level becomes 0.85 x (level + 0.06): 0.051 after one frame, settling at 0.34.
// It is within 1 % once 0.85^n drops below 0.01, at frame 29, hence 1 + 28 frames.
TEST_F(Driving, PedalLevelsRiseToAThirdAndDropTheOthers) {
    GameState state = at(0.0);
    drive(state, {keyUp}, 1);
    EXPECT_DOUBLE_EQ(state.pedals.accel, 0.051);
    drive(state, {keyUp}, 28);
    EXPECT_GE(state.pedals.accel, 0.99 * 0.34);
    drive(state, {keyUp}, 500);
    EXPECT_NEAR(state.pedals.accel, 0.34, 1e-12);
    EXPECT_LT(state.pedals.accel, 0.34 + 1e-15);
    drive(state, {keySpace}, 1);
    EXPECT_EQ(state.pedals.accel, 0.0) << "another pedal zeroes the first at once";
    EXPECT_DOUBLE_EQ(state.pedals.brake, 0.051);
    drive(state, {keyDown}, 1);
    EXPECT_EQ(state.pedals.brake, 0.0);
    EXPECT_DOUBLE_EQ(state.pedals.reverse, 0.051);
    drive(state, {}, 1);
    EXPECT_DOUBLE_EQ(state.pedals.reverse, 0.051 * 0.85) << "released pedals fade";
}

TEST_F(Driving, AcceleratorReverseBrakeAndCoastFigures) {
    GameState state = at(0.0);
    drive(state, {keyUp}, 1);
    EXPECT_EQ(state.car.speed, 0.1);
    drive(state, {keyUp}, 1);
    // The second frame gains slightly less than the first, since 0.1 of the 20 is already reached:
    // 0.995 x 0.1 = 0.0995, for a speed of 0.1995.
    EXPECT_EQ(state.car.speed, (1.0 - 0.1 / 20.0) * 0.1 + 0.1);

    struct Reach {
        const char* why;
        const CarProfile* profile;
        double from;
        std::initializer_list<int> keys;
        double mark;
        bool rising;
        int wantFrames;
    };
    // Up closes 0.1 / 20 = 0.5 % of the gap to top speed per frame, and 0.995^139 is the first
    // power below one half. Coasting multiplies by 0.999 and 0.97, braking by 0.97 alone, hence 96
    // and 99 frames. Down takes 0.05 a frame: 20 / 0.05 = 400, where accumulated rounding leaves
    // the speed just below zero.
    const Reach cases[] = {
        {"sports car to half its top speed", &SportsCar, 0.0, {keyUp}, 10.0, true, 139},
        {"sports car to 95 %", &SportsCar, 0.0, {keyUp}, 19.0, true, 598},
        {"passenger car to half", &PassengerCar, 0.0, {keyUp}, 7.5, true, 208},
        {"passenger car to 95 %", &PassengerCar, 0.0, {keyUp}, 14.25, true, 898},
        {"coasting from 20 below 1", &SportsCar, 20.0, {}, 1.0, false, 96},
        {"braking from 20 below 1", &SportsCar, 20.0, {keySpace}, 1.0, false, 99},
        {"reverse from 20 to zero", &SportsCar, 20.0, {keyDown}, 0.0, false, 400},
    };
    for (const Reach& c : cases) {
        EXPECT_EQ(framesUntil(at(c.from, *c.profile), c.keys, c.mark, c.rising), c.wantFrames) << c.why;
    }

    state = at(-10.0);
    drive(state, {keyUp}, 1);
    // The same formula with a negative speed: (1 + 10 / 20) x 0.1 = 0.15.
    EXPECT_DOUBLE_EQ(state.car.speed, -10.0 + 0.15) << "from reverse the gain is larger";

    // The accelerator creeps up to just below the top speed and stays there.
    state = at(0.0);
    // The gain is 0.5 % of the gap. Once the gap is about 4e-13 the gain is less than half the
    // spacing of doubles near 20 and rounds away, so the speed stops short of 20 by less than the
    // 1e-12 allowed.
    drive(state, {keyUp}, 20000);
    EXPECT_LT(state.car.speed, 20.0);
    EXPECT_GT(state.car.speed, 20.0 - 1e-12);
}

TEST_F(Driving, ReverseStopsJustPastTheLimit) {
    struct Case {
        const char* why;
        const CarProfile* profile;
        int wantFrames;
        double nearSpeed;
    };
    const Case cases[] = {
        {"sports car", &SportsCar, 200, -10.0},
        {"passenger car", &PassengerCar, 351, -7.02},
    };
    for (const Case& c : cases) {
        GameState state = at(0.0, *c.profile);
        int frames = 0;
        // Any value other than the starting speed will do; with 0.0 the loop would end before its
        // first frame.
        double before = 1.0;
        while (state.car.speed != before && frames < 1000) {
            before = state.car.speed;
            drive(state, {keyDown}, 1);
            ++frames;
        }
        // The last frame changed nothing and only showed that the car had stopped gaining, so it
        // is not counted. 200 steps of 0.05 make 10 and 351 steps of 0.02 make 7.02.
        EXPECT_EQ(frames - 1, c.wantFrames) << c.why;
        EXPECT_LT(state.car.speed, c.profile->minSpeed) << c.why;
        EXPECT_NEAR(state.car.speed, c.nearSpeed, 0.005) << c.why;
    }
}

TEST_F(Driving, SwitchingCarsKeepsTheSpeed) {
    GameState state = at(19.0);
    // The passenger car's top speed of 15 must apply in this very frame: under the sports car's
    // rule Up would add (1 - 19 / 20) x 0.1 = 0.005 and the exact 19.0 below would fail.
    drive(state, {keyA, keyUp}, 1);
    EXPECT_EQ(state.currentProfile, &PassengerCar);
    drive(state, {keyUp}, 50);
    EXPECT_EQ(state.car.speed, 19.0) << "Up above the top speed neither adds nor decays";
    drive(state, {}, 1);
    EXPECT_EQ(state.car.speed, 19.0 * 0.999 * 0.97);

    state = at(-10.0);
    drive(state, {keyA}, 1);
    // The frame that switched the car also coasted, taking the speed to about -9.69, so it is put
    // back before Down is tried.
    state.car.speed = -10.0;
    drive(state, {keyDown}, 30);
    EXPECT_EQ(state.car.speed, -10.0) << "below the passenger car's reverse limit Down does nothing";
    drive(state, {keyS}, 1);
    EXPECT_EQ(state.currentProfile, &SportsCar);
}

// The passenger car's picture is read on the first A and never again: a failed read keeps -1,
// even once the file has turned up.
TEST_F(Driving, PassengerPictureLoadsOnceEvenWhenMissing) {
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present ? "Data/car.png present" : "Data/car.png missing");
        DataFolder folder;
        if (present) folder.add("car.png");
        std::vector<std::string> calls;
        scripted::setCallLog(&calls);

        GameState state = at(0.0);
        drive(state, {keyA}, 3);
        const int first = state.assets.passengerCarImage;
        EXPECT_EQ(first >= 0, present);
        if (!present) folder.add("car.png");
        // Going to the other car and back gives a second chance to load; the handle must stay the
        // same and the log must still hold a single loadImage.
        drive(state, {keyS}, 1);
        drive(state, {keyA}, 2);

        // The log points at a vector local to this pass of the loop and must be detached before
        // that vector is destroyed.
        scripted::setCallLog(nullptr);
        EXPECT_EQ(state.assets.passengerCarImage, first);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "loadImage"), 1);
    }
}

// A coordinate past an edge is set to the opposite edge itself, not carried over: 1200.5 becomes
// 0, not 0.5. The edges belong to the field, and x and y wrap independently.
TEST_F(Driving, WrapDropsTheOvershoot) {
    struct Case {
        const char* why;
        double x, y, wantX, wantY;
    };
    const Case cases[] = {
        {"on the right edge stays", 1200.0, 10.0, 1200.0, 10.0},
        {"past the right edge to 0", 1200.5, 10.0, 0.0, 10.0},
        {"past the left edge to 1200", -0.1, 10.0, 1200.0, 10.0},
        {"on the bottom edge stays", 10.0, 600.0, 10.0, 600.0},
        {"past the bottom edge to 0", 10.0, 600.01, 10.0, 0.0},
        {"past the top edge to 600", 10.0, -0.1, 10.0, 600.0},
        {"a corner wraps both ways", 1215.0, -3.0, 0.0, 600.0},
    };
    for (const Case& c : cases) {
        GameState state;
        state.car.x = c.x;
        state.car.y = c.y;
        wrapAtEdges(state);
        EXPECT_EQ(state.car.x, c.wantX) << c.why;
        EXPECT_EQ(state.car.y, c.wantY) << c.why;
    }
}

TEST_F(Driving, MoveFollowsTheHeading) {
    GameState state = at(20.0);
    state.car.x = 1195.0;
    state.car.y = 300.0;
    state.car.heading = 0.0;
    // The stage is called on its own, so no coasting alters the speed and the move is exactly 20
    // along the heading: 1195 + 20 = 1215.
    moveCar(state);
    EXPECT_EQ(state.car.x, 1215.0) << "drawn past the edge in this frame";
    wrapAtEdges(state);
    EXPECT_EQ(state.car.x, 0.0);
    state.car.heading = halfPi + 2000.0 * pi;  // far from the reduced range
    state.car.x = 0.0;
    moveCar(state);
    // A quarter turn points down the screen, so all 20 go into y: 300 + 20 = 320. The tolerance
    // absorbs the rounding of a heading above 6000 radians.
    EXPECT_NEAR(state.car.y, 320.0, 1e-6);
    EXPECT_NEAR(state.car.x, 0.0, 1e-6);
}

}  // namespace
