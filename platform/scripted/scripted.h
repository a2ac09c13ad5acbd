#pragma once
// The scripted platform: the same operations as the host, with keys held by a script, sound
// calls recorded instead of heard, no window, and drawing offscreen into a software back buffer
// (or nowhere, when drawing is switched off). The replay tool and the tests link it instead of
// the host window, input and sound groups; the benchmark links only the scripted input, to drive
// the real window.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace scripted {

// Back to a fresh start, before initPlatform. resetWindowAndKeys: the default screen size, no keys
// held, no hook, no call log, drawing on, no other copy running. resetSound: every sound 44100 Hz,
// sound output available, nothing recorded.
void resetWindowAndKeys();
void resetSound();

// Called by every presentFrame with the number of passes completed so far (0 on the first call).
// A non-zero answer ends the run: presentFrame then returns -1.
void setPresentHook(std::function<int(std::int64_t passesCompleted)> hook);

// Scripted input group.
void setKeyHeld(int keyCode, bool held);
void releaseAllKeys();
// Non-null: isKeyDown answers from this table of 256 entries (non-zero = held), which the caller
// keeps and may change between passes, instead of the keys set above. nullptr: those again.
void holdKeysFrom(const unsigned char* table);

// Every platform call is appended by name while a log is set (pass nullptr to stop).
void setCallLog(std::vector<std::string>* log);

// With drawing off the operations return what they would but leave the back buffer alone.
void setDrawingEnabled(bool enabled);

// On: a present leaves the back buffer as it is, as SDL's software renderer leaves the window's
// surface, and the next frame is drawn only where it changed. Off (the default): a present
// leaves it magenta, as if a swap had left it undefined.
void setPresentKeepsBackBuffer(bool keeps);

// What the next initPlatform finds.
void setSoundRate(int hz);                   // the own rate every opened sound reports
void setSoundOutputAvailable(bool available);
void setAnotherCopyRunning(bool running);

// Sound calls as recorded: the last frequency and volume passed for a handle (-1 if none yet),
// and how often it was played.
int lastFrequency(int sound);
int lastVolume(int sound);
int playCount(int sound);

// Writes the back buffer (what the next presentFrame would show) as a PNG. 0, or -1. Into file,
// it stays open: the caller checks the writes and closes it (the replay tool's shots).
int saveBackBuffer(const char* path);
int saveBackBuffer(std::FILE* file);

// Reads one back-buffer pixel as 0xRRGGBB, or -1 outside it or before initPlatform.
int backBufferPixel(int x, int y);

}  // namespace scripted
