// Sound on the host, through OpenAL Soft. A sound is one OpenAL buffer holding the whole decoded
// file and up to ten sources, its voices, that play that buffer independently; its handle is its
// place among the open sounds. Everything here runs on the main thread; OpenAL mixes on its own.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/files/asset_file.h"
#include "platform/platform.h"
#include "platform/seams.h"
#include "platform/host/sound_levels.h"
#include "platform/host/sound_store.h"

namespace hostsound {

constexpr int floorLevel = -10000;  // hundredths of a dB: -100 dB counts as silence
// Rates OpenAL Soft plays; outside them a file is more likely damaged than meant. The game
// multiplies its sounds' rates, so an absurd one would also overflow its arithmetic.
constexpr int lowestRateHz = 1000;
constexpr int highestRateHz = 384000;
// Judged before a byte is read: three minutes of CD-quality stereo. A file several hundred
// megabytes long would otherwise be read, decoded and copied whole before anything else.
constexpr std::size_t mostSoundFileBytes = std::size_t{32} << 20;
// The longest sound handed to OpenAL, whatever its kind: the compressed ones decode to up to four
// times their size.
constexpr std::size_t longestSoundSeconds = 5 * 60;

// A sound never plays faster than twice its own rate, whatever the game asks: OpenAL would go on
// to any pitch, so the ceiling is ours to keep.
constexpr double mostPitch = 2.0;

// OpenAL holds every source at or below AL_MAX_GAIN, unity unless raised, and would silently
// play any volume above 255 (300 is +3.52 dB) at 0 dB. OpenAL Soft mixes a source at no more
// than +24 dB anyway, so that is where the ceiling goes.
constexpr float voiceMaxGain = 16.0f;

HostSound* soundFor(int handle) {
    SoundOutput& out = output();
    if (out.context == nullptr || handle < 0 || static_cast<std::size_t>(handle) >= out.sounds.size()) return nullptr;
    return &out.sounds[static_cast<std::size_t>(handle)];
}

ALint voiceState(ALuint voice) {
    ALint state = AL_STOPPED;
    alGetSourcei(voice, AL_SOURCE_STATE, &state);
    return state;
}

std::int16_t littleEndian16(const Uint8* at) {
    Uint16 raw = 0;
    std::memcpy(&raw, at, sizeof raw);
    return static_cast<std::int16_t>(SDL_SwapLE16(raw));
}

std::int32_t littleEndian32(const Uint8* at) {
    Uint32 raw = 0;
    std::memcpy(&raw, at, sizeof raw);
    return static_cast<std::int32_t>(SDL_SwapLE32(raw));
}

// Full scale maps to +-32767; beyond it the sample is clipped, and a sample that is not a number
// is taken as silence.
std::int16_t floatTo16(const Uint8* at) {
    Uint32 raw = 0;
    std::memcpy(&raw, at, sizeof raw);
    raw = SDL_SwapLE32(raw);
    float sample = 0.0f;
    std::memcpy(&sample, &raw, sizeof sample);
    if (std::isnan(sample)) return 0;
    const double clipped = std::clamp(static_cast<double>(sample), -1.0, 1.0);
    return static_cast<std::int16_t>(std::lround(clipped * 32767.0));
}

SoundOutput& output() {
    static SoundOutput instance;
    return instance;
}

}  // namespace hostsound

using namespace hostsound;

int volumeLevelFor(int volume) {
    if (volume <= 0) return floorLevel;
    const int level = static_cast<int>(5000.0 * std::log10(static_cast<double>(volume) / 255.0));
    return level < floorLevel ? floorLevel : level;
}

double gainForLevel(int level) { return std::pow(10.0, static_cast<double>(level) / 2000.0); }

bool decodeWave(const char* path, DecodedWave& wave, std::string& why) {
    std::vector<unsigned char> file;
    if (!readAssetFile(path, mostSoundFileBytes, file, why)) return false;
    // A file cut short is refused rather than played in part: a loop that stops early clicks at
    // every turn. SDL's loader needs no audio subsystem for this, only the file.
    SDL_SetHint(SDL_HINT_WAVE_TRUNCATION, "verystrict");
    SDL_AudioSpec layout{};
    Uint8* samples = nullptr;
    Uint32 length = 0;
    SDL_RWops* memory = SDL_RWFromConstMem(file.data(), static_cast<int>(file.size()));
    if (memory == nullptr || SDL_LoadWAV_RW(memory, 1, &layout, &samples, &length) == nullptr) {
        why = std::string("is not a WAVE sound that can be played (") + SDL_GetError() + ")";
        return false;
    }
    file = std::vector<unsigned char>();

    const int bytesPerSample = SDL_AUDIO_BITSIZE(layout.format) / 8;
    const std::size_t sampleCount = length / static_cast<Uint32>(bytesPerSample);
    const bool known = layout.format == AUDIO_U8 || layout.format == AUDIO_S16LSB || layout.format == AUDIO_S32LSB ||
                       layout.format == AUDIO_F32LSB;
    if (!known) {
        why = "has a sample format that cannot be played";
    } else if (layout.channels != 1 && layout.channels != 2) {
        why = "has " + std::to_string(layout.channels) + " channels; only mono and stereo are played";
    } else if (layout.freq < lowestRateHz || layout.freq > highestRateHz) {
        why = "has a sample rate of " + std::to_string(layout.freq) + " Hz; only " + std::to_string(lowestRateHz) +
              " to " + std::to_string(highestRateHz) + " Hz are played";
    } else if (sampleCount < layout.channels) {
        why = "holds no sound";
    } else if (sampleCount / layout.channels > static_cast<std::size_t>(layout.freq) * longestSoundSeconds) {
        why = "is too long (more than " + std::to_string(longestSoundSeconds / 60) + " minutes)";
    } else {
        why.clear();
    }
    if (!why.empty()) {
        SDL_FreeWAV(samples);
        return false;
    }

    wave.rateHz = layout.freq;
    wave.channels = layout.channels;
    wave.bitsPerSample = layout.format == AUDIO_U8 ? 8 : 16;
    try {
        wave.bytes.resize(sampleCount * static_cast<std::size_t>(wave.bitsPerSample / 8));
    } catch (const std::bad_alloc&) {
        SDL_FreeWAV(samples);
        why = "does not fit in memory";
        return false;
    }
    if (layout.format == AUDIO_U8) {
        std::memcpy(wave.bytes.data(), samples, sampleCount);
    } else {
        // 24-bit samples come from SDL in the top of 32 bits, so the top 16 bits serve both.
        for (std::size_t i = 0; i < sampleCount; ++i) {
            const Uint8* at = samples + i * static_cast<std::size_t>(bytesPerSample);
            std::int16_t value = 0;
            if (layout.format == AUDIO_S16LSB) value = littleEndian16(at);
            if (layout.format == AUDIO_S32LSB) value = static_cast<std::int16_t>(littleEndian32(at) >> 16);
            if (layout.format == AUDIO_F32LSB) value = floatTo16(at);
            std::memcpy(wave.bytes.data() + i * 2, &value, sizeof value);
        }
    }
    SDL_FreeWAV(samples);
    return true;
}

void nameSoundStream() {
    // The desktop's volume control lists the stream by the application's name and icon, which
    // PulseAudio and PipeWire's PulseAudio service take from the client's properties. libpulse
    // reads them from the environment when OpenAL opens the device; OpenAL Soft names the client
    // after the process, which only an override replaces. A name the player gave the game
    // (PULSE_PROP_application.name, or any override of their own) still wins.
    const char* all = std::getenv("PULSE_PROP");
    const std::string players = all != nullptr ? all : "";
    const char* playersName = std::getenv("PULSE_PROP_application.name");
    if (players.find("application.name") == std::string::npos) {
        setenv("PULSE_PROP_OVERRIDE_application.name", playersName != nullptr ? playersName : "Velmora♪", 0);
    }
    if (players.find("application.icon_name") == std::string::npos) {
        setenv("PULSE_PROP_application.icon_name", "io.velmora.Velmora", 0);
    }
}

bool openSoundOutput() {
    SoundOutput& out = output();
    if (out.context != nullptr) return true;
    nameSoundStream();
    const char* why = nullptr;
    out.device = alcOpenDevice(nullptr);
    if (out.device == nullptr) {
        why = "no audio device can be opened";
    } else {
        // The game feeds no effect, so its voices need no sends to one: OpenAL Soft then keeps
        // about a tenth less memory for its voices, and the mix is the same.
        const ALCint attributes[] = {ALC_MAX_AUXILIARY_SENDS, 0, 0};
        out.context = alcCreateContext(out.device, attributes);
        if (out.context == nullptr || alcMakeContextCurrent(out.context) == ALC_FALSE) {
            why = "the audio device refused a mixing context";
            if (out.context != nullptr) alcDestroyContext(out.context);
            out.context = nullptr;
            alcCloseDevice(out.device);
            out.device = nullptr;
        }
    }
    // OpenAL Soft's file output (1.19) fills in its header when stopped and then writes the
    // samples that follow over it, so a recording through a pause would be lost: that device
    // runs on, writing silence, as it did before devices were paused.
    const char* deviceName = why == nullptr ? alcGetString(out.device, ALC_ALL_DEVICES_SPECIFIER) : nullptr;
    const bool fileOutput = deviceName != nullptr && std::strcmp(deviceName, "Wave File Writer") == 0;
    if (why == nullptr && !fileOutput && alcIsExtensionPresent(out.device, "ALC_SOFT_pause_device") == ALC_TRUE) {
        out.pauseDevice = reinterpret_cast<LPALCDEVICEPAUSESOFT>(alcGetProcAddress(out.device, "alcDevicePauseSOFT"));
        out.resumeDevice = reinterpret_cast<LPALCDEVICERESUMESOFT>(alcGetProcAddress(out.device, "alcDeviceResumeSOFT"));
        if (out.pauseDevice == nullptr || out.resumeDevice == nullptr) out.pauseDevice = nullptr;
    }
    if (why != nullptr) {
        std::fprintf(stderr, "velmora: no sound output: %s; the game runs silently\n", why);
        return false;
    }
    return true;
}

void closeSoundOutput() {
    SoundOutput& out = output();
    if (out.context == nullptr) return;
    for (HostSound& sound : out.sounds) {
        alSourceStopv(sound.voiceCount, sound.voices.data());
        alDeleteSources(sound.voiceCount, sound.voices.data());
    }
    for (HostSound& sound : out.sounds) alDeleteBuffers(1, &sound.buffer);
    out.sounds.clear();
    out.pausedVoices.clear();
    out.voiceTotal = 0;
    out.paused = false;
    out.pauseDevice = nullptr;
    out.resumeDevice = nullptr;
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(out.context);
    out.context = nullptr;
    alcCloseDevice(out.device);
    out.device = nullptr;
}

void pauseSounds() {
    SoundOutput& out = output();
    if (out.context == nullptr || out.paused) return;
    out.paused = true;
    out.pausedVoices.clear();
    for (const HostSound& sound : out.sounds) {
        for (int v = 0; v < sound.voiceCount; ++v) {
            if (voiceState(sound.voices[static_cast<std::size_t>(v)]) == AL_PLAYING) {
                out.pausedVoices.push_back(sound.voices[static_cast<std::size_t>(v)]);
            }
        }
    }
    if (!out.pausedVoices.empty()) {
        // All in one call, so voices that sound together stop, and later go on, in step.
        alSourcePausev(static_cast<ALsizei>(out.pausedVoices.size()), out.pausedVoices.data());
        // A single play that ended between the look and the pause was stopped, not paused;
        // played again on resume it would start over, so it is dropped from the list.
        std::erase_if(out.pausedVoices, [](ALuint voice) { return voiceState(voice) != AL_PAUSED; });
    }
    // The voices are held first, so that the device stops with nothing left to mix.
    if (out.pauseDevice != nullptr) out.pauseDevice(out.device);
}

void resumeSounds() {
    SoundOutput& out = output();
    if (out.context == nullptr || !out.paused) return;
    out.paused = false;
    if (out.resumeDevice != nullptr) out.resumeDevice(out.device);
    // Only voices still paused go on: one played meanwhile already has what it needs. Playing
    // every voice would start the idle ones too.
    std::erase_if(out.pausedVoices, [](ALuint voice) { return voiceState(voice) != AL_PAUSED; });
    if (!out.pausedVoices.empty()) {
        alSourcePlayv(static_cast<ALsizei>(out.pausedVoices.size()), out.pausedVoices.data());
    }
    out.pausedVoices.clear();
}

int openSound(const char* path, int bufferCount, int) {
    SoundOutput& out = output();
    if (out.context == nullptr) return -1;  // openSoundOutput has said so once
    if (path == nullptr) return -1;
    DecodedWave wave;
    std::string why;
    if (!decodeWave(path, wave, why)) {
        std::fprintf(stderr, "velmora: %s %s; it stays silent\n", path, why.c_str());
        return -1;
    }

    HostSound sound;
    sound.voiceCount = std::clamp(bufferCount, 1, mostVoices);
    sound.ownRateHz = wave.rateHz;
    sound.frequencyHz = wave.rateHz;
    const ALenum format = wave.channels == 1 ? (wave.bitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16)
                                             : (wave.bitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16);
    alGetError();
    alGenBuffers(1, &sound.buffer);
    if (alGetError() == AL_NO_ERROR) {
        alBufferData(sound.buffer, format, wave.bytes.data(), static_cast<ALsizei>(wave.bytes.size()), wave.rateHz);
        if (alGetError() != AL_NO_ERROR) {
            alDeleteBuffers(1, &sound.buffer);
            sound.buffer = 0;
        }
    }
    if (sound.buffer == 0) {
        std::fprintf(stderr, "velmora: %s was refused by the audio library; it stays silent\n", path);
        return -1;
    }
    alGenSources(sound.voiceCount, sound.voices.data());
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &sound.buffer);
        std::fprintf(stderr, "velmora: %s: no voices are left to play it; it stays silent\n", path);
        return -1;
    }
    for (int v = 0; v < sound.voiceCount; ++v) {
        const ALuint voice = sound.voices[static_cast<std::size_t>(v)];
        alSourcei(voice, AL_BUFFER, static_cast<ALint>(sound.buffer));
        // At the listener: centred, and no distance fades it.
        alSourcei(voice, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(voice, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSourcef(voice, AL_MAX_GAIN, voiceMaxGain);
        alSourcef(voice, AL_GAIN, sound.gain);
        alSourcef(voice, AL_PITCH, sound.pitch);
        alSourcei(voice, AL_LOOPING, AL_FALSE);
    }
    out.voiceTotal += static_cast<std::size_t>(sound.voiceCount);
    out.pausedVoices.reserve(out.voiceTotal);
    out.sounds.push_back(sound);
    return static_cast<int>(out.sounds.size()) - 1;
}

int playSound(int handle, int playType, int fromStart) {
    waitUntilActive();
    HostSound* sound = soundFor(handle);
    if (sound == nullptr || (playType != playLooped && playType != playOnce)) return -1;
    const ALuint voice = sound->voices[static_cast<std::size_t>(sound->nextVoice)];
    sound->nextVoice = (sound->nextVoice + 1) % sound->voiceCount;
    // From the start: a voice still playing (a fourth play of a sound with three voices) is cut
    // off and begins again. Otherwise a playing voice goes on where it is.
    const bool wasPlaying = voiceState(voice) == AL_PLAYING;
    if (fromStart != 0) alSourceRewind(voice);
    alSourcef(voice, AL_GAIN, sound->gain);
    alSourcef(voice, AL_PITCH, sound->pitch);
    alSourcei(voice, AL_LOOPING, playType == playLooped ? AL_TRUE : AL_FALSE);
    if (fromStart != 0 || !wasPlaying) alSourcePlay(voice);
    return 0;
}

int getSoundFrequency(int handle) {
    const HostSound* sound = soundFor(handle);
    return sound != nullptr ? sound->frequencyHz : -1;
}

int setSoundFrequency(int frequencyHz, int handle) {
    HostSound* sound = soundFor(handle);
    if (sound == nullptr) return -1;
    // 0 and -1 ask for the file's own rate. Any other negative is a rate past every limit, so it
    // plays at the ceiling, as a rate of twice the own one or more does. getSoundFrequency then
    // answers the rate the voices really play at: never a negative that would read as a failure.
    const double ownHz = sound->ownRateHz;
    double pitch = 1.0;
    double playingHz = ownHz;
    if (frequencyHz < -1 || frequencyHz / ownHz >= mostPitch) {
        pitch = mostPitch;
        playingHz = mostPitch * ownHz;
    } else if (frequencyHz > 0) {
        pitch = frequencyHz / ownHz;
        playingHz = frequencyHz;
    }
    sound->pitch = static_cast<float>(pitch);
    sound->frequencyHz = static_cast<int>(std::min(playingHz, static_cast<double>(INT_MAX)));
    for (int v = 0; v < sound->voiceCount; ++v) alSourcef(sound->voices[static_cast<std::size_t>(v)], AL_PITCH, sound->pitch);
    return 0;
}

int setSoundVolume(int volume, int handle) {
    HostSound* sound = soundFor(handle);
    if (sound == nullptr) return -1;
    sound->gain = static_cast<float>(gainForLevel(volumeLevelFor(volume)));
    for (int v = 0; v < sound->voiceCount; ++v) alSourcef(sound->voices[static_cast<std::size_t>(v)], AL_GAIN, sound->gain);
    return 0;
}
