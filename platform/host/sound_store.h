#pragma once
// Inside the host sound group: the output device and every open sound with its voices. The sound
// group owns it; the tests' voice probe (platform/probes/) reads it, and nothing else includes this.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <array>
#include <cstddef>
#include <vector>

namespace hostsound {

constexpr int mostVoices = 10;

struct HostSound {
    ALuint buffer = 0;
    std::array<ALuint, mostVoices> voices{};
    int voiceCount = 0;
    int nextVoice = 0;  // round robin: the voice the next play takes
    int ownRateHz = 0;
    int frequencyHz = 0;  // the rate it plays at, as last set; getSoundFrequency's answer
    float pitch = 1.0f;
    float gain = 1.0f;
};

struct SoundOutput {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    std::vector<HostSound> sounds;
    // The voices a pause stopped, so that only they go on afterwards. Room for every voice is
    // made as sounds open, so pausing allocates nothing.
    std::vector<ALuint> pausedVoices;
    std::size_t voiceTotal = 0;
    bool paused = false;
    // The mixer keeps running while every voice is paused; stopping the device lets it sleep.
    // nullptr where the device offers no pause.
    LPALCDEVICEPAUSESOFT pauseDevice = nullptr;
    LPALCDEVICERESUMESOFT resumeDevice = nullptr;
};

SoundOutput& output();

// The sound a handle names while there is an output, or nullptr.
HostSound* soundFor(int handle);

ALint voiceState(ALuint voice);

}  // namespace hostsound
