// The scripted sound group: sounds are opened without reading a file and every call is recorded,
// so the replay tool can print what the game asked for.
#include <cstdio>
#include <vector>

#include "platform/platform.h"
#include "platform/rules.h"
#include "platform/scripted/scripted.h"
#include "platform/seams.h"

namespace {

struct RecordedSound {
    int ownRate;
    int frequency;      // the rate it would play at, as getSoundFrequency answers
    int lastFrequency;  // last passed, -1 before any
    int lastVolume;     // last passed, -1 before any
    int plays;
};

struct ScriptedSound {
    int rate = 44100;
    bool available = true;
    bool open = false;
    std::vector<RecordedSound> sounds;
};

ScriptedSound& sound() {
    static ScriptedSound instance;
    return instance;
}

RecordedSound* soundFor(int handle) {
    ScriptedSound& s = sound();
    return soundNamed(s.sounds, s.open, handle);
}

}  // namespace

namespace scripted {

void resetSound() {
    sound().rate = 44100;
    sound().available = true;
    sound().sounds.clear();
}

void setSoundRate(int hz) { sound().rate = hz; }
void setSoundOutputAvailable(bool available) { sound().available = available; }

int lastFrequency(int handle) {
    const RecordedSound* recorded = soundFor(handle);
    return recorded != nullptr ? recorded->lastFrequency : -1;
}

int lastVolume(int handle) {
    const RecordedSound* recorded = soundFor(handle);
    return recorded != nullptr ? recorded->lastVolume : -1;
}

int playCount(int handle) {
    const RecordedSound* recorded = soundFor(handle);
    return recorded != nullptr ? recorded->plays : 0;
}

}  // namespace scripted

bool openSoundOutput() {
    ScriptedSound& s = sound();
    s.sounds.clear();
    s.open = s.available;
    if (!s.open) std::fprintf(stderr, "velmora: no sound output: the game runs silently\n");
    return s.open;
}

void closeSoundOutput() {
    sound().open = false;
    sound().sounds.clear();
}

void pauseSounds() {}

// The scripted sound reaches no mixer: there is no stream to name.
void nameSoundStream() {}

void resumeSounds() {}
void watchSoundOutput() {}
void letSoundOutputMove() {}

int openSound(const char*, int, int) {
    recordCall("openSound");
    ScriptedSound& s = sound();
    if (!s.open) return -1;
    s.sounds.push_back(RecordedSound{s.rate, s.rate, -1, -1, 0});
    return static_cast<int>(s.sounds.size()) - 1;
}

int playSound(int handle, int playType, int) {
    recordCall("playSound");
    RecordedSound* recorded = soundFor(handle);
    if (recorded == nullptr || !playTypeAccepted(playType)) return -1;
    ++recorded->plays;
    return 0;
}

int getSoundFrequency(int handle) {
    recordCall("getSoundFrequency");
    const RecordedSound* recorded = soundFor(handle);
    return recorded != nullptr ? recorded->frequency : -1;
}

int setSoundFrequency(int frequencyHz, int handle) {
    recordCall("setSoundFrequency");
    RecordedSound* recorded = soundFor(handle);
    if (recorded == nullptr) return -1;
    recorded->lastFrequency = frequencyHz;
    recorded->frequency = playingRateFor(frequencyHz, recorded->ownRate).hz;
    return 0;
}

int setSoundVolume(int volume, int handle) {
    recordCall("setSoundVolume");
    RecordedSound* recorded = soundFor(handle);
    if (recorded == nullptr) return -1;
    recorded->lastVolume = volume;
    return 0;
}
