#pragma once
// What the picture and text operations draw with. The window group (host or scripted) fills it
// through attachDrawContext (seams.h) and empties it in shutdownPlatform; the picture and text
// groups only read it.
#include <SDL.h>

struct DrawContext {
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* backBuffer = nullptr;  // render target of the window's size: the back buffer
    int width = 0;
    int height = 0;
    bool targetSelected = false;  // setDrawTarget has selected the back buffer
    bool drawing = true;          // false: operations keep their results but touch no pixel
};

DrawContext& drawContext();
