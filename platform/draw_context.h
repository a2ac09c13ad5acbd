#pragma once
// What the picture and text operations draw with. The window group (host or scripted) fills it
// through attachDrawContext (seams.h) and empties it in shutdownPlatform; the picture and text
// groups only read it.
//
// The back buffer is the renderer's own target: drawing goes straight into the window's buffer.
// A present may leave that buffer undefined, so every drawing goes through the calls below,
// which draw and also keep the frame's commands in a fixed record. After a present the record
// stands for the back buffer: a frame that starts by covering the whole picture drops it, any
// other drawing first draws the record again. The window draws it again too to show the last
// picture on an expose while paused. So keeping the back buffer costs nothing per pass.
#include <SDL.h>

struct DrawContext {
    SDL_Renderer* renderer = nullptr;
    int width = 0;
    int height = 0;
    bool targetSelected = false;  // setDrawTarget has selected the back buffer
    bool drawing = true;          // false: operations keep their results but touch no pixel
    // Screen pixels per picture pixel. Above 1 the window group draws the picture into a target
    // of the picture's own size and enlarges it on the screen; text is then rasterised at this
    // many times its size and drawn over the enlarged picture, so it stays sharp.
    int textScale = 1;
    bool windowClosed = false;    // the window is gone: there is no device, and nothing to say
};

DrawContext& drawContext();

// ---- Drawing, kept in the frame's record --------------------------------------------------

// The whole picture in one colour.
void drawClear(SDL_Color colour);
// Blend mode none: the rectangle, filled or as an outline.
void drawRectangle(const SDL_Rect& area, SDL_Color colour, bool filled);
// With the texture's blend mode and colour modulation as they are at the call.
void drawCopy(SDL_Texture* texture, const SDL_Rect& source, const SDL_Rect& target);
void drawCopyFlipped(SDL_Texture* texture, const SDL_Rect& source, const SDL_Rect& target, SDL_RendererFlip flip);
void drawCopyTurned(SDL_Texture* texture, const SDL_Rect& source, const SDL_FRect& target, double degrees,
                    SDL_RendererFlip flip);
// The source onto the quadrilateral: its corners top-left, top-right, bottom-right and
// bottom-left to the four points, as the triangles (0, 1, 3) and (1, 2, 3).
void drawQuad(SDL_Texture* texture, const SDL_Rect& source, const SDL_FPoint (&corners)[4]);
// Kept in the record but not drawn into the picture: target is in screen pixels from the
// picture's top-left corner, drawn by drawOverlays over the enlarged picture (textScale > 1).
void drawOverlayCopy(SDL_Texture* texture, const SDL_Rect& source, const SDL_Rect& target);

// ---- For the window group -----------------------------------------------------------------

// A present has swapped the buffers: what the back buffer holds now is the record's to restore.
void frameShown();

// Draws the record again into the back buffer, so that the next present shows the last picture.
void drawFrameAgain();

// Before reading the back buffer: draws the record again if a present has lost it.
void restoreLostFrame();

// Forgets the record and any texture it names (the renderer is going away).
void forgetFrame();

// Draws the record's overlays into the renderer's current target, the picture's top-left
// corner at (left, top) of it.
void drawOverlays(int left, int top);

// ---- The atlas: pictures and glyphs share as few textures as serve -------------------------
// The renderer sends a run of copies from one texture as one draw, so the whole frame comes to
// one or two draws where a texture per picture and per font took seven.

struct AtlasPlace {
    SDL_Texture* texture = nullptr;
    SDL_Rect source{};
};

// Copies the area of the ARGB8888 surface into an atlas page. repeatEdges: the area's edge
// pixels are repeated round it, so a turned or stretched copy that samples just past its edge
// finds what a texture of its own would give; otherwise a transparent pixel separates it from
// its neighbours. false when no page can be made.
bool placeInAtlas(const SDL_Surface* argb, const SDL_Rect& area, bool repeatEdges, AtlasPlace& place);

// The colour modulation of every page, blending as glyphs do: the text's colour for glyph
// bodies. A picture sets its own page's modulation and blend mode before it draws.
void tintAtlas(Uint8 red, Uint8 green, Uint8 blue);
