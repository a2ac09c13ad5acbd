// The draw group's door for the window group (seams.h): the renderer attached and let go, and the
// back buffer read. The only file of the group that calls the others' releases, so none of them
// calls another in a circle.
#include <SDL.h>

#include <cstring>

#include "platform/draw/atlas.h"
#include "platform/draw/context.h"
#include "platform/draw/record.h"
#include "platform/seams.h"

void attachDrawContext(SDL_Renderer* renderer, int width, int height) {
    DrawContext& context = drawContext();
    context = DrawContext{};
    context.renderer = renderer;
    context.width = width;
    context.height = height;
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) == 0) {
        context.copiesAsTriangles = std::strcmp(info.name, "opengl") == 0 || std::strcmp(info.name, "opengles2") == 0;
        context.copiesPixels = std::strcmp(info.name, "software") == 0;
    }
    forgetShownFrame();  // a new renderer's target holds nothing drawn yet
    drawClear(SDL_Color{0, 0, 0, 0xFF});
}

void releasePicturesAndFonts() {
    forgetFrame();
    releasePictures();
    releaseFonts();
    releaseAtlas();
    drawContext() = DrawContext{};
}

SDL_Surface* readBackBuffer() {
    DrawContext& context = drawContext();
    if (context.renderer == nullptr) return nullptr;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, context.width, context.height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr) return nullptr;
    restoreLostFrame();
    if (SDL_RenderReadPixels(context.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, surface->pixels, surface->pitch) != 0) {
        SDL_FreeSurface(surface);
        return nullptr;
    }
    return surface;
}
