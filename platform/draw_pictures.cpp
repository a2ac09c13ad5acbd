// Pictures on the SDL renderer: loading with the game's transparency rules, rectangles, turned
// and stretched pictures, and the back buffer they are drawn into.
#include <SDL.h>
#include <SDL_image.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/asset_file.h"
#include "platform/draw_context.h"
#include "platform/platform.h"
#include "platform/seams.h"

namespace {

struct Picture {
    AtlasPlace place;
    int width;
    int height;
};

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

struct AtlasPage {
    SDL_Texture* texture = nullptr;
    int width = 0;
    int height = 0;
    std::vector<SkylineStep> skyline;
};

struct PictureStore {
    DrawContext context;
    std::vector<Picture> pictures;
    std::vector<AtlasPage> atlas;
};

PictureStore& store() {
    static PictureStore instance;
    return instance;
}

constexpr unsigned char pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t pngHeaderBytes = 8 + 8 + 13 + 4;  // signature, IHDR length and type, data, CRC
constexpr std::uint32_t largestPictureSide = 8192;
// Far more than any picture of the game (each under half a megabyte decoded), and far less than
// a small file can ask the decoder for: a 250 KB PNG can claim 8192 x 8192, a quarter gigabyte.
constexpr std::uint64_t mostPicturePixels = std::uint64_t{4096} * 4096;
constexpr std::size_t mostPictureFileBytes = std::size_t{32} << 20;

// Half a turn in radians, with the same digits the game turns its pictures by, so the game's
// half and whole turns land exactly on ours.
constexpr double halfTurn = 3.14159265358979;

std::uint32_t bigEndian32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void reportLoad(const char* path, const char* why) { std::fprintf(stderr, "velmora: %s: %s\n", path, why); }

struct PngLayout {
    bool whole;      // every chunk lies inside the file, up to and including IEND
    bool keepAlpha;  // colour with an alpha channel, or colour/palette with a tRNS chunk
};

// Walks the chunks before anything is decoded. The decoder reads on past the end of a file that
// lies about a chunk's length and can spin on what it finds there, so such a file is refused
// here. The walk also finds what the decoder does not say: whether the picture carried alpha.
PngLayout readLayout(const std::vector<unsigned char>& png) {
    const int colourType = png[25];
    PngLayout layout{false, colourType == 6};
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const std::uint32_t length = bigEndian32(&png[at]);
        if (length > png.size() - at - 12) return layout;
        const unsigned char* type = &png[at + 4];
        if (std::memcmp(type, "tRNS", 4) == 0 && (colourType == 2 || colourType == 3)) layout.keepAlpha = true;
        if (std::memcmp(type, "IEND", 4) == 0) {
            layout.whole = true;
            return layout;
        }
        at += 12 + static_cast<std::size_t>(length);
    }
    return layout;
}

// What the decoder is given: the signature and only the chunks that make the picture, up to
// IEND. Text, profiles and everything else are dropped unread, so no chunk can make the
// decoder inflate megabytes of compressed text or keep hundreds of chunks. A grey picture loses
// its alpha whatever it carries, and the decoder turns a grey one with a transparency chunk into
// grey and alpha bytes read as colours, so a grey picture's tRNS is dropped too. Call only on a
// file that readLayout found whole.
std::vector<unsigned char> pictureChunks(const std::vector<unsigned char>& png) {
    const bool grey = png[25] == 0;
    static constexpr const char* kept[] = {"IHDR", "PLTE", "tRNS", "IDAT", "IEND"};
    std::vector<unsigned char> out(png.begin(), png.begin() + 8);
    out.reserve(png.size());
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const std::size_t total = 12 + static_cast<std::size_t>(bigEndian32(&png[at]));
        const unsigned char* type = &png[at + 4];
        const bool greyKey = grey && std::memcmp(type, "tRNS", 4) == 0;
        for (const char* name : kept) {
            if (!greyKey && std::memcmp(type, name, 4) == 0) out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(at),
                                                            png.begin() + static_cast<std::ptrdiff_t>(at + total));
        }
        if (std::memcmp(type, "IEND", 4) == 0) break;
        at += total;
    }
    return out;
}

// The PNG decoder inside the image library writes its warnings straight to standard error, a
// line each with its own prefix. For the length of one decode they are caught in a memory file,
// to be told as part of the game's one line about that picture.
class DecoderWarnings {
public:
    DecoderWarnings() {
        std::fflush(stderr);
        caught_ = memfd_create("velmora-decoder-warnings", MFD_CLOEXEC);
        saved_ = caught_ >= 0 ? fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3) : -1;
        if (saved_ >= 0) dup2(caught_, STDERR_FILENO);
    }
    DecoderWarnings(const DecoderWarnings&) = delete;
    DecoderWarnings& operator=(const DecoderWarnings&) = delete;

    // The warnings so far, each without its prefix, joined with "; " and cut to a line's length;
    // standard error is the program's again.
    std::string release() {
        std::fflush(stderr);
        std::string text;
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
            char buffer[512];
            const ssize_t got = pread(caught_, buffer, sizeof buffer, 0);
            text = joinLines(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0));
        }
        if (caught_ >= 0) close(caught_);
        caught_ = -1;
        return text;
    }
    ~DecoderWarnings() { release(); }

private:
    static std::string joinLines(const std::string& raw) {
        std::string joined;
        std::size_t start = 0;
        while (start < raw.size()) {
            std::size_t end = raw.find('\n', start);
            if (end == std::string::npos) end = raw.size();
            std::string line = raw.substr(start, end - start);
            for (const char* prefix : {"libpng warning: ", "libpng error: "}) {
                if (line.rfind(prefix, 0) == 0) line.erase(0, std::strlen(prefix));
            }
            for (char& c : line) {
                if (static_cast<unsigned char>(c) < 0x20) c = ' ';
            }
            if (!line.empty()) joined += (joined.empty() ? "" : "; ") + line;
            start = end + 1;
        }
        if (joined.size() > 200) joined = joined.substr(0, 200) + "...";
        return joined;
    }

    int caught_ = -1;
    int saved_ = -1;
};

// Pictures without alpha get black as their transparent colour: pure black pixels vanish, every
// other pixel is opaque.
void applyTransparency(SDL_Surface* argb, bool withAlpha) {
    if (withAlpha) return;
    for (int row = 0; row < argb->h; ++row) {
        auto* pixel = reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(argb->pixels) + row * argb->pitch);
        for (int column = 0; column < argb->w; ++column) {
            const std::uint32_t rgb = pixel[column] & 0x00FFFFFFu;
            pixel[column] = rgb == 0 ? 0u : (rgb | 0xFF000000u);
        }
    }
}

const Picture* pictureFor(int image) {
    PictureStore& s = store();
    if (image < 0 || static_cast<std::size_t>(image) >= s.pictures.size()) return nullptr;
    return &s.pictures[static_cast<std::size_t>(image)];
}

// The page the picture shares may be tinted for text, and its blend mode is the last drawing's.
void usePicture(const Picture& picture, int transparent) {
    SDL_SetTextureBlendMode(picture.place.texture, transparent != 0 ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    SDL_SetTextureColorMod(picture.place.texture, 0xFF, 0xFF, 0xFF);
}

SDL_Color opaque(int colour) {
    const auto packed = static_cast<std::uint32_t>(colour);
    return SDL_Color{static_cast<Uint8>(packed >> 16), static_cast<Uint8>(packed >> 8), static_cast<Uint8>(packed), 0xFF};
}

AtlasPage* makeAtlasPage(int width, int height) {
    PictureStore& s = store();
    SDL_Texture* texture =
        SDL_CreateTexture(s.context.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, width, height);
    if (texture == nullptr) return nullptr;
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    s.atlas.push_back(AtlasPage{texture, width, height, {SkylineStep{0, width, 0}}});
    return &s.atlas.back();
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
    PictureStore& s = store();
    if (width > atlasPageWidth || height > atlasPageHeight) {
        at = SDL_Point{0, 0};
        AtlasPage* own = makeAtlasPage(width, height);
        if (own != nullptr) own->skyline = {SkylineStep{0, width, height}};  // full: nothing else goes there
        return own;
    }
    AtlasPage* page = s.atlas.empty() ? nullptr : &s.atlas.back();
    if (page == nullptr || !findOnSkyline(*page, width, height, at)) {
        page = makeAtlasPage(atlasPageWidth, atlasPageHeight);
        if (page == nullptr) return nullptr;
        at = SDL_Point{0, 0};
    }
    raiseSkyline(*page, width, height, at);
    return page;
}

}  // namespace

bool placeInAtlas(const SDL_Surface* argb, const SDL_Rect& area, bool repeatEdges, AtlasPlace& place) {
    PictureStore& s = store();
    if (s.context.renderer == nullptr || area.w <= 0 || area.h <= 0) return false;
    const int border = repeatEdges ? 1 : 0;
    SDL_Point at{};
    AtlasPage* page = reserveAtlasSpace(area.w + 2 * border + 1, area.h + 2 * border + 1, at);
    if (page == nullptr) return false;
    const auto* first = static_cast<const unsigned char*>(argb->pixels) + area.y * argb->pitch + area.x * 4;
    const SDL_Rect inner{at.x + border, at.y + border, area.w, area.h};
    if (SDL_UpdateTexture(page->texture, &inner, first, argb->pitch) != 0) return false;
    if (repeatEdges) {
        // The repeated edges round the picture: each side's column as it is, the top and bottom
        // rows with their corners.
        const int right = area.w - 1;
        const SDL_Rect leftEdge{at.x, inner.y, 1, area.h};
        const SDL_Rect rightEdge{inner.x + area.w, inner.y, 1, area.h};
        if (SDL_UpdateTexture(page->texture, &leftEdge, first, argb->pitch) != 0 ||
            SDL_UpdateTexture(page->texture, &rightEdge, first + right * 4, argb->pitch) != 0) {
            return false;
        }
        std::vector<std::uint32_t> edgeRow(static_cast<std::size_t>(area.w) + 2);
        for (const int row : {0, area.h - 1}) {
            const auto* source = reinterpret_cast<const std::uint32_t*>(first + row * argb->pitch);
            edgeRow.front() = source[0];
            std::copy(source, source + area.w, edgeRow.begin() + 1);
            edgeRow.back() = source[right];
            const SDL_Rect target{at.x, row == 0 ? at.y : inner.y + area.h, area.w + 2, 1};
            if (SDL_UpdateTexture(page->texture, &target, edgeRow.data(), (area.w + 2) * 4) != 0) return false;
        }
    }
    place = AtlasPlace{page->texture, inner};
    return true;
}

void tintAtlas(Uint8 red, Uint8 green, Uint8 blue) {
    for (AtlasPage& page : store().atlas) {
        SDL_SetTextureColorMod(page.texture, red, green, blue);
        SDL_SetTextureBlendMode(page.texture, SDL_BLENDMODE_BLEND);
    }
}

DrawContext& drawContext() { return store().context; }

void attachDrawContext(SDL_Renderer* renderer, int width, int height) {
    DrawContext& context = store().context;
    context = DrawContext{};
    context.renderer = renderer;
    context.width = width;
    context.height = height;
    drawClear(SDL_Color{0, 0, 0, 0xFF});
}

void releasePicturesAndFonts() {
    PictureStore& s = store();
    forgetFrame();
    s.pictures.clear();
    releaseFonts();
    for (AtlasPage& page : s.atlas) SDL_DestroyTexture(page.texture);
    s.atlas.clear();
    s.context = DrawContext{};
}

SDL_Surface* readBackBuffer() {
    DrawContext& context = store().context;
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

int setDrawTarget(int target) {
    recordCall("setDrawTarget");
    DrawContext& context = store().context;
    if (context.renderer == nullptr || target != backBufferTarget) return -1;
    waitUntilActive();
    context.targetSelected = true;
    return 0;
}

int clearDrawTarget(const ClearArea* area) {
    recordCall("clearDrawTarget");
    DrawContext& context = store().context;
    if (context.renderer == nullptr || !context.drawing) return 0;
    const SDL_Color black{0, 0, 0, 0xFF};
    if (area == nullptr || area->left < 0 || area->top < 0) {
        drawClear(black);
    } else {
        const SDL_Rect rect{area->left, area->top, area->right - area->left, area->bottom - area->top};
        if (rect.w > 0 && rect.h > 0) drawRectangle(rect, black, true);
    }
    return 0;
}

SDL_Surface* loadPictureSurface(const char* path) {
    std::vector<unsigned char> bytes;
    std::string why;
    if (!readAssetFile(path, mostPictureFileBytes, bytes, why)) {
        reportLoad(path, why.c_str());
        return nullptr;
    }
    if (bytes.size() < pngHeaderBytes || std::memcmp(bytes.data(), pngSignature, 8) != 0 ||
        std::memcmp(&bytes[12], "IHDR", 4) != 0) {
        reportLoad(path, bytes.size() < pngHeaderBytes ? "truncated PNG header" : "not a PNG picture");
        return nullptr;
    }
    const std::uint32_t width = bigEndian32(&bytes[16]);
    const std::uint32_t height = bigEndian32(&bytes[20]);
    if (width == 0 || height == 0 || width > largestPictureSide || height > largestPictureSide ||
        std::uint64_t{width} * height > mostPicturePixels) {
        std::fprintf(stderr,
                     "velmora: %s: picture size %ux%u is not supported (at most %u pixels a side, %llu in all)\n",
                     path, width, height, largestPictureSide, static_cast<unsigned long long>(mostPicturePixels));
        return nullptr;
    }
    const PngLayout layout = readLayout(bytes);
    if (!layout.whole) {
        reportLoad(path, "truncated or damaged PNG (a chunk runs past the end, or there is no IEND)");
        return nullptr;
    }

    bytes = pictureChunks(bytes);
    DecoderWarnings warnings;
    SDL_RWops* memory = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    SDL_Surface* decoded = memory != nullptr ? IMG_LoadPNG_RW(memory) : nullptr;
    if (memory != nullptr) SDL_RWclose(memory);
    const std::string warned = warnings.release();
    if (decoded == nullptr) {
        std::fprintf(stderr, "velmora: %s: cannot be decoded (%s)%s%s\n", path, IMG_GetError(),
                     warned.empty() ? "" : "; the decoder warned: ", warned.c_str());
        return nullptr;
    }
    if (!warned.empty()) std::fprintf(stderr, "velmora: %s: the decoder warned: %s\n", path, warned.c_str());
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(decoded);
    if (argb == nullptr) {
        std::fprintf(stderr, "velmora: %s: cannot be converted (%s)\n", path, SDL_GetError());
        return nullptr;
    }
    applyTransparency(argb, layout.keepAlpha);
    return argb;
}

static int loadPicture(const char* path) {
    DrawContext& context = store().context;
    if (path == nullptr) return -1;
    if (context.renderer == nullptr) {
        // A window closed during start-up (a quit request, say) ends loading without a word.
        if (!context.windowClosed) reportLoad(path, "no drawing device");
        return -1;
    }
    SDL_Surface* argb = loadPictureSurface(path);
    if (argb == nullptr) return -1;

    AtlasPlace place;
    if (!placeInAtlas(argb, SDL_Rect{0, 0, argb->w, argb->h}, true, place)) {
        std::fprintf(stderr, "velmora: %s: no texture for it (%s)\n", path, SDL_GetError());
        SDL_FreeSurface(argb);
        return -1;
    }
    store().pictures.push_back(Picture{place, argb->w, argb->h});
    SDL_FreeSurface(argb);
    return static_cast<int>(store().pictures.size()) - 1;
}

// Memory that runs out on the way (a limit on the process, a machine that is full) refuses the
// picture as damage does: one line, and the game goes on without it.
int loadImage(const char* path, int) {
    recordCall("loadImage");
    try {
        return loadPicture(path);
    } catch (const std::bad_alloc&) {
        reportLoad(path != nullptr ? path : "", "does not fit in memory");
        return -1;
    }
}

int colourOf(int red, int green, int blue) {
    recordCall("colourOf");
    const std::uint32_t packed = 0xFF000000u + static_cast<std::uint32_t>(red & 0xFF) * 65536u +
                                 static_cast<std::uint32_t>(green & 0xFF) * 256u + static_cast<std::uint32_t>(blue & 0xFF);
    return static_cast<int>(packed);
}

int fillRectangle(int left, int top, int right, int bottom, int colour, int fill) {
    recordCall("fillRectangle");
    DrawContext& context = store().context;
    if (context.renderer == nullptr) return -1;
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    if (left == right || top == bottom || !context.drawing) return 0;
    drawRectangle(SDL_Rect{left, top, right - left, bottom - top}, opaque(colour), fill != 0);
    return 0;
}

int drawImageRotated(int x, int y, double scale, double angleRadians, int image, int transparent, int mirror) {
    recordCall("drawImageRotated");
    DrawContext& context = store().context;
    const Picture* picture = pictureFor(image);
    if (picture == nullptr || scale == 0.0 || context.renderer == nullptr) return -1;
    if (!context.drawing) return 0;
    // A negative scale is the same picture turned half a circle.
    if (scale < 0.0) {
        scale = -scale;
        angleRadians += halfTurn;
    }
    const double width = picture->width * scale;
    const double height = picture->height * scale;
    const SDL_FRect target{static_cast<float>(x - width / 2.0), static_cast<float>(y - height / 2.0),
                           static_cast<float>(width), static_cast<float>(height)};
    usePicture(*picture, transparent);
    const double degrees = std::fmod(angleRadians, 2.0 * halfTurn) * (180.0 / halfTurn);
    drawCopyTurned(picture->place.texture, picture->place.source, target, degrees, mirror == 1 ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE);
    return 0;
}

int drawImageQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int image, int transparent) {
    recordCall("drawImageQuad");
    DrawContext& context = store().context;
    const Picture* picture = pictureFor(image);
    if (picture == nullptr || context.renderer == nullptr) return -1;
    const bool upright = x1 == x4 && x2 == x3 && y1 == y2 && y3 == y4;
    if (upright && (x3 == x1 || y3 == y1)) return -1;
    if (!context.drawing) return 0;
    usePicture(*picture, transparent);
    if (upright) {
        // A plain stretched copy: exact on every renderer, where geometry would lose the last
        // texel row and column on the software one. Reversed corners mirror the picture.
        const int flip = (x3 < x1 ? SDL_FLIP_HORIZONTAL : 0) | (y3 < y1 ? SDL_FLIP_VERTICAL : 0);
        const SDL_Rect target{std::min(x1, x3), std::min(y1, y3), std::abs(x3 - x1), std::abs(y3 - y1)};
        drawCopyFlipped(picture->place.texture, picture->place.source, target, static_cast<SDL_RendererFlip>(flip));
        return 0;
    }
    const SDL_FPoint corners[4] = {{static_cast<float>(x1), static_cast<float>(y1)},
                                   {static_cast<float>(x2), static_cast<float>(y2)},
                                   {static_cast<float>(x3), static_cast<float>(y3)},
                                   {static_cast<float>(x4), static_cast<float>(y4)}};
    drawQuad(picture->place.texture, picture->place.source, corners);
    return 0;
}
