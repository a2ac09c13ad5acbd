#pragma once
// Inside the host window group: what ends the game from outside its frame loop once the window
// is up. A Wayland compositor that goes away leaves SDL answering with a quit, as if the window
// were closed, and then pumping a dead connection (or looping in it), so the window group asks
// here after each pump whether the connection still holds, and a watcher thread ends the game
// when the compositor hangs up, whether or not the pump comes back; and SIGINT and SIGTERM are
// caught here, so the frame loop sees them on its next pump, with a fallback that ends the
// process when a display that no longer answers holds the loop.
#include <SDL.h>
#include <signal.h>

// Remembers the window's Wayland connection, if it has one; on X11 Xlib reports the loss itself.
void watchConnection(SDL_Window* window);

// Whether the Wayland connection has failed: the compositor closed it, or it broke.
bool connectionLost();

// Says that the connection to the display was lost, lets the sound output and the one-copy lock
// go and ends the process with 1. The watcher ends the game this way by itself, wherever the frame loop is, once
// the compositor hangs up the Wayland connection; a second caller waits for the first's end.
[[noreturn]] void endForLostDisplay();

// SIGINT and SIGTERM, unless the player's shell set them to be ignored, from now on only mark a
// quit for quitAsked(); should the game not have ended a moment later (the display holds it in
// a call that does not come back), the process ends by the signal, the sound output let go
// first when the frame loop is held in the window system rather than in the middle of sound.
// inert: the actions to put back when watching stops; instanceLock: the one-copy lock's
// descriptor (or -1), let go of when the game ends for a lost display.
void watchQuitSignals(const struct sigaction (&inert)[2], int instanceLock);

// Back to the actions watchQuitSignals was given; a quit that comes now no longer ends the game.
void stopWatchingQuitSignals();

bool quitAsked();

// Marks the frame loop's calls into the window system, where a display that does not answer
// can hold it, and where the sound output is not in use.
class InWindowSystem {
public:
    InWindowSystem();
    ~InWindowSystem();
    InWindowSystem(const InWindowSystem&) = delete;
    InWindowSystem& operator=(const InWindowSystem&) = delete;
};
