#pragma once
// The two car types and the state the driving rules move. All rates are per displayed frame.

struct CarProfile {
    double maxSpeed;      // pixels per frame; the accelerator acts only while speed <= maxSpeed
    double minSpeed;      // reverse limit (negative); the reverse key acts only while speed >= it
    double accelRate;     // accelerator gain per frame at rest
    double brakeFactor;   // speed multiplier per frame while braking, and the second one coasting
    double reverseStep;   // speed taken off per frame by the reverse key
    double steerRateDeg;  // full steering increment per frame, degrees
    const char* spriteFile;
    bool steerTilt;       // the picture swings its nose into turns by steer * steerTiltFactor
};

// How much further than the heading a tilting car's picture turns: steer times this. At the
// sports car's steady full steering (2.7 degrees a frame) the nose leads by 54 degrees.
inline constexpr double steerTiltFactor = 20.0;

inline constexpr CarProfile SportsCar{20.0, -10.0, 0.1, 0.97, 0.05, 0.3, "Data/caring.png", true};
inline constexpr CarProfile PassengerCar{15.0, -7.0, 0.05, 0.97, 0.02, 0.35, "Data/car.png", false};

struct CarState {
    double x = 0.0;        // centre, window pixels from the left edge
    double y = 0.0;        // centre, window pixels from the top edge (down is positive)
    double heading = 0.0;  // radians, 0 towards +x, growing clockwise; never reduced
    double speed = 0.0;    // pixels per frame along the heading; negative in reverse
    double steer = 0.0;    // radians added to the heading each frame
};

// How far each pedal picture is pressed; drawn at scale 1 + level. A held pedal gains riseStep
// and then keeps keptShare of its level every frame, so it settles at 0.34, the fixed point of
// (level + 0.06) * 0.85; released, it fades by the same share.
struct PedalLevels {
    static constexpr double riseStep = 0.06;
    static constexpr double keptShare = 0.85;

    double accel = 0.0;
    double brake = 0.0;
    double reverse = 0.0;
};
