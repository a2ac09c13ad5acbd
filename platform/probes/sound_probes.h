#pragma once
// One voice of an open sound as OpenAL holds it, for the sound tests, which alone link
// sound_probes.cpp.
struct VoiceProbe {
    bool playing = false;
    bool paused = false;
    bool looping = false;
    double pitch = 0.0;
    double gain = 0.0;
    double maxGain = 0.0;
    int sampleOffset = 0;  // position in sample frames from the start
    int bufferBits = 0;    // of the sound's buffer: 8 or 16
    int bufferChannels = 0;
    int bufferRateHz = 0;
};

int soundVoiceCount(int sound);  // 0 for a bad handle or no sound output
// The output as a server that went away leaves it, every voice stopped, and the loss noticed as
// the watch notices it; the output that replaces it is the same null or file device again.
void loseSoundOutput();
bool soundOutputLost();
bool probeVoice(int sound, int voice, VoiceProbe& probe);
