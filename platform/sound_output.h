#pragma once
// How the window group drives the sound group: open at initPlatform, pause and resume with the
// window, close at shutdownPlatform. Implemented by the host sound group and the scripted one.

// Opens the sound output; false (after one line on stderr) when there is none. The game runs on
// silently: every sound operation then returns -1.
bool openSoundOutput();
void closeSoundOutput();  // voices, then buffers, then the device

// Pauses every playing voice; resumeSounds restarts only those, from where they stopped.
void pauseSounds();
void resumeSounds();
