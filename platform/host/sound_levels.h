#pragma once
// Inside the host sound group: the volume scale and the WAVE decoding. Kept free of OpenAL and SDL
// headers so the sound tests can include it; the game itself never does.
#include <cstdint>
#include <string>
#include <vector>

// The 0..255 volume scale as a level in hundredths of a decibel: 0 and below are the floor,
// -10000 (-100 dB, silence); otherwise trunc(5000 log10(volume / 255)), raised to the floor.
// No upper limit: 255 is 0 dB, 300 is +3.52 dB.
int volumeLevelFor(int volume);

// The amplitude factor of a level: 10^(level / 2000). 1 at 0 dB, 1e-5 at the floor.
double gainForLevel(int level);

// A whole RIFF WAVE file in memory, ready for one OpenAL buffer: 8-bit unsigned PCM kept as it
// was recorded, everything else (16/24/32-bit PCM, float, the compressed kinds SDL decodes) as
// signed 16-bit in the machine's byte order. Mono or stereo, interleaved.
struct DecodedWave {
    int rateHz = 0;
    int channels = 0;       // 1 or 2
    int bitsPerSample = 0;  // 8 or 16
    std::vector<std::uint8_t> bytes;
};

// Reads and decodes the whole file. False, with why saying what is wrong in a few words, when it
// is missing, empty, truncated, not WAVE, holds no sound, or is in a layout OpenAL cannot play.
bool decodeWave(const char* path, DecodedWave& wave, std::string& why);

// The OpenAL format (an ALenum) of the decoded samples.
int soundFormatOf(const DecodedWave& wave);

// One OpenAL buffer holding the decoded sound (an ALuint), on the current context; 0, after one
// line on stderr naming the file, when the audio library refuses it.
unsigned soundBufferOf(const char* path, const DecodedWave& wave);
