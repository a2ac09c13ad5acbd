// The frame's record: every drawing since the back buffer last held a known picture, so that
// the picture can be drawn again after a present or on an expose (see context.h).
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/draw/atlas.h"
#include "platform/draw/context.h"
#include "platform/draw/record.h"

namespace {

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

struct FrameRecord {
    FlipRoom flipRoom;
    Command commands[recordCapacity];
    int count = 0;
    bool keepingStandIns = false;  // the overlay copies now drawn stand in for a text's picture
    bool lost = false;  // presented: the back buffer holds nothing known until the record is drawn
    OwnedTexture snapshot;
    int snapshotWidth = 0;
    int snapshotHeight = 0;
    std::vector<std::uint32_t> snapshotPixels;
};

FrameRecord& record() {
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
            SDL_RenderCopy(renderer, command.texture, command.source.w > 0 ? &command.source : nullptr,
                           &command.at.rect);
            break;
        case Kind::copyFlipped:
            SDL_RenderCopyEx(renderer, command.texture, &command.source, &command.at.rect, 0.0, nullptr, command.flip);
            break;
        case Kind::copyTurned:
            if (drawFlippedByCopy(renderer, command)) break;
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
}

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
    if (coversPicture) r.count = 0;
    if (r.count == recordCapacity) replaceRecordBySnapshot(renderer);
    issue(renderer, command);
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
            // Turned about its centre: within the circle through its corners.
            const SDL_FRect& r = command.at.frect;
            const float cx = r.x + r.w / 2.0f, cy = r.y + r.h / 2.0f;
            const float radius = SDL_sqrtf(r.w * r.w + r.h * r.h) / 2.0f;
            return around(cx - radius, cy - radius, cx + radius, cy + radius);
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

void frameShown() { record().lost = true; }

void drawFrameAgain() {
    SDL_Renderer* renderer = drawContext().renderer;
    if (renderer != nullptr) replay(renderer);
}

void restoreLostFrame() {
    SDL_Renderer* renderer = drawContext().renderer;
    if (renderer != nullptr && record().lost) replay(renderer);
}

void forgetFrame() {
    FrameRecord& r = record();
    r.flipRoom = FlipRoom{};
    r.snapshot.reset();
    r.snapshotWidth = 0;
    r.snapshotHeight = 0;
    r.snapshotPixels = {};
    r.count = 0;
    r.lost = false;
}
