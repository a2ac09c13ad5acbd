// The frame's record: every drawing since the back buffer last held a known picture, so that
// the picture can be drawn again after a present or on an expose (see context.h).
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/draw/atlas.h"
#include "platform/draw/context.h"
#include "platform/draw/record.h"

namespace {

// Turns each drawing into a Command that drawAndKeep both issues to the renderer and appends to
// one fixed array, so that replaying the array in order rebuilds the picture. frameShown only
// marks the back buffer as lost; the next drawing then replays the array first, or empties it if
// that drawing covers the whole picture. Overlay commands sit in the same array, but issue skips
// them until drawOverlays hands it copies with the flag cleared. When the array is full, the
// picture so far is read back into a texture that takes the place of all the commands.
enum class Kind : std::uint8_t { clear, fill, outline, copy, copyFlipped, copyTurned, quad };

struct Command {
    Kind kind = Kind::clear;
    SDL_RendererFlip flip = SDL_FLIP_NONE;
    SDL_BlendMode blend = SDL_BLENDMODE_NONE;
    SDL_Color colour{};  // the draw colour, or the texture's colour modulation
    SDL_Texture* texture = nullptr;
    SDL_Rect source{};
    union {
        SDL_Rect rect;
        SDL_FRect frect;
        SDL_FPoint corners[4];
    } at{};
    double degrees = 0.0;
    bool overlay = false;  // drawn over the enlarged picture, never into it
    int madeFor = 1;       // an overlay's textScale when it was drawn
    // Overlays only: a text's picture, and the glyph copies that stand for it where the picture
    // would not be the same (drawOverlays decides).
    enum class Role : std::uint8_t { plain, textPicture, standIn } role = Role::plain;
};

// A frame of the game takes about two hundred commands. A frame that takes more than the record
// holds is read back once and stands in the record as one picture.
constexpr int recordCapacity = 4096;

struct SurfaceFree {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using OwnedSurface = std::unique_ptr<SDL_Surface, SurfaceFree>;

// Where a flipped copy is made ready on the software renderer (drawFlippedByCopy): kept, and
// made larger only when a copy needs more room, so that a pass allocates nothing.
struct FlipRoom {
    int width = 0;
    int height = 0;
    OwnedSurface scaled;
    OwnedSurface flipped;
    OwnedTexture texture;
};

// Where the present leaves the back buffer as it was (frameShownKept), the frame that follows
// is compared with the one shown: a pixel that only unchanged commands cover already holds its
// colour, so only the areas of the commands that changed are drawn again (drawChangedOnly).
// Where it is not certain that the buffer holds the frame shown, the next one is drawn whole.
constexpr int mostChangedAreas = 48;

struct KeptFrame {
    Command commands[recordCapacity];
    int count = 0;
    bool held = false;  // the back buffer holds exactly these commands' picture
    unsigned texturesAt = 0;
    SDL_Rect viewport{};
    float scaleX = 0.0f;
    float scaleY = 0.0f;
    int outputWidth = 0;
    int outputHeight = 0;
    bool drawAgain[recordCapacity]{};  // drawChangedOnly's, kept here so that a pass allocates nothing
    SDL_Rect changed[mostChangedAreas]{};
};

// Where turned copies are made on the software renderer (drawTurnedByCopy): each picture's
// scaled copy, kept while the same picture is drawn at the same size (the car and the wheel keep
// theirs), and the room the turned copy is made in.
struct ScaledCopy {
    SDL_Texture* page = nullptr;
    SDL_Rect source{};
    int width = 0;
    int height = 0;
    unsigned texturesAt = 0;
    unsigned lastUsed = 0;
    OwnedSurface pixels;
};

constexpr int scaledCopiesKept = 4;

struct TurnRoom {
    ScaledCopy scaled[scaledCopiesKept];
    unsigned uses = 0;
    int width = 0;
    int height = 0;
    OwnedTexture texture;
};

struct FrameRecord {
    FlipRoom flipRoom;
    TurnRoom turnRoom;
    Command commands[recordCapacity];
    int count = 0;
    KeptFrame shown;
    // The frame began with a clear over a kept frame: its drawings are kept, not yet drawn, until
    // the frame is finished (drawHeldBack).
    bool heldBack = false;
    unsigned texturesAt = 0;  // counts changes to any texture's pixels (texturesChanged)
    bool keepingStandIns = false;  // the overlay copies now drawn stand in for a text's picture
    bool lost = false;  // presented: the back buffer holds nothing known until the record is drawn
    OwnedTexture snapshot;
    int snapshotWidth = 0;
    int snapshotHeight = 0;
    std::vector<std::uint32_t> snapshotPixels;
};

FrameRecord& record() {
    // constinit demands constant initialisation, so the large array is not built element by
    // element on the first call.
    constinit static FrameRecord instance;
    return instance;
}

// ---- Upright copies as rectangles, kept inside the target ------------------------------------
// A renderer that draws copies as triangles sends a whole frame as one draw. Where it cuts
// primitives at the target's edge (a rasteriser with a depth buffer, WebGL's), one corner past
// the edge sends every triangle of that draw through its clipping, a slower path than the pixels
// it saves; and a rasteriser takes two triangles for the rectangle they make only when they turn
// the same way, which SDL's own two for a copy do not. So an upright copy is drawn here as the
// polygon of its corners cut to the edge, its texture coordinates with it, in a fan.

struct Corner {
    float x;
    float y;
    float u;
    float v;
};

// The corners of a copy as SDL makes them for such a renderer (SDL_RenderCopyF and
// SDL_RenderCopyExF), in the same arithmetic, so that a copy inside the target is drawn by SDL
// exactly as before; false for a copy SDL draws some other way.
bool copyCorners(const Command& command, Corner (&corners)[4]) {
    int textureWidth = 1, textureHeight = 1;
    if (SDL_QueryTexture(command.texture, nullptr, nullptr, &textureWidth, &textureHeight) != 0) return false;
    SDL_Rect source{0, 0, textureWidth, textureHeight};
    if (command.source.w > 0 || command.kind != Kind::copy) {
        if (SDL_IntersectRect(&command.source, &source, &source) != SDL_TRUE) return false;
    }
    const float minu = static_cast<float>(source.x) / static_cast<float>(textureWidth);
    const float minv = static_cast<float>(source.y) / static_cast<float>(textureHeight);
    const float maxu = static_cast<float>(source.x + source.w) / static_cast<float>(textureWidth);
    const float maxv = static_cast<float>(source.y + source.h) / static_cast<float>(textureHeight);
    SDL_FRect target{};
    double degrees = 0.0;
    SDL_RendererFlip flip = SDL_FLIP_NONE;
    if (command.kind == Kind::copyTurned) {
        target = command.at.frect;
        degrees = command.degrees;
        flip = command.flip;
    } else {
        const SDL_Rect& r = command.at.rect;
        target = SDL_FRect{static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.w), static_cast<float>(r.h)};
        if (command.kind == Kind::copyFlipped) flip = command.flip;
    }
    const bool plain = flip == SDL_FLIP_NONE && static_cast<int>(degrees / 360) == degrees / 360;
    if (plain) {
        const float minx = target.x, miny = target.y, maxx = target.x + target.w, maxy = target.y + target.h;
        corners[0] = Corner{minx, miny, minu, minv};
        corners[1] = Corner{maxx, miny, maxu, minv};
        corners[2] = Corner{maxx, maxy, maxu, maxv};
        corners[3] = Corner{minx, maxy, minu, maxv};
        return true;
    }
    const auto radians = static_cast<float>((M_PI * degrees) / 180.0);
    const float s = SDL_sinf(radians);
    const float c = SDL_cosf(radians);
    const float centerx = target.w / 2.0f + target.x;
    const float centery = target.h / 2.0f + target.y;
    const bool horizontal = (flip & SDL_FLIP_HORIZONTAL) != 0;
    const bool vertical = (flip & SDL_FLIP_VERTICAL) != 0;
    const float minx = horizontal ? target.x + target.w : target.x;
    const float maxx = horizontal ? target.x : target.x + target.w;
    const float miny = vertical ? target.y + target.h : target.y;
    const float maxy = vertical ? target.y : target.y + target.h;
    const float s_minx = s * (minx - centerx), s_miny = s * (miny - centery);
    const float s_maxx = s * (maxx - centerx), s_maxy = s * (maxy - centery);
    const float c_minx = c * (minx - centerx), c_miny = c * (miny - centery);
    const float c_maxx = c * (maxx - centerx), c_maxy = c * (maxy - centery);
    corners[0] = Corner{(c_minx - s_miny) + centerx, (s_minx + c_miny) + centery, minu, minv};
    corners[1] = Corner{(c_maxx - s_miny) + centerx, (s_maxx + c_miny) + centery, maxu, minv};
    corners[2] = Corner{(c_maxx - s_maxy) + centerx, (s_maxx + c_maxy) + centery, maxu, maxv};
    corners[3] = Corner{(c_minx - s_maxy) + centerx, (s_minx + c_maxy) + centery, minu, maxv};
    return true;
}

// The polygon cut to one side of a line: keep(p) >= 0 inside; at(a, b) where an edge crosses.
template <typename Side>
int cutPolygon(const Corner* in, int count, Corner* out, Side&& side) {
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        const Corner& a = in[i];
        const Corner& b = in[(i + 1) % count];
        const float da = side(a), db = side(b);
        if (da >= 0.0f) out[kept++] = a;
        if ((da >= 0.0f) != (db >= 0.0f)) {
            const float t = da / (da - db);
            out[kept++] = Corner{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.u + t * (b.u - a.u), a.v + t * (b.v - a.v)};
        }
    }
    return kept;
}

// The renderer's target, in the units drawings are given in.
SDL_FRect targetArea(SDL_Renderer* renderer) {
    SDL_Rect viewport{};
    SDL_RenderGetViewport(renderer, &viewport);
    return SDL_FRect{0.0f, 0.0f, static_cast<float>(viewport.w), static_cast<float>(viewport.h)};
}

// A copy not turned (or turned by a quarter, or flipped): its corners make an upright
// rectangle. Only such a copy is cut: cut, its pixels are the ones the rasteriser's own
// clipping gives, where a turned copy's could differ by a rounding at a texel's border.
bool upright(const Corner (&corners)[4]) {
    const bool along = corners[0].y == corners[1].y && corners[1].x == corners[2].x && corners[2].y == corners[3].y &&
                       corners[3].x == corners[0].x;
    const bool across = corners[0].x == corners[1].x && corners[1].y == corners[2].y && corners[2].x == corners[3].x &&
                        corners[3].y == corners[0].y;
    return along || across;
}

// Draws the convex polygon cut to the area, its texture coordinates with it.
void drawCut(SDL_Renderer* renderer, const Command& command, SDL_Color colour, const Corner* polygon, int corners,
             const SDL_FRect& area) {
    Corner first[8], second[8];
    int count = cutPolygon(polygon, corners, first, [](const Corner& p) { return p.x; });
    count = cutPolygon(first, count, second, [&](const Corner& p) { return area.w - p.x; });
    count = cutPolygon(second, count, first, [](const Corner& p) { return p.y; });
    count = cutPolygon(first, count, second, [&](const Corner& p) { return area.h - p.y; });
    if (count < 3) return;  // nothing of it shows
    SDL_Vertex vertices[8];
    for (int i = 0; i < count; ++i) vertices[i] = SDL_Vertex{{second[i].x, second[i].y}, colour, {second[i].u, second[i].v}};
    int triangles[18];
    for (int i = 1; i + 1 < count; ++i) {
        triangles[3 * (i - 1)] = 0;
        triangles[3 * (i - 1) + 1] = i;
        triangles[3 * (i - 1) + 2] = i + 1;
    }
    SDL_RenderGeometry(renderer, command.texture, vertices, count, triangles, 3 * (count - 2));
}

// ---- Flipped copies on the software renderer ----------------------------------------------
// SDL's software renderer draws a copy that is flipped, or turned by whole turns, as a turned
// one: it makes a scaled copy, turns that into a third surface, and blends it, allocating three
// surfaces each time. For a copy not turned at all this does the same steps, in the same order
// and with the same functions, in room kept from pass to pass: the same pixels, and nothing
// allocated. A copy it cannot draw so is left to SDL.

bool makeFlipRoom(SDL_Renderer* renderer, FlipRoom& room, int width, int height) {
    if (room.texture != nullptr && width <= room.width && height <= room.height) return true;
    room = FlipRoom{};
    const int w = std::max(width, 256), h = std::max(height, 256);
    room.scaled.reset(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
    room.flipped.reset(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
    room.texture.reset(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h));
    if (room.scaled == nullptr || room.flipped == nullptr || room.texture == nullptr) {
        room = FlipRoom{};
        return false;
    }
    SDL_SetTextureScaleMode(room.texture.get(), SDL_ScaleModeNearest);
    room.width = w;
    room.height = h;
    return true;
}

bool drawFlippedByCopy(SDL_Renderer* renderer, const Command& command) {
    const DrawContext& context = drawContext();
    const double turns = command.degrees / 90;
    // Not flipped, SDL itself draws it as a plain copy.
    if (!context.copiesPixels || command.kind != Kind::copyTurned || command.blend != SDL_BLENDMODE_BLEND ||
        command.flip == SDL_FLIP_NONE || static_cast<int>(turns) != turns || static_cast<int>(turns) % 4 != 0) {
        return false;
    }
    SDL_Surface* page = atlasPixels(command.texture);
    // The target as SDL's turned copy takes it: each corner and side cut to a whole pixel.
    const SDL_FRect& f = command.at.frect;
    const SDL_Rect target{static_cast<int>(f.x), static_cast<int>(f.y), static_cast<int>(f.w), static_cast<int>(f.h)};
    if (page == nullptr || target.w <= 0 || target.h <= 0) return false;
    // Enlarged by the renderer's scale, SDL places and cuts a turned copy otherwise than a
    // plain one where the viewport is moved or the copy reaches past the output's edge.
    float scaleX = 1.0f, scaleY = 1.0f;
    SDL_RenderGetScale(renderer, &scaleX, &scaleY);
    if (scaleX != 1.0f || scaleY != 1.0f) {
        SDL_Rect viewport{};
        int outputWidth = 0, outputHeight = 0;
        SDL_RenderGetViewport(renderer, &viewport);
        SDL_GetRendererOutputSize(renderer, &outputWidth, &outputHeight);
        const int left = static_cast<int>(static_cast<float>(target.x) * scaleX);
        const int top = static_cast<int>(static_cast<float>(target.y) * scaleY);
        const int right = left + static_cast<int>(static_cast<float>(target.w) * scaleX);
        const int bottom = top + static_cast<int>(static_cast<float>(target.h) * scaleY);
        if (viewport.x != 0 || viewport.y != 0 || left < 0 || top < 0 || right > outputWidth || bottom > outputHeight) {
            return false;
        }
    }
    FlipRoom& room = record().flipRoom;
    if (!makeFlipRoom(renderer, room, target.w, target.h)) return false;
    // Scaled as SDL scales it (no blending: the page's pixels as they are), then flipped.
    SDL_Rect source = command.source;
    SDL_Rect scaledArea{0, 0, target.w, target.h};
    if (SDL_BlitScaled(page, &source, room.scaled.get(), &scaledArea) != 0) return false;
    const bool horizontal = (command.flip & SDL_FLIP_HORIZONTAL) != 0;
    const bool vertical = (command.flip & SDL_FLIP_VERTICAL) != 0;
    for (int y = 0; y < target.h; ++y) {
        const auto* from = reinterpret_cast<const std::uint32_t*>(static_cast<const unsigned char*>(room.scaled->pixels) +
                                                                 (vertical ? target.h - 1 - y : y) * room.scaled->pitch);
        auto* to = reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(room.flipped->pixels) + y * room.flipped->pitch);
        for (int x = 0; x < target.w; ++x) to[x] = from[horizontal ? target.w - 1 - x : x];
    }
    // Blended as SDL blends its turned surface: the copy's blend mode and colour.
    const SDL_Rect shown{0, 0, target.w, target.h};
    if (SDL_UpdateTexture(room.texture.get(), &shown, room.flipped->pixels, room.flipped->pitch) != 0) return false;
    SDL_SetTextureBlendMode(room.texture.get(), command.blend);
    SDL_SetTextureColorMod(room.texture.get(), command.colour.r, command.colour.g, command.colour.b);
    Uint8 alpha = 0xFF;
    SDL_GetTextureAlphaMod(command.texture, &alpha);
    SDL_SetTextureAlphaMod(room.texture.get(), alpha);
    SDL_RenderCopy(renderer, room.texture.get(), &shown, &target);
    return true;
}

// ---- Turned copies on the software renderer ------------------------------------------------
// SDL's software renderer turns a copy in three steps, each into a new surface: it scales the
// picture's part to the target's size, turns that (to the nearest pixel, as the atlas's pages
// are sampled), and blends the turned surface onto the target. Here the scaled copy is kept
// from pass to pass while the picture's size stays, the turn is SDL's own arithmetic
// (SDLgfx_rotozoomSurfaceSizeTrig and transformSurfaceRGBA) written into room kept from pass
// to pass, and SDL blends it as before: the same pixels, and nothing allocated. A copy turned by
// a whole quarter, or drawn otherwise than blended at the renderer's own scale, is left to SDL.

SDL_Surface* scaledCopy(TurnRoom& room, SDL_Texture* page, SDL_Surface* pixels, const SDL_Rect& source, int width,
                        int height, unsigned texturesAt) {
    ScaledCopy* oldest = &room.scaled[0];
    ++room.uses;
    for (ScaledCopy& copy : room.scaled) {
        if (copy.pixels != nullptr && copy.page == page && copy.width == width && copy.height == height &&
            copy.texturesAt == texturesAt && SDL_RectEquals(&copy.source, &source) == SDL_TRUE) {
            copy.lastUsed = room.uses;
            return copy.pixels.get();
        }
        if (copy.lastUsed < oldest->lastUsed) oldest = &copy;
    }
    *oldest = ScaledCopy{};
    oldest->pixels.reset(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
    if (oldest->pixels == nullptr) return nullptr;
    SDL_Rect from = source;
    SDL_Rect to{0, 0, width, height};
    if (SDL_BlitScaled(pixels, &from, oldest->pixels.get(), &to) != 0) {
        oldest->pixels.reset();
        return nullptr;
    }
    oldest->page = page;
    oldest->source = source;
    oldest->width = width;
    oldest->height = height;
    oldest->texturesAt = texturesAt;
    oldest->lastUsed = room.uses;
    return oldest->pixels.get();
}

bool makeTurnRoom(SDL_Renderer* renderer, TurnRoom& room, int width, int height) {
    if (room.texture != nullptr && width <= room.width && height <= room.height) return true;
    room.texture.reset();
    const int w = std::max(width, 256), h = std::max(height, 256);
    room.texture.reset(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h));
    if (room.texture == nullptr) return false;
    SDL_SetTextureScaleMode(room.texture.get(), SDL_ScaleModeNearest);
    room.width = w;
    room.height = h;
    return true;
}

// Narrows [first, last) to the steps x at which start + x * step lies in [0, end).
void stepsWithin(std::int64_t start, std::int64_t step, std::int64_t end, int& first, int& last) {
    const auto floorDivide = [](std::int64_t a, std::int64_t b) {  // b > 0
        return a >= 0 ? a / b : -((-a + b - 1) / b);
    };
    const auto ceilDivide = [&](std::int64_t a, std::int64_t b) { return -floorDivide(-a, b); };
    std::int64_t from = first, to = last;
    if (step == 0) {
        if (start < 0 || start >= end) to = from;
    } else if (step > 0) {
        from = std::max(from, ceilDivide(-start, step));
        to = std::min(to, floorDivide(end - 1 - start, step) + 1);
    } else {
        from = std::max(from, ceilDivide(start - (end - 1), -step));
        to = std::min(to, floorDivide(start, -step) + 1);
    }
    if (to <= from) {
        last = first;  // none
        return;
    }
    first = static_cast<int>(from);
    last = static_cast<int>(to);
}

struct TurnedCopy {
    SDL_Rect turned;  // about the target's corner
    int sine;         // SDL's fixed point, its sign turned as SDL turns it
    int cosine;
    SDL_FPoint centre;
    bool mirrored;
    bool upsideDown;
};

// One row's pixels from first to last: each is the scaled copy's pixel under it, put at row[x].
// The flips are the template's, so that a pixel costs no test for them.
template <bool mirrored, bool upsideDown, typename Put>
void turnedSpan(const unsigned char* from, int pitch, int width, int height, int sx, int sy, int cosine, int sine,
                int first, int last, std::uint32_t* row, Put&& put) {
    for (int x = first; x < last; ++x) {
        const int column = mirrored ? width - 1 - (sx >> 16) : sx >> 16;
        const int line = upsideDown ? height - 1 - (sy >> 16) : sy >> 16;
        put(row + x, reinterpret_cast<const std::uint32_t*>(from + line * pitch)[column]);
        sx += cosine;
        sy += sine;
    }
}

// Calls put(at, value) for each pixel of the turned copy that falls inside the scaled copy, with
// the scaled copy's pixel there (transformSurfaceRGBA, not smoothed, in its fixed point), at
// is rowOf(y) + x.
template <typename Row, typename Put>
void forEachTurnedPixel(const SDL_Surface* scaled, const TurnedCopy& turn, int firstRow, int lastRow, int left,
                        int right, Row&& rowOf, Put&& put) {
    constexpr int half = 1 << 15;
    // Locals, not the structures' fields: the pixels written may alias an int for the compiler.
    const int sine = turn.sine, cosine = turn.cosine, width = scaled->w, height = scaled->h, pitch = scaled->pitch;
    const int centreX = static_cast<int>(turn.centre.x * 65536.0);
    const int centreY = static_cast<int>(turn.centre.y * 65536.0);
    const std::int64_t across = std::int64_t{width} << 16, down = std::int64_t{height} << 16;
    const auto* from = static_cast<const unsigned char*>(scaled->pixels);
    for (int y = firstRow; y < lastRow; ++y) {
        const double x0 = turn.turned.x + 0 + 0.5 - turn.centre.x;
        const double y0 = turn.turned.y + y + 0.5 - turn.centre.y;
        int sx = static_cast<int>((cosine * x0 - sine * y0) + centreX - half);
        int sy = static_cast<int>((sine * x0 + cosine * y0) + centreY - half);
        int first = left, last = right;
        stepsWithin(sx, cosine, across, first, last);
        stepsWithin(sy, sine, down, first, last);
        if (first >= last) continue;
        sx += first * cosine;
        sy += first * sine;
        std::uint32_t* row = rowOf(y);
        if (turn.mirrored && turn.upsideDown) {
            turnedSpan<true, true>(from, pitch, width, height, sx, sy, cosine, sine, first, last, row, put);
        } else if (turn.mirrored) {
            turnedSpan<true, false>(from, pitch, width, height, sx, sy, cosine, sine, first, last, row, put);
        } else if (turn.upsideDown) {
            turnedSpan<false, true>(from, pitch, width, height, sx, sy, cosine, sine, first, last, row, put);
        } else {
            turnedSpan<false, false>(from, pitch, width, height, sx, sy, cosine, sine, first, last, row, put);
        }
    }
}

// The window's own surface, where SDL's software renderer draws into it at its own scale with
// nothing cut (no render target, no clip rectangle), with the renderer's viewport on it and the
// clip SDL gives each blit there (the viewport cut to the surface); false elsewhere. Everything
// the renderer still holds is drawn first.
struct WindowPixels {
    SDL_Surface* surface = nullptr;
    SDL_Rect viewport{};
    SDL_Rect clip{};
};

bool windowPixels(SDL_Renderer* renderer, WindowPixels& window) {
    SDL_Window* sdlWindow = SDL_RenderGetWindow(renderer);
    float scaleX = 0.0f, scaleY = 0.0f;
    SDL_RenderGetScale(renderer, &scaleX, &scaleY);
    if (sdlWindow == nullptr || !drawContext().copiesPixels || SDL_GetRenderTarget(renderer) != nullptr ||
        SDL_RenderIsClipEnabled(renderer) == SDL_TRUE || scaleX != 1.0f || scaleY != 1.0f) {
        return false;
    }
    SDL_Surface* surface = SDL_GetWindowSurface(sdlWindow);
    if (surface == nullptr || surface->format->format != SDL_PIXELFORMAT_RGB888 || SDL_MUSTLOCK(surface)) return false;
    SDL_RenderFlush(renderer);
    window.surface = surface;
    SDL_RenderGetViewport(renderer, &window.viewport);
    const SDL_Rect whole{0, 0, surface->w, surface->h};
    if (SDL_IntersectRect(&window.viewport, &whole, &window.clip) != SDL_TRUE) window.clip = SDL_Rect{};
    return true;
}

// A copy enlarged or shrunk and blended, straight into the window's surface as SDL's software
// renderer does it there (SDL_Blit_ARGB8888_RGB888_Blend_Scale: the nearest pixel in its fixed
// point, then each colour premultiplied and blended in integers), but with no step between a
// source pixel and its target one: the speed bar is drawn anew whenever the speed changes.
// Only for a copy from an atlas page that SDL would neither cut nor modulate; false elsewhere.
bool blendScaledIntoWindow(SDL_Renderer* renderer, const Command& command) {
    if (command.texture == nullptr || command.blend != SDL_BLENDMODE_BLEND || command.colour.r != 0xFF ||
        command.colour.g != 0xFF || command.colour.b != 0xFF || (command.kind != Kind::copy && command.kind != Kind::copyFlipped) ||
        (command.kind == Kind::copyFlipped && command.flip != SDL_FLIP_NONE) || command.source.w <= 0) {
        return false;
    }
    Uint8 alpha = 0xFF;
    SDL_GetTextureAlphaMod(command.texture, &alpha);
    const SDL_Surface* page = atlasPixels(command.texture);
    int pageWidth = 0, pageHeight = 0;
    if (alpha != 0xFF || page == nullptr || SDL_QueryTexture(command.texture, nullptr, nullptr, &pageWidth, &pageHeight) != 0) {
        return false;
    }
    SDL_Rect source{};
    const SDL_Rect wholePage{0, 0, pageWidth, pageHeight};
    if (SDL_IntersectRect(&command.source, &wholePage, &source) != SDL_TRUE) return false;
    SDL_Rect target = command.at.rect;
    if (target.w <= 0 || target.h <= 0 || (target.w == source.w && target.h == source.h)) return false;
    WindowPixels window{};
    if (!windowPixels(renderer, window)) return false;
    // SDL leaves out a copy that misses the viewport, and cuts one that reaches past the clip
    // in its own arithmetic: such a copy is left to it.
    const SDL_Rect inViewport{0, 0, window.viewport.w, window.viewport.h};
    if (SDL_HasIntersection(&target, &inViewport) != SDL_TRUE) return true;
    target.x += window.viewport.x;
    target.y += window.viewport.y;
    SDL_Rect inside{};
    if (SDL_IntersectRect(&target, &window.clip, &inside) != SDL_TRUE || SDL_RectEquals(&inside, &target) != SDL_TRUE) {
        return false;
    }
    const int stepY = (source.h << 16) / target.h;
    const int stepX = (source.w << 16) / target.w;
    const auto* from = static_cast<const unsigned char*>(page->pixels) + source.y * page->pitch + source.x * 4;
    const int fromPitch = page->pitch;
    auto* to = static_cast<unsigned char*>(window.surface->pixels) + target.y * window.surface->pitch + target.x * 4;
    const int toPitch = window.surface->pitch;
    Uint32 y = static_cast<Uint32>(stepY / 2);
    for (int row = 0; row < target.h; ++row, y += static_cast<Uint32>(stepY)) {
        const auto* sourceRow = reinterpret_cast<const std::uint32_t*>(from + static_cast<int>(y >> 16) * fromPitch);
        auto* targetRow = reinterpret_cast<std::uint32_t*>(to + row * toPitch);
        Uint32 x = static_cast<Uint32>(stepX / 2);
        for (int column = 0; column < target.w; ++column, x += static_cast<Uint32>(stepX)) {
            const std::uint32_t s = sourceRow[x >> 16];
            const std::uint32_t a = s >> 24;
            const std::uint32_t d = targetRow[column];
            if (a == 0xFF) {
                targetRow[column] = s & 0x00FFFFFFu;
            } else if (a == 0) {
                targetRow[column] = d & 0x00FFFFFFu;
            } else {
                std::uint32_t blended = 0;
                for (int shift = 0; shift < 24; shift += 8) {
                    const std::uint32_t premultiplied = ((s >> shift) & 0xFFu) * a / 255;
                    blended |= (premultiplied + (255 - a) * ((d >> shift) & 0xFFu) / 255) << shift;
                }
                targetRow[column] = blended;
            }
        }
    }
    return true;
}

// On x86-64 SDL blends a 32-bit picture onto a 32-bit target of the same colour layout with its
// MMX code (BlitRGBtoRGBPixelAlphaMMX): a transparent pixel leaves the target, an opaque one
// replaces it, and each byte of any other is (s * a >> 8) + (d * (255 - a) >> 8), the alpha byte's
// source taken at 255. Where the turned copy is blended straight into the window's surface, it
// is blended so here, pixel by pixel as it is turned, and its transparent pixels cost nothing.
// Elsewhere, or with a colour or alpha modulation, or with the renderer drawing into a texture
// or cut to a rectangle, SDL blends it (false).
bool blendTurnedIntoWindow(SDL_Renderer* renderer, const Command& command, const SDL_Surface* scaled,
                           const TurnedCopy& turn, SDL_Point at) {
#if defined(__x86_64__) && defined(__MMX__)
    Uint8 alpha = 0xFF;
    SDL_GetTextureAlphaMod(command.texture, &alpha);
    if (alpha != 0xFF || command.colour.r != 0xFF || command.colour.g != 0xFF || command.colour.b != 0xFF) return false;
    WindowPixels window{};
    if (!windowPixels(renderer, window)) return false;
    SDL_Surface* surface = window.surface;
    const SDL_Rect& clip = window.clip;
    if (SDL_RectEmpty(&clip) == SDL_TRUE) return true;
    at.x += window.viewport.x;
    at.y += window.viewport.y;
    const int firstRow = std::max(0, clip.y - at.y);
    const int lastRow = std::min(turn.turned.h, clip.y + clip.h - at.y);
    const int left = std::max(0, clip.x - at.x);
    const int right = std::min(turn.turned.w, clip.x + clip.w - at.x);
    if (firstRow >= lastRow || left >= right) return true;
    auto* const pixels = static_cast<unsigned char*>(surface->pixels);
    const int pitch = surface->pitch, atX = at.x, atY = at.y;
    const auto rowOf = [pixels, pitch, atX, atY](int y) {
        return reinterpret_cast<std::uint32_t*>(pixels + (atY + y) * pitch) + atX;
    };
    forEachTurnedPixel(scaled, turn, firstRow, lastRow, left, right, rowOf, [](std::uint32_t* target, std::uint32_t source) {
        const std::uint32_t a = source >> 24;
        if (a == 0) return;
        if (a == 0xFF) {
            *target = source;
            return;
        }
        const std::uint32_t d = *target;
        std::uint32_t blended = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const std::uint32_t weight = shift == 24 ? 0xFFu : a;
            const std::uint32_t byte = (((source >> shift) & 0xFFu) * weight >> 8) + (((d >> shift) & 0xFFu) * (0xFFu - a) >> 8);
            blended |= std::min(byte, 0xFFu) << shift;
        }
        *target = blended;
    });
    return true;
#else
    (void)renderer;
    (void)command;
    (void)scaled;
    (void)turn;
    (void)at;
    return false;
#endif
}

// How a turned copy is made on the software renderer, from the command alone: the part of the
// picture, the whole-pixel target SDL scales it to, and the turn in SDL's fixed point. Its pixels
// depend on nothing else, so two copies whose turns are equal draw the same pixels however their
// angles differ in the last bits. False for a copy drawn some other way.
struct TurnPlan {
    SDL_Rect source;
    SDL_Rect target;
    TurnedCopy turn;
};

bool planTurn(const Command& command, TurnPlan& plan) {
    const double degrees = command.degrees;
    if (!drawContext().copiesPixels || command.kind != Kind::copyTurned || command.blend != SDL_BLENDMODE_BLEND ||
        static_cast<int>(degrees / 90) == degrees / 90) {
        return false;
    }
    int pageWidth = 0, pageHeight = 0;
    if (SDL_QueryTexture(command.texture, nullptr, nullptr, &pageWidth, &pageHeight) != 0) return false;
    SDL_Rect source{};
    const SDL_Rect whole{0, 0, pageWidth, pageHeight};
    if (SDL_IntersectRect(&command.source, &whole, &source) != SDL_TRUE) return false;
    // The target as SDL's turned copy takes it: each corner and side cut to a whole pixel, and
    // turned about the centre of the target as given.
    const SDL_FRect& f = command.at.frect;
    const SDL_Rect target{static_cast<int>(f.x), static_cast<int>(f.y), static_cast<int>(f.w), static_cast<int>(f.h)};
    const SDL_FPoint centre{f.w / 2.0f, f.h / 2.0f};
    if (target.w <= 0 || target.h <= 0) return false;
    // The turned copy's place about the target (SDLgfx_rotozoomSurfaceSizeTrig).
    const double radians = degrees * (M_PI / 180.0);
    const double sine = std::sin(radians);
    const double cosine = std::cos(radians);
    double cornerX[4], cornerY[4];
    const double pointX[4] = {0.5, target.w - 0.5, 0.5, target.w - 0.5};
    const double pointY[4] = {0.5, 0.5, target.h - 0.5, target.h - 0.5};
    for (int i = 0; i < 4; ++i) {
        const double x = pointX[i] - centre.x;
        const double y = pointY[i] - centre.y;
        cornerX[i] = cosine * x - sine * y + centre.x;
        cornerY[i] = sine * x + cosine * y + centre.y;
    }
    const int minX = static_cast<int>(std::floor(std::min(std::min(cornerX[0], cornerX[1]), std::min(cornerX[2], cornerX[3]))));
    const int maxX = static_cast<int>(std::ceil(std::max(std::max(cornerX[0], cornerX[1]), std::max(cornerX[2], cornerX[3]))));
    const int minY = static_cast<int>(std::floor(std::min(std::min(cornerY[0], cornerY[1]), std::min(cornerY[2], cornerY[3]))));
    const int maxY = static_cast<int>(std::ceil(std::max(std::max(cornerY[0], cornerY[1]), std::max(cornerY[2], cornerY[3]))));
    const SDL_Rect turned{minX, minY, maxX - minX, maxY - minY};
    if (turned.w <= 0 || turned.h <= 0) return false;
    plan = TurnPlan{source,
                    target,
                    TurnedCopy{turned,
                               static_cast<int>(-sine * 65536.0),
                               static_cast<int>(cosine * 65536.0),
                               centre,
                               (command.flip & SDL_FLIP_HORIZONTAL) != 0,
                               (command.flip & SDL_FLIP_VERTICAL) != 0}};
    return true;
}

bool sameTurn(const TurnPlan& a, const TurnPlan& b) {
    const TurnedCopy& p = a.turn;
    const TurnedCopy& q = b.turn;
    return SDL_RectEquals(&a.source, &b.source) == SDL_TRUE && SDL_RectEquals(&a.target, &b.target) == SDL_TRUE &&
           SDL_RectEquals(&p.turned, &q.turned) == SDL_TRUE && p.sine == q.sine && p.cosine == q.cosine &&
           p.centre.x == q.centre.x && p.centre.y == q.centre.y && p.mirrored == q.mirrored && p.upsideDown == q.upsideDown;
}

bool drawTurnedByCopy(SDL_Renderer* renderer, const Command& command) {
    TurnPlan plan{};
    if (!planTurn(command, plan)) return false;
    float scaleX = 1.0f, scaleY = 1.0f;
    SDL_RenderGetScale(renderer, &scaleX, &scaleY);
    SDL_Surface* page = atlasPixels(command.texture);
    if (scaleX != 1.0f || scaleY != 1.0f || page == nullptr) return false;
    const SDL_Rect& source = plan.source;
    const SDL_Rect& target = plan.target;
    const TurnedCopy& turn = plan.turn;
    const SDL_Rect& turned = turn.turned;
    TurnRoom& room = record().turnRoom;
    SDL_Surface* scaled = scaledCopy(room, command.texture, page, source, target.w, target.h, record().texturesAt);
    if (scaled == nullptr) return false;
    if (blendTurnedIntoWindow(renderer, command, scaled, turn, SDL_Point{target.x + turned.x, target.y + turned.y})) {
        return true;
    }
    if (!makeTurnRoom(renderer, room, turned.w, turned.h)) return false;
    void* locked = nullptr;
    int pitch = 0;
    const SDL_Rect shown{0, 0, turned.w, turned.h};
    if (SDL_LockTexture(room.texture.get(), &shown, &locked, &pitch) != 0) return false;
    // Transparent where the turned copy falls outside the scaled one, as SDL's new surface is.
    for (int y = 0; y < turned.h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(locked) + y * pitch);
        std::fill(row, row + turned.w, 0u);
    }
    auto* const into = static_cast<unsigned char*>(locked);
    const auto rowOf = [into, pitch](int y) { return reinterpret_cast<std::uint32_t*>(into + y * pitch); };
    forEachTurnedPixel(scaled, turn, 0, turned.h, 0, turned.w, rowOf, [](std::uint32_t* at, std::uint32_t pixel) { *at = pixel; });
    SDL_UnlockTexture(room.texture.get());
    // Blended as SDL blends its turned surface: the copy's blend mode and colour.
    SDL_SetTextureBlendMode(room.texture.get(), command.blend);
    SDL_SetTextureColorMod(room.texture.get(), command.colour.r, command.colour.g, command.colour.b);
    Uint8 alpha = 0xFF;
    SDL_GetTextureAlphaMod(command.texture, &alpha);
    SDL_SetTextureAlphaMod(room.texture.get(), alpha);
    const SDL_Rect at{target.x + turned.x, target.y + turned.y, turned.w, turned.h};
    SDL_RenderCopy(renderer, room.texture.get(), &shown, &at);
    return true;
}

void issue(SDL_Renderer* renderer, const Command& command) {
    if (command.overlay) return;
    if (command.texture == nullptr) {
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer, command.colour.r, command.colour.g, command.colour.b, 0xFF);
    } else {
        SDL_SetTextureBlendMode(command.texture, command.blend);
        SDL_SetTextureColorMod(command.texture, command.colour.r, command.colour.g, command.colour.b);
    }
    // A quad is never upright: drawImageQuad copies an upright one.
    if (command.texture != nullptr && command.kind != Kind::quad && drawContext().copiesAsTriangles) {
        Corner corners[4];
        const SDL_FRect area = targetArea(renderer);
        if (copyCorners(command, corners) && upright(corners)) {
            // A copy's corners are a rectangle's: one polygon, cut to the target, drawn as a fan
            // whose triangles all turn the same way. SDL's own two triangles for a copy turn
            // opposite ways, and a rasteriser only takes a pair that turn alike for the rectangle
            // it is (Mesa's software one then skips its triangle setup and, where a tile holds
            // only such rectangles, shades it along rows). The same texels at every pixel.
            drawCut(renderer, command, SDL_Color{command.colour.r, command.colour.g, command.colour.b, 0xFF}, corners, 4, area);
            return;
        }
    }
    switch (command.kind) {
        case Kind::clear:
            SDL_RenderClear(renderer);
            break;
        case Kind::fill:
            SDL_RenderFillRect(renderer, &command.at.rect);
            break;
        case Kind::outline:
            SDL_RenderDrawRect(renderer, &command.at.rect);
            break;
        case Kind::copy:
            if (blendScaledIntoWindow(renderer, command)) break;
            SDL_RenderCopy(renderer, command.texture, command.source.w > 0 ? &command.source : nullptr,
                           &command.at.rect);
            break;
        case Kind::copyFlipped:
            if (blendScaledIntoWindow(renderer, command)) break;
            SDL_RenderCopyEx(renderer, command.texture, &command.source, &command.at.rect, 0.0, nullptr, command.flip);
            break;
        case Kind::copyTurned:
            if (drawFlippedByCopy(renderer, command) || drawTurnedByCopy(renderer, command)) break;
            SDL_RenderCopyExF(renderer, command.texture, &command.source, &command.at.frect, command.degrees, nullptr,
                              command.flip);
            break;
        case Kind::quad: {
            const SDL_Color white{0xFF, 0xFF, 0xFF, 0xFF};
            const SDL_FPoint* p = command.at.corners;
            int textureWidth = 1, textureHeight = 1;
            SDL_QueryTexture(command.texture, nullptr, nullptr, &textureWidth, &textureHeight);
            const SDL_Rect& s = command.source;
            const float left = static_cast<float>(s.x) / static_cast<float>(textureWidth);
            const float right = static_cast<float>(s.x + s.w) / static_cast<float>(textureWidth);
            const float top = static_cast<float>(s.y) / static_cast<float>(textureHeight);
            const float bottom = static_cast<float>(s.y + s.h) / static_cast<float>(textureHeight);
            const SDL_Vertex corners[4] = {{p[0], white, {left, top}},
                                           {p[1], white, {right, top}},
                                           {p[2], white, {right, bottom}},
                                           {p[3], white, {left, bottom}}};
            // Both triangles turn the same way, as an upright copy's do (above).
            const int triangles[6] = {0, 1, 2, 0, 2, 3};
            SDL_RenderGeometry(renderer, command.texture, corners, 4, triangles, 6);
            break;
        }
    }
}

void replay(SDL_Renderer* renderer) {
    FrameRecord& r = record();
    for (int i = 0; i < r.count; ++i) issue(renderer, r.commands[i]);
    r.lost = false;
    r.heldBack = false;
    r.shown.held = false;
}

void drawHeldBack(SDL_Renderer* renderer);

// The back buffer as it is now, in the output's pixels, becomes the record's only command.
void replaceRecordBySnapshot(SDL_Renderer* renderer) {
    FrameRecord& r = record();
    const DrawContext& context = drawContext();
    SDL_Rect viewport{};
    float scaleX = 1.0f, scaleY = 1.0f;
    SDL_RenderGetViewport(renderer, &viewport);
    SDL_RenderGetScale(renderer, &scaleX, &scaleY);
    const int width = static_cast<int>(static_cast<float>(viewport.w) * scaleX + 0.5f);
    const int height = static_cast<int>(static_cast<float>(viewport.h) * scaleY + 0.5f);
    if (r.snapshot == nullptr || r.snapshotWidth != width || r.snapshotHeight != height) {
        r.snapshot.reset();
        r.snapshot.reset(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, width, height));
        r.snapshotWidth = width;
        r.snapshotHeight = height;
        r.snapshotPixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    }
    const int pitch = width * 4;
    r.count = 0;
    ++r.texturesAt;
    if (r.snapshot == nullptr ||
        SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, r.snapshotPixels.data(), pitch) != 0 ||
        SDL_UpdateTexture(r.snapshot.get(), nullptr, r.snapshotPixels.data(), pitch) != 0) {
        return;  // nothing to keep the picture in: an expose shows what the buffer happens to hold
    }
    Command& command = r.commands[r.count++];
    command = Command{};
    command.kind = Kind::copy;
    command.texture = r.snapshot.get();
    command.colour = SDL_Color{0xFF, 0xFF, 0xFF, 0xFF};
    command.at.rect = SDL_Rect{0, 0, context.width, context.height};
}

// Before a drawing: restores a lost back buffer unless the drawing covers the whole picture.
void prepare(SDL_Renderer* renderer, bool coversPicture) {
    FrameRecord& r = record();
    if (!r.lost) return;
    if (coversPicture) {
        r.count = 0;
        r.lost = false;
        return;
    }
    replay(renderer);
}

// Must run before prepare, since a replay leaves textures with the modes of older commands.
Command textured(Kind kind, SDL_Texture* texture) {
    Command command;
    command.kind = kind;
    command.texture = texture;
    SDL_GetTextureBlendMode(texture, &command.blend);
    SDL_GetTextureColorMod(texture, &command.colour.r, &command.colour.g, &command.colour.b);
    return command;
}

void drawAndKeep(const Command& command, bool coversPicture) {
    SDL_Renderer* renderer = drawContext().renderer;
    if (renderer == nullptr) return;
    FrameRecord& r = record();
    prepare(renderer, coversPicture);
    if (coversPicture) {
        r.count = 0;
        // Over a kept frame, a frame that covers it is compared with it when it is finished.
        r.heldBack = r.shown.held;
    } else if (!r.heldBack) {
        r.shown.held = false;  // drawn over the kept frame: the buffer holds more than it
    }
    if (r.count == recordCapacity) {
        drawHeldBack(renderer);
        replaceRecordBySnapshot(renderer);
    }
    if (!r.heldBack) issue(renderer, command);
    r.commands[r.count++] = command;
}

bool overlaps(const SDL_Rect& a, const SDL_Rect& b) { return SDL_HasIntersection(&a, &b) == SDL_TRUE; }

// A rectangle that holds every pixel the command can touch, in the picture's pixels: what the
// renderers round or truncate moves an edge by a pixel at most.
SDL_Rect reach(const Command& command, const DrawContext& context) {
    constexpr int margin = 2;
    const auto around = [&](float left, float top, float right, float bottom) {
        const int x = static_cast<int>(SDL_floorf(left)) - margin;
        const int y = static_cast<int>(SDL_floorf(top)) - margin;
        return SDL_Rect{x, y, static_cast<int>(SDL_ceilf(right)) + margin - x, static_cast<int>(SDL_ceilf(bottom)) + margin - y};
    };
    switch (command.kind) {
        case Kind::clear:
            return SDL_Rect{0, 0, context.width, context.height};
        case Kind::fill:
        case Kind::outline:
        case Kind::copy:
        case Kind::copyFlipped: {
            const SDL_Rect& r = command.at.rect;
            return SDL_Rect{r.x - margin, r.y - margin, r.w + 2 * margin, r.h + 2 * margin};
        }
        case Kind::copyTurned: {
            // Turned about its centre: within its turned corners' bounds, one pixel wider for
            // the whole pixels SDL cuts its target to before it turns it.
            const SDL_FRect& r = command.at.frect;
            const double radians = command.degrees * (M_PI / 180.0);
            const auto c = static_cast<float>(std::fabs(std::cos(radians)));
            const auto s = static_cast<float>(std::fabs(std::sin(radians)));
            const float cx = r.x + r.w / 2.0f, cy = r.y + r.h / 2.0f;
            const float halfWidth = (c * r.w + s * r.h) / 2.0f + 1.0f;
            const float halfHeight = (s * r.w + c * r.h) / 2.0f + 1.0f;
            return around(cx - halfWidth, cy - halfHeight, cx + halfWidth, cy + halfHeight);
        }
        case Kind::quad: {
            const SDL_FPoint* p = command.at.corners;
            float left = p[0].x, top = p[0].y, right = p[0].x, bottom = p[0].y;
            for (int i = 1; i < 4; ++i) {
                left = SDL_min(left, p[i].x);
                right = SDL_max(right, p[i].x);
                top = SDL_min(top, p[i].y);
                bottom = SDL_max(bottom, p[i].y);
            }
            return around(left, top, right, bottom);
        }
    }
    return SDL_Rect{0, 0, context.width, context.height};
}

// The area in screen pixels over a picture enlarged by factor, as the picture's pixels it lies on.
SDL_Rect inPicturePixels(const SDL_Rect& area, int factor) {
    const int left = area.x / factor;
    const int top = area.y / factor;
    return SDL_Rect{left, top, (area.x + area.w + factor - 1) / factor - left, (area.y + area.h + factor - 1) / factor - top};
}

// Whether a drawing into the picture after the command at index lies under the area.
bool drawnUnderLater(const FrameRecord& r, int index, const SDL_Rect& area, int factor) {
    const SDL_Rect under = inPicturePixels(area, factor);
    for (int i = index + 1; i < r.count; ++i) {
        if (!r.commands[i].overlay && overlaps(reach(r.commands[i], drawContext()), under)) return true;
    }
    return false;
}

bool sameDrawing(const Command& a, const Command& b) {
    if (a.kind != b.kind || a.flip != b.flip || a.blend != b.blend || a.texture != b.texture || a.overlay != b.overlay ||
        a.madeFor != b.madeFor || a.role != b.role || a.degrees != b.degrees || a.colour.r != b.colour.r ||
        a.colour.g != b.colour.g || a.colour.b != b.colour.b || a.colour.a != b.colour.a ||
        SDL_RectEquals(&a.source, &b.source) != SDL_TRUE) {
        return false;
    }
    switch (a.kind) {
        case Kind::clear:
            return true;
        case Kind::copyTurned:
            return a.at.frect.x == b.at.frect.x && a.at.frect.y == b.at.frect.y && a.at.frect.w == b.at.frect.w &&
                   a.at.frect.h == b.at.frect.h;
        case Kind::quad:
            for (int i = 0; i < 4; ++i) {
                if (a.at.corners[i].x != b.at.corners[i].x || a.at.corners[i].y != b.at.corners[i].y) return false;
            }
            return true;
        default:
            return SDL_RectEquals(&a.at.rect, &b.at.rect) == SDL_TRUE;
    }
}

// A turned copy made by drawTurnedByCopy, placed and turned otherwise than the kept one yet the
// same in every number its pixels come from (its angle moved in the last bits: the wheel and the
// car as the steering settles).
bool sameTurnedPixels(const Command& kept, const Command& now) {
    if (kept.kind != Kind::copyTurned || now.kind != Kind::copyTurned || atlasPixels(now.texture) == nullptr) return false;
    Command placedAsKept = now;
    placedAsKept.degrees = kept.degrees;
    placedAsKept.at = kept.at;
    TurnPlan a{}, b{};
    return sameDrawing(kept, placedAsKept) && planTurn(kept, a) && planTurn(now, b) && sameTurn(a, b);
}

// Whether the back buffer still holds the kept frame, for this frame to be drawn over it where it
// changed: the same textures' pixels, the same place and scale on the same output, commands
// that pair one for one, both beginning with the same clear, and nothing drawn over the
// picture at the screen's pixels (overlays are drawn whole at every present).
bool keptFrameUsable(SDL_Renderer* renderer, const FrameRecord& r) {
    const KeptFrame& shown = r.shown;
    if (!shown.held || shown.texturesAt != r.texturesAt || shown.count != r.count || r.count == 0 ||
        drawContext().textScale != 1 || r.commands[0].kind != Kind::clear || !sameDrawing(shown.commands[0], r.commands[0])) {
        return false;
    }
    SDL_Rect viewport{};
    float scaleX = 0.0f, scaleY = 0.0f;
    int outputWidth = 0, outputHeight = 0;
    SDL_RenderGetViewport(renderer, &viewport);
    SDL_RenderGetScale(renderer, &scaleX, &scaleY);
    if (SDL_GetRendererOutputSize(renderer, &outputWidth, &outputHeight) != 0 || outputWidth != shown.outputWidth ||
        outputHeight != shown.outputHeight || scaleX != shown.scaleX || scaleY != shown.scaleY || scaleX != 1.0f ||
        scaleY != 1.0f || SDL_RectEquals(&viewport, &shown.viewport) != SDL_TRUE) {
        return false;
    }
    for (int i = 0; i < r.count; ++i) {
        if (r.commands[i].overlay || shown.commands[i].overlay) return false;
    }
    return true;
}

// Adds the area, cut to the picture, to the areas drawn again: merged with any it meets or
// nearly meets (a text's glyphs make one area), so that they stay few. False when there are too
// many all the same.
bool addChanged(KeptFrame& shown, int& areas, const SDL_Rect& area, const SDL_Rect& picture) {
    constexpr int near = 4;
    SDL_Rect merged{};
    if (SDL_IntersectRect(&area, &picture, &merged) != SDL_TRUE) return true;
    for (int i = 0; i < areas;) {
        const SDL_Rect& other = shown.changed[i];
        const SDL_Rect around{other.x - near, other.y - near, other.w + 2 * near, other.h + 2 * near};
        if (!overlaps(merged, around)) {
            ++i;
            continue;
        }
        SDL_Rect both{};
        SDL_UnionRect(&merged, &other, &both);
        merged = both;
        shown.changed[i] = shown.changed[--areas];
        i = 0;  // the larger area may now meet one already passed
    }
    if (areas == mostChangedAreas) return false;
    shown.changed[areas++] = merged;
    return true;
}

// Draws, over the kept frame, only what differs from it. The areas of the commands that changed
// (where each was and where it is) are drawn again: the clear cut to them (an opaque fill of the
// same colour), then, whole and in order, every command that reaches into them; such a command
// widens them by its own area, until no command outside them reaches in. So each pixel in them
// gets every drawing that covers it, as a frame drawn whole gives it, and each pixel outside them
// is covered by the same commands as before. False when there are too many areas to keep.
bool drawChangedOnly(SDL_Renderer* renderer, FrameRecord& r) {
    KeptFrame& shown = r.shown;
    const DrawContext& context = drawContext();
    const SDL_Rect picture{0, 0, context.width, context.height};
    int areas = 0;
    for (int i = 1; i < r.count; ++i) {
        const bool changed = !sameDrawing(shown.commands[i], r.commands[i]) &&
                             !sameTurnedPixels(shown.commands[i], r.commands[i]);
        shown.drawAgain[i] = changed;
        if (changed && (!addChanged(shown, areas, reach(shown.commands[i], context), picture) ||
                        !addChanged(shown, areas, reach(r.commands[i], context), picture))) {
            return false;
        }
    }
    if (areas == 0) return true;  // the same picture: the buffer holds it already
    for (bool widened = true; widened;) {
        widened = false;
        for (int i = 1; i < r.count; ++i) {
            if (shown.drawAgain[i]) continue;
            const SDL_Rect area = reach(r.commands[i], context);
            for (int a = 0; a < areas; ++a) {
                if (!overlaps(area, shown.changed[a])) continue;
                shown.drawAgain[i] = true;
                if (!addChanged(shown, areas, area, picture)) return false;
                widened = true;
                break;
            }
        }
    }
    const SDL_Color& colour = r.commands[0].colour;
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer, colour.r, colour.g, colour.b, 0xFF);
    SDL_RenderFillRects(renderer, shown.changed, areas);
    for (int i = 1; i < r.count; ++i) {
        if (shown.drawAgain[i]) issue(renderer, r.commands[i]);
    }
    return true;
}

// Draws the drawings held back since the frame's clear: only where they changed when the back
// buffer still holds the frame shown, else all of them.
void drawHeldBack(SDL_Renderer* renderer) {
    FrameRecord& r = record();
    if (!r.heldBack) return;
    r.heldBack = false;
    if (!keptFrameUsable(renderer, r) || !drawChangedOnly(renderer, r)) {
        for (int i = 0; i < r.count; ++i) issue(renderer, r.commands[i]);
    }
    r.shown.held = false;
}

}  // namespace

bool onlyClearUnder(const SDL_Rect& area, int factor, SDL_Color& colour) {
    const FrameRecord& r = record();
    // A frame not yet begun shows the last one, drawn again at its first drawing.
    if (r.lost || r.count == 0 || r.commands[0].kind != Kind::clear || factor < 1) return false;
    const DrawContext& context = drawContext();
    const SDL_Rect under = inPicturePixels(area, factor);
    for (int i = 1; i < r.count; ++i) {
        const Command& command = r.commands[i];
        if (command.overlay) {
            if (command.madeFor != factor || overlaps(command.at.rect, area)) return false;
        } else if (overlaps(reach(command, context), under)) {
            return false;
        }
    }
    colour = r.commands[0].colour;
    return true;
}

void drawClear(SDL_Color colour) {
    Command command;
    command.kind = Kind::clear;
    command.colour = colour;
    drawAndKeep(command, true);
}

void drawRectangle(const SDL_Rect& area, SDL_Color colour, bool filled) {
    const DrawContext& context = drawContext();
    // An outline never counts, as it leaves the inside untouched. In a 640 x 480 picture a fill at
    // (0, 0) of 640 x 480 qualifies, one starting at x 1 does not.
    const bool wholePicture = filled && area.x <= 0 && area.y <= 0 && area.x + area.w >= context.width &&
                              area.y + area.h >= context.height;
    // An opaque fill of the whole picture is a clear, which the renderer does for next to nothing.
    if (wholePicture) {
        drawClear(colour);
        return;
    }
    Command command;
    command.kind = filled ? Kind::fill : Kind::outline;
    command.colour = colour;
    command.at.rect = area;
    drawAndKeep(command, wholePicture);
}

void drawCopy(SDL_Texture* texture, const SDL_Rect& source, const SDL_Rect& target) {
    Command command = textured(Kind::copy, texture);
    command.source = source;
    command.at.rect = target;
    // Copies never claim to cover the picture: transparent texels may let earlier drawings show
    // through, so those must stay in the record.
    drawAndKeep(command, false);
}

void drawCopyFlipped(SDL_Texture* texture, const SDL_Rect& source, const SDL_Rect& target, SDL_RendererFlip flip) {
    Command command = textured(Kind::copyFlipped, texture);
    command.source = source;
    command.at.rect = target;
    command.flip = flip;
    drawAndKeep(command, false);
}

void drawCopyTurned(SDL_Texture* texture, const SDL_Rect& source, const SDL_FRect& target, double degrees,
                    SDL_RendererFlip flip) {
    Command command = textured(Kind::copyTurned, texture);
    command.source = source;
    command.at.frect = target;
    command.degrees = degrees;
    command.flip = flip;
    drawAndKeep(command, false);
}

void drawQuad(SDL_Texture* texture, const SDL_Rect& source, const SDL_FPoint (&corners)[4]) {
    Command command = textured(Kind::quad, texture);
    command.source = source;
    for (int i = 0; i < 4; ++i) command.at.corners[i] = corners[i];
    drawAndKeep(command, false);
}

void drawOverlayCopy(SDL_Texture* texture, const SDL_Rect& source, const SDL_Rect& target) {
    Command command = textured(Kind::copy, texture);
    command.source = source;
    command.at.rect = target;
    command.overlay = true;
    command.madeFor = drawContext().textScale;
    if (record().keepingStandIns) command.role = Command::Role::standIn;
    drawAndKeep(command, false);
}

void drawOverlayTextPicture(SDL_Texture* picture, const SDL_Rect& target) {
    Command command = textured(Kind::copy, picture);
    command.at.rect = target;
    command.overlay = true;
    command.madeFor = drawContext().textScale;
    command.role = Command::Role::textPicture;
    drawAndKeep(command, false);
    record().keepingStandIns = true;
}

void endOverlayTextPicture() { record().keepingStandIns = false; }

void drawOverlays(int left, int top) {
    SDL_Renderer* renderer = drawContext().renderer;
    if (renderer == nullptr) return;
    const FrameRecord& r = record();
    const int factor = drawContext().textScale;
    bool pictureShown = false;  // the stand-ins that follow are left out
    for (int i = 0; i < r.count; ++i) {
        Command command = r.commands[i];
        if (!command.overlay) continue;
        if (command.role == Command::Role::textPicture) {
            pictureShown = command.madeFor == factor && !drawnUnderLater(r, i, command.at.rect, factor);
            if (!pictureShown) continue;
        } else if (command.role == Command::Role::standIn) {
            if (pictureShown) continue;
        } else {
            pictureShown = false;
        }
        command.overlay = false;
        // Drawn again for another factor (the window's size changed while paused): the texts
        // keep their place and size in the picture until the next frame rasterises them anew.
        SDL_Rect& at = command.at.rect;
        if (command.madeFor != factor && command.madeFor > 0) {
            const int right = (at.x + at.w) * factor / command.madeFor;
            const int bottom = (at.y + at.h) * factor / command.madeFor;
            at.x = at.x * factor / command.madeFor;
            at.y = at.y * factor / command.madeFor;
            at.w = right - at.x;
            at.h = bottom - at.y;
        }
        at.x += left;
        at.y += top;
        issue(renderer, command);
    }
}

void frameShown() {
    FrameRecord& r = record();
    r.lost = true;
    r.heldBack = false;
    r.shown.held = false;
}

void frameShownKept() {
    FrameRecord& r = record();
    SDL_Renderer* renderer = drawContext().renderer;
    // A frame held back is drawn before the present (finishFrame): one that was not, or a buffer
    // that holds no known picture, is not kept.
    if (renderer == nullptr || r.lost || r.heldBack || r.count == 0) {
        frameShown();
        return;
    }
    KeptFrame& shown = r.shown;
    std::copy(r.commands, r.commands + r.count, shown.commands);
    shown.count = r.count;
    shown.texturesAt = r.texturesAt;
    SDL_RenderGetViewport(renderer, &shown.viewport);
    SDL_RenderGetScale(renderer, &shown.scaleX, &shown.scaleY);
    shown.held = SDL_GetRendererOutputSize(renderer, &shown.outputWidth, &shown.outputHeight) == 0;
}

void forgetShownFrame() {
    FrameRecord& r = record();
    r.shown.held = false;
}

void texturesChanged() { ++record().texturesAt; }

void finishFrame() {
    SDL_Renderer* renderer = drawContext().renderer;
    if (renderer != nullptr) drawHeldBack(renderer);
}

// Replays even when the back buffer is not lost, unlike restoreLostFrame.
void drawFrameAgain() {
    SDL_Renderer* renderer = drawContext().renderer;
    if (renderer != nullptr) replay(renderer);
}

void restoreLostFrame() {
    SDL_Renderer* renderer = drawContext().renderer;
    if (renderer == nullptr) return;
    drawHeldBack(renderer);
    if (record().lost) replay(renderer);
}

void forgetFrame() {
    FrameRecord& r = record();
    r.flipRoom = FlipRoom{};
    r.turnRoom = TurnRoom{};
    r.snapshot.reset();
    r.snapshotWidth = 0;
    r.snapshotHeight = 0;
    r.snapshotPixels = {};
    r.count = 0;
    r.lost = false;
    r.heldBack = false;
    r.shown.held = false;
    ++r.texturesAt;
}
