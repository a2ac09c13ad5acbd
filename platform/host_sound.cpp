// Sound on the host. Not written yet: there is no sound output, every sound operation says -1.
#include <cstdio>

#include "platform/platform.h"
#include "platform/sound_output.h"

bool openSoundOutput() {
    std::fprintf(stderr, "velmora: no sound output: the game runs silently\n");
    return false;
}
void closeSoundOutput() {}
void pauseSounds() {}
void resumeSounds() {}

int openSound(const char*, int, int) { return -1; }
int playSound(int, int, int) { return -1; }
int getSoundFrequency(int) { return -1; }
int setSoundFrequency(int, int) { return -1; }
int setSoundVolume(int, int) { return -1; }
