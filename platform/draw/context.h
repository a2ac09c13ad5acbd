#pragma once
// What the picture and text operations draw with. The window group (host or scripted) fills it
// through attachDrawContext (seams.h) and empties it in shutdownPlatform; the picture and text
// groups only read it. It is plain data: context.cpp holds the one instance and calls nothing.
//
// The back buffer is the renderer's own target: drawing goes straight into the window's buffer.
// A present may leave that buffer undefined, so every drawing goes through the calls of record.h,
// which draw and also keep the frame's commands in a fixed record. After a present the record
// stands for the back buffer: a frame that starts by covering the whole picture drops it, any
// other drawing first draws the record again. The window draws it again too to show the last
// picture on an expose while paused. So keeping the back buffer costs nothing per pass. Where the
// present leaves the buffer as it was (SDL's software renderer, whose target is the window's own
// surface), a frame is drawn only where its commands differ from the last one's (record.h).
#include <SDL.h>

#include <cstdint>
#include <memory>

// A texture the draw group owns: destroyed with its owner, before the renderer goes.
struct TextureDeleter {
    void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
};
using OwnedTexture = std::unique_ptr<SDL_Texture, TextureDeleter>;

// A colour value of colourOf (platform.h) as the opaque colour it packs.
inline SDL_Color opaqueColour(int colour) {
    const auto packed = static_cast<std::uint32_t>(colour);
    return SDL_Color{static_cast<Uint8>(packed >> 16), static_cast<Uint8>(packed >> 8), static_cast<Uint8>(packed), 0xFF};
}

struct DrawContext {
    SDL_Renderer* renderer = nullptr;
    int width = 0;
    int height = 0;
    bool targetSelected = false;  // setDrawTarget has selected the back buffer
    bool drawing = true;          // false: operations keep their results but touch no pixel
    // Screen pixels per picture pixel. Above 1 the window group has the renderer draw every
    // picture pixel as a square of this many screen pixels a side; text is then rasterised at
    // this many times its size and drawn over the picture at the screen's pixels, so it stays
    // sharp.
    int textScale = 1;
    bool windowClosed = false;    // the window is gone: there is no device, and nothing to say
    // The renderer draws every copy as two triangles (OpenGL and OpenGL ES do; the software
    // renderer copies pixels): copies that reach past the target's edge are cut to it first.
    bool copiesAsTriangles = false;
    // The renderer copies pixels (SDL's software renderer): the atlas keeps its pixels in memory
    // too, so that a copy that is only flipped can be drawn without SDL's turning (record.cpp).
    bool copiesPixels = false;
};

DrawContext& drawContext();
