// The benchmark's texture-copy floor: what a pass cost when every frame went through a texture
// of the picture's size. Only the benchmark links this.
#include <SDL.h>

#include "platform/draw/context.h"
#include "platform/bench/bench_hooks.h"

void drawTextureCopyFloor(int red, int green, int blue) {
    static SDL_Texture* target = nullptr;
    static SDL_Renderer* madeOn = nullptr;
    const DrawContext& context = drawContext();
    if (context.renderer == nullptr) return;
    if (madeOn != context.renderer) {
        target = SDL_CreateTexture(context.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, context.width,
                                   context.height);
        madeOn = context.renderer;
    }
    if (target == nullptr) return;
    SDL_SetRenderTarget(context.renderer, target);
    SDL_SetRenderDrawBlendMode(context.renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(context.renderer, static_cast<Uint8>(red), static_cast<Uint8>(green),
                           static_cast<Uint8>(blue), 0xFF);
    SDL_RenderFillRect(context.renderer, nullptr);
    SDL_SetRenderTarget(context.renderer, nullptr);
    SDL_RenderCopy(context.renderer, target, nullptr, nullptr);
}
