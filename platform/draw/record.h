#pragma once
// The frame's record, owned by the draw group: every drawing goes through it, so the back buffer
// can be drawn again after a present or on an expose (context.h says why).
#include <SDL.h>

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
// Kept in the record but not drawn with the picture: target is in screen pixels from the
// picture's top-left corner, drawn by drawOverlays over the picture (textScale > 1).
void drawOverlayCopy(SDL_Texture* texture, const SDL_Rect& source, const SDL_Rect& target);

// ---- Texts kept as pictures ---------------------------------------------------------------
// A text that is drawn the same pass after pass can be drawn as one picture of its pixels (its
// glyphs already blended over the colour under it) instead of a copy per glyph and edge. That
// is the same picture only where nothing but a clear of that colour lies under the text.

// Whether all that lies under the area so far is the frame's first clear, and its colour. The
// area is in the text's own pixels: the picture's for factor 1, else the screen's over the
// enlarged picture (the overlays drawn so far count too).
bool onlyClearUnder(const SDL_Rect& area, int factor, SDL_Color& colour);

// Kept for drawOverlays: the picture of a text, copied as it is (blend mode none), and then
// the glyph copies that stand for it (drawOverlayCopy) if anything drawn after it into the
// picture lies under it, or the factor has changed since.
void drawOverlayTextPicture(SDL_Texture* picture, const SDL_Rect& target);
void endOverlayTextPicture();

// ---- For the window group -----------------------------------------------------------------

// A present has swapped the buffers: what the back buffer holds now is the record's to restore.
void frameShown();

// A present that left the back buffer as it was: SDL's software renderer draws into the window's
// own surface, which a present only copies out. The next frame that begins with a clear is then
// held back and, when finished, drawn only where it differs from this one.
void frameShownKept();

// The window's surface may no longer hold the frame shown (a new size, an expose, a pause, a
// reset renderer): the next frame is drawn whole.
void forgetShownFrame();

// Before a present, with the renderer aimed as for the frame's drawing: draws what the record
// has held back.
void finishFrame();

// A texture's pixels changed, or a texture was made: commands the same as before may now draw
// other pixels.
void texturesChanged();

// Draws the record again into the back buffer, so that the next present shows the last picture.
void drawFrameAgain();

// Before reading the back buffer: draws the record again if a present has lost it.
void restoreLostFrame();

// Forgets the record and any texture it names (the renderer is going away).
void forgetFrame();

// Draws the record's overlays into the renderer's current target, the picture's top-left
// corner at (left, top) of it.
void drawOverlays(int left, int top);
