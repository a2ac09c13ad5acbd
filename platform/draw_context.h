#pragma once
// What the picture and text operations draw with. The window group (host or scripted) fills it
// in initPlatform and empties it in shutdownPlatform; the picture and text groups only read it.
#include <SDL.h>

struct DrawContext {
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* backBuffer = nullptr;  // 1200 x 600 render target: the back buffer
    int width = 0;
    int height = 0;
    bool targetSelected = false;  // setDrawTarget(-2) has been called
    bool drawing = true;          // false: operations keep their results but touch no pixel
};

DrawContext& drawContext();

// Called by the window group: the renderer has been made, or is about to be destroyed.
void attachDrawContext(SDL_Renderer* renderer, int width, int height);
void releasePicturesAndFonts();  // every image and font handle, then the back buffer

// Reads the back buffer into a new RGBA surface (caller frees), or nullptr.
SDL_Surface* readBackBuffer();

// Implemented by the window group: returns once the window is active and not minimised, or has
// been closed. Operations that must not run while paused call it.
void waitUntilActive();
