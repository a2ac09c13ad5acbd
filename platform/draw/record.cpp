// The frame's record: every drawing since the back buffer last held a known picture, so that
// the picture can be drawn again after a present or on an expose (see context.h).
#include <SDL.h>

#include <cstdint>
#include <vector>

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

// A command carries all the renderer and texture state it needs, because a texture may be shared
// and tinted differently by later drawings. The texture is a plain pointer, so it must stay alive
// for as long as a command in the record names it.
struct Command {
    Kind kind = Kind::clear;
    SDL_RendererFlip flip = SDL_FLIP_NONE;
    SDL_BlendMode blend = SDL_BLENDMODE_NONE;
    SDL_Color colour{};  // the draw colour, or the texture's colour modulation
    SDL_Texture* texture = nullptr;
    SDL_Rect source{};
    // The kind decides which member is valid: frect for copyTurned, corners for quad, rect for the
    // other kinds except clear, which uses none.
    union {
        SDL_Rect rect;
        SDL_FRect frect;
        SDL_FPoint corners[4];
    } at{};
    double degrees = 0.0;
    bool overlay = false;  // drawn over the enlarged picture, never into it
    int madeFor = 1;       // an overlay's textScale when it was drawn
};

// A frame of the game takes about two hundred commands. A frame that takes more than the record
// holds is read back once and stands in the record as one picture.
constexpr int recordCapacity = 4096;

// Only the first count commands are meaningful; the slots after them may hold old ones.
struct FrameRecord {
    Command commands[recordCapacity];
    int count = 0;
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

void issue(SDL_Renderer* renderer, const Command& command) {
    if (command.overlay) return;
    if (command.texture == nullptr) {
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
        // The colour's own alpha is ignored: without blending, every clear, fill and outline is
        // opaque.
        SDL_SetRenderDrawColor(renderer, command.colour.r, command.colour.g, command.colour.b, 0xFF);
    } else {
        SDL_SetTextureBlendMode(command.texture, command.blend);
        SDL_SetTextureColorMod(command.texture, command.colour.r, command.colour.g, command.colour.b);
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
            // An empty source stands for the whole texture; the snapshot's command relies on this.
            SDL_RenderCopy(renderer, command.texture, command.source.w > 0 ? &command.source : nullptr,
                           &command.at.rect);
            break;
        case Kind::copyFlipped:
            SDL_RenderCopyEx(renderer, command.texture, &command.source, &command.at.rect, 0.0, nullptr, command.flip);
            break;
        case Kind::copyTurned:
            SDL_RenderCopyExF(renderer, command.texture, &command.source, &command.at.frect, command.degrees, nullptr,
                              command.flip);
            break;
        case Kind::quad: {
            const SDL_Color white{0xFF, 0xFF, 0xFF, 0xFF};
            const SDL_FPoint* p = command.at.corners;
            // The sizes start at 1 so that a failed query cannot lead to a division by zero below.
            int textureWidth = 1, textureHeight = 1;
            SDL_QueryTexture(command.texture, nullptr, nullptr, &textureWidth, &textureHeight);
            const SDL_Rect& s = command.source;
            // Geometry takes texture coordinates as fractions: a source at x 64, 32 wide, on a 256
            // pixel wide texture runs from 0.25 to 0.375. The vertices are white because
            // SDL_RenderGeometry tints by vertex colour and ignores the texture's colour
            // modulation.
            const float left = static_cast<float>(s.x) / static_cast<float>(textureWidth);
            const float right = static_cast<float>(s.x + s.w) / static_cast<float>(textureWidth);
            const float top = static_cast<float>(s.y) / static_cast<float>(textureHeight);
            const float bottom = static_cast<float>(s.y + s.h) / static_cast<float>(textureHeight);
            const SDL_Vertex corners[4] = {{p[0], white, {left, top}},
                                           {p[1], white, {right, top}},
                                           {p[2], white, {right, bottom}},
                                           {p[3], white, {left, bottom}}};
            const int triangles[6] = {0, 1, 3, 1, 2, 3};
            SDL_RenderGeometry(renderer, command.texture, corners, 4, triangles, 6);
            break;
        }
    }
}

// Leaves the commands in place, so the same picture can be replayed any number of times.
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
    // With a scale set, the viewport is in picture units, while reading back gives output pixels.
    // Adding 0.5 rounds to the nearest: 640 at scale 1.5 gives 960.5, cut to 960.
    const int width = static_cast<int>(static_cast<float>(viewport.w) * scaleX + 0.5f);
    const int height = static_cast<int>(static_cast<float>(viewport.h) * scaleY + 0.5f);
    if (r.snapshot == nullptr || r.snapshotWidth != width || r.snapshotHeight != height) {
        // The old texture goes first, so that two full-size ones never exist together.
        r.snapshot.reset();
        r.snapshot.reset(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, width, height));
        r.snapshotWidth = width;
        r.snapshotHeight = height;
        r.snapshotPixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    }
    const int pitch = width * 4;
    // Emptied before anything can fail, so drawAndKeep has a free slot even when no snapshot is
    // made.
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
    // The target is in picture units although the texture is in output pixels; the renderer's
    // scale brings it back to its read size.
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

// The order matters. A lost picture is restored before the array may be read back, and the
// read-back comes before the new command is issued; otherwise that command would be in the
// snapshot and in the array too, and a replay would blend it twice. After a snapshot of 4096
// commands the new one lands at index 1.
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

}  // namespace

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

// Takes a slot and restores a lost picture like any other drawing, though issue then draws
// nothing.
void drawOverlayCopy(SDL_Texture* texture, const SDL_Rect& source, const SDL_Rect& target) {
    Command command = textured(Kind::copy, texture);
    command.source = source;
    command.at.rect = target;
    command.overlay = true;
    command.madeFor = drawContext().textScale;
    drawAndKeep(command, false);
}

void drawOverlays(int left, int top) {
    SDL_Renderer* renderer = drawContext().renderer;
    if (renderer == nullptr) return;
    const FrameRecord& r = record();
    const int factor = drawContext().textScale;
    for (int i = 0; i < r.count; ++i) {
        // Works on a copy, so the record keeps the overlay flag and the original target for the
        // next call.
        Command command = r.commands[i];
        if (!command.overlay) continue;
        command.overlay = false;
        // Drawn again for another factor (the window's size changed while paused): the texts
        // keep their place and size in the picture until the next frame rasterises them anew.
        SDL_Rect& at = command.at.rect;
        if (command.madeFor != factor && command.madeFor > 0) {
            // Both edges are scaled and the width is taken from them, so that touching glyphs
            // still touch. From factor 2 to 3, x 101 and width 5 give right 159 and x 151, hence
            // width 8; scaling the width alone would give 7 and a gap before a neighbour at 106,
            // which also moves to 159. The right and bottom edges must be computed before x and y
            // are overwritten.
            const int right = (at.x + at.w) * factor / command.madeFor;
            const int bottom = (at.y + at.h) * factor / command.madeFor;
            at.x = at.x * factor / command.madeFor;
            at.y = at.y * factor / command.madeFor;
            at.w = right - at.x;
            at.h = bottom - at.y;
        }
        // Added after the scaling, because left and top are already in the target's pixels.
        at.x += left;
        at.y += top;
        issue(renderer, command);
    }
}

// Nothing is redrawn yet, so a frame that begins with a clear never pays for a replay.
void frameShown() { record().lost = true; }

// Replays even when the back buffer is not lost, unlike restoreLostFrame.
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
    r.snapshot.reset();
    r.snapshotWidth = 0;
    r.snapshotHeight = 0;
    r.snapshotPixels = {};
    // With a count of zero, the texture pointers left in old slots are never read again.
    r.count = 0;
    r.lost = false;
}
