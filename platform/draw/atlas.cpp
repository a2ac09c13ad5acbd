// The atlas: the draw group's pictures and glyphs share as few textures as serve them.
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

// An atlas page is packed bottom-left along its skyline: each area goes where its top ends
// lowest, leftmost on a tie, so small glyphs fill the room beside and above the pictures. An
// area larger than a page gets a page of its own. The game's pictures and glyphs fit one page
// of 1024 x 512, half of what a square page of that width would cost the rasteriser.
constexpr int atlasPageWidth = 1024;
constexpr int atlasPageHeight = 512;

// A stretch of the page's width, filled from the top down to y.
struct SkylineStep {
    int x = 0;
    int width = 0;
    int y = 0;
};

struct SurfaceFree {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};

struct AtlasPage {
    OwnedTexture texture;
    std::unique_ptr<SDL_Surface, SurfaceFree> pixels;  // where the renderer copies pixels
    int width = 0;
    int height = 0;
    std::vector<SkylineStep> skyline;
};

std::vector<AtlasPage>& pages() {
    static std::vector<AtlasPage> instance;
    return instance;
}

AtlasPage* makeAtlasPage(int width, int height) {
    std::vector<AtlasPage>& atlas = pages();
    SDL_Texture* texture =
        SDL_CreateTexture(drawContext().renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, width, height);
    if (texture == nullptr) return nullptr;
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    std::unique_ptr<SDL_Surface, SurfaceFree> pixels;
    if (drawContext().copiesPixels) {
        pixels.reset(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
        if (pixels == nullptr) {
            SDL_DestroyTexture(texture);
            return nullptr;
        }
        SDL_SetSurfaceBlendMode(pixels.get(), SDL_BLENDMODE_NONE);
    }
    atlas.push_back(AtlasPage{OwnedTexture(texture), std::move(pixels), width, height, {SkylineStep{0, width, 0}}});
    return &atlas.back();
}

// Where on the page the area's top-left corner goes, or false when it fits nowhere.
bool findOnSkyline(const AtlasPage& page, int width, int height, SDL_Point& at) {
    bool found = false;
    for (std::size_t first = 0; first < page.skyline.size(); ++first) {
        const int left = page.skyline[first].x;
        if (left + width > page.width) break;
        int top = 0;
        for (std::size_t step = first; step < page.skyline.size() && page.skyline[step].x < left + width; ++step) {
            top = std::max(top, page.skyline[step].y);
        }
        if (top + height <= page.height && (!found || top < at.y)) {
            at = SDL_Point{left, top};
            found = true;
        }
    }
    return found;
}

// The skyline after an area of width x height is placed at at.
void raiseSkyline(AtlasPage& page, int width, int height, const SDL_Point& at) {
    std::vector<SkylineStep> raised;
    raised.reserve(page.skyline.size() + 2);
    const int right = at.x + width;
    for (const SkylineStep& step : page.skyline) {
        const int stepRight = step.x + step.width;
        if (step.x < at.x) raised.push_back(SkylineStep{step.x, std::min(stepRight, at.x) - step.x, step.y});
        if (step.x <= at.x && at.x < stepRight) raised.push_back(SkylineStep{at.x, width, at.y + height});
        if (stepRight > right) {
            const int left = std::max(step.x, right);
            raised.push_back(SkylineStep{left, stepRight - left, step.y});
        }
    }
    page.skyline.clear();
    for (const SkylineStep& step : raised) {
        if (!page.skyline.empty() && page.skyline.back().y == step.y) {
            page.skyline.back().width += step.width;
        } else {
            page.skyline.push_back(step);
        }
    }
}

// Room for width x height (gaps included) on the last page, or on a new one.
AtlasPage* reserveAtlasSpace(int width, int height, SDL_Point& at) {
    std::vector<AtlasPage>& atlas = pages();
    if (width > atlasPageWidth || height > atlasPageHeight) {
        at = SDL_Point{0, 0};
        AtlasPage* own = makeAtlasPage(width, height);
        if (own != nullptr) own->skyline = {SkylineStep{0, width, height}};  // full: nothing else goes there
        return own;
    }
    AtlasPage* page = atlas.empty() ? nullptr : &atlas.back();
    if (page == nullptr || !findOnSkyline(*page, width, height, at)) {
        page = makeAtlasPage(atlasPageWidth, atlasPageHeight);
        if (page == nullptr) return nullptr;
        at = SDL_Point{0, 0};
    }
    raiseSkyline(*page, width, height, at);
    return page;
}

// Puts the pixels on the page, and in the page's memory where it keeps one.
int updatePage(AtlasPage& page, const SDL_Rect& at, const void* pixels, int pitch) {
    if (page.pixels != nullptr) {
        for (int row = 0; row < at.h; ++row) {
            std::memcpy(static_cast<unsigned char*>(page.pixels->pixels) + (at.y + row) * page.pixels->pitch + at.x * 4,
                        static_cast<const unsigned char*>(pixels) + row * pitch, static_cast<std::size_t>(at.w) * 4);
        }
    }
    texturesChanged();
    return SDL_UpdateTexture(page.texture.get(), &at, pixels, pitch);
}

}  // namespace

SDL_Surface* atlasPixels(const SDL_Texture* texture) {
    for (AtlasPage& page : pages()) {
        if (page.texture.get() == texture) return page.pixels.get();
    }
    return nullptr;
}

bool placeInAtlas(const SDL_Surface* argb, const SDL_Rect& area, bool repeatEdges, AtlasPlace& place) {
    if (drawContext().renderer == nullptr || area.w <= 0 || area.h <= 0) return false;
    const int border = repeatEdges ? 1 : 0;
    SDL_Point at{};
    AtlasPage* page = reserveAtlasSpace(area.w + 2 * border + 1, area.h + 2 * border + 1, at);
    if (page == nullptr) return false;
    const auto* first = static_cast<const unsigned char*>(argb->pixels) + area.y * argb->pitch + area.x * 4;
    const SDL_Rect inner{at.x + border, at.y + border, area.w, area.h};
    if (updatePage(*page, inner, first, argb->pitch) != 0) return false;
    if (repeatEdges) {
        // The repeated edges round the picture: each side's column as it is, the top and bottom
        // rows with their corners.
        const int right = area.w - 1;
        const SDL_Rect leftEdge{at.x, inner.y, 1, area.h};
        const SDL_Rect rightEdge{inner.x + area.w, inner.y, 1, area.h};
        if (updatePage(*page, leftEdge, first, argb->pitch) != 0 ||
            updatePage(*page, rightEdge, first + right * 4, argb->pitch) != 0) {
            return false;
        }
        std::vector<std::uint32_t> edgeRow(static_cast<std::size_t>(area.w) + 2);
        for (const int row : {0, area.h - 1}) {
            const auto* source = reinterpret_cast<const std::uint32_t*>(first + row * argb->pitch);
            edgeRow.front() = source[0];
            std::copy(source, source + area.w, edgeRow.begin() + 1);
            edgeRow.back() = source[right];
            const SDL_Rect target{at.x, row == 0 ? at.y : inner.y + area.h, area.w + 2, 1};
            if (updatePage(*page, target, edgeRow.data(), (area.w + 2) * 4) != 0) return false;
        }
    }
    place = AtlasPlace{page->texture.get(), inner};
    return true;
}

void tintAtlas(Uint8 red, Uint8 green, Uint8 blue) {
    for (AtlasPage& page : pages()) {
        SDL_SetTextureColorMod(page.texture.get(), red, green, blue);
        SDL_SetTextureBlendMode(page.texture.get(), SDL_BLENDMODE_BLEND);
    }
}

void releaseAtlas() {
    pages().clear();
}
