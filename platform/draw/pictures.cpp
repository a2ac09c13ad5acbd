// Pictures on the SDL renderer: loading with the game's transparency rules, rectangles, turned
// and stretched pictures, and the back buffer they are drawn into.
#include <SDL.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/files/asset_file.h"
#include "platform/draw/atlas.h"
#include "platform/draw/context.h"
#include "platform/draw/record.h"
#include "platform/platform.h"
#include "platform/seams.h"

namespace {

struct Picture {
    AtlasPlace place;
    int width;
    int height;
};

struct PictureStore {
    std::vector<Picture> pictures;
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

// What the PNG decoder said about one picture, caught through its own callbacks so that nothing
// else written to standard error meanwhile (another thread's line) is taken for it, or lost.
struct DecoderReport {
    std::string warnings;  // each without a prefix, joined with "; "
    std::string error;     // what stopped the decoding; empty if nothing did

    void add(std::string& to, const char* message) {
        std::string line = message != nullptr ? message : "";
        for (char& c : line) {
            if (static_cast<unsigned char>(c) < 0x20) c = ' ';
        }
        if (line.empty() || to.size() > 200) return;
        to += (to.empty() ? "" : "; ") + line;
        if (to.size() > 200) to = to.substr(0, 200) + "...";
    }
};

void noteDecoderWarning(png_structp png, png_const_charp message) {
    auto* report = static_cast<DecoderReport*>(png_get_error_ptr(png));
    report->add(report->warnings, message);
}

// The decoder may not return from an error: back to the setjmp of the step that called it.
[[noreturn]] void stopDecoding(png_structp png, png_const_charp message) {
    auto* report = static_cast<DecoderReport*>(png_get_error_ptr(png));
    report->add(report->error, message);
    png_longjmp(png, 1);
}

struct PngSource {
    const unsigned char* next;
    std::size_t left;
};

void readPngBytes(png_structp png, png_bytep into, std::size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->left) png_error(png, "read past the end of the file");
    std::memcpy(into, source->next, count);
    source->next += count;
    source->left -= count;
}

// Everything up to the first IDAT, and the decoder set to give 8-bit RGBA rows: palettes and
// grey expanded, 16-bit samples cut to their high byte, a transparency chunk made alpha, a
// picture without alpha given an opaque one. Holds nothing that a jump back here would skip.
bool readPngInfo(png_structp png, png_infop info, png_uint_32& width, png_uint_32& height) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    if (png_get_rowbytes(png, info) != std::size_t{width} * 4) png_error(png, "unexpected row layout");
    return true;
}

bool readPngRows(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    // Like the image library before it, the chunks after the pixels are not read: they are only
    // IEND here.
    png_read_image(png, rows);
    return true;
}

struct PngReadDeleter {
    png_infop info = nullptr;
    void operator()(png_structp png) { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

// Decodes the picture's chunks into a new RGBA32 surface, or nullptr with report.error set.
SDL_Surface* decodePng(const std::vector<unsigned char>& bytes, DecoderReport& report) {
    std::unique_ptr<png_struct, PngReadDeleter> png(
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &report, stopDecoding, noteDecoderWarning));
    if (png == nullptr) {
        report.error = "out of memory";
        return nullptr;
    }
    png.get_deleter().info = png_create_info_struct(png.get());
    if (png.get_deleter().info == nullptr) {
        report.error = "out of memory";
        return nullptr;
    }
    PngSource source{bytes.data(), bytes.size()};
    png_set_read_fn(png.get(), &source, readPngBytes);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    if (!readPngInfo(png.get(), png.get_deleter().info, width, height)) return nullptr;
    SDL_Surface* rgba = SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(width), static_cast<int>(height), 32,
                                                       SDL_PIXELFORMAT_RGBA32);
    if (rgba == nullptr) {
        report.error = SDL_GetError();
        return nullptr;
    }
    std::vector<png_bytep> rows(height);
    for (png_uint_32 row = 0; row < height; ++row) {
        rows[row] = static_cast<png_bytep>(rgba->pixels) + static_cast<std::ptrdiff_t>(row) * rgba->pitch;
    }
    if (!readPngRows(png.get(), rows.data())) {
        SDL_FreeSurface(rgba);
        return nullptr;
    }
    return rgba;
}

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


}  // namespace

void releasePictures() { store().pictures.clear(); }

int setDrawTarget(int target) {
    recordCall("setDrawTarget");
    DrawContext& context = drawContext();
    if (context.renderer == nullptr || target != backBufferTarget) return -1;
    waitUntilActive();
    context.targetSelected = true;
    return 0;
}

int clearDrawTarget(const ClearArea* area) {
    recordCall("clearDrawTarget");
    DrawContext& context = drawContext();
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
    DecoderReport report;
    SDL_Surface* decoded = decodePng(bytes, report);
    const std::string& warned = report.warnings;
    if (decoded == nullptr) {
        std::fprintf(stderr, "velmora: %s: cannot be decoded (%s)%s%s\n", path, report.error.c_str(),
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
    DrawContext& context = drawContext();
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
    DrawContext& context = drawContext();
    if (context.renderer == nullptr) return -1;
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    if (left == right || top == bottom || !context.drawing) return 0;
    drawRectangle(SDL_Rect{left, top, right - left, bottom - top}, opaqueColour(colour), fill != 0);
    return 0;
}

int drawImageRotated(int x, int y, double scale, double angleRadians, int image, int transparent, int mirror) {
    recordCall("drawImageRotated");
    DrawContext& context = drawContext();
    const Picture* picture = pictureFor(image);
    if (picture == nullptr || scale == 0.0 || context.renderer == nullptr) return -1;
    if (!context.drawing) return 0;
    // A negative scale is the same picture turned half a circle.
    if (scale < 0.0) {
        scale = -scale;
        angleRadians += pi;
    }
    const double width = picture->width * scale;
    const double height = picture->height * scale;
    const SDL_FRect target{static_cast<float>(x - width / 2.0), static_cast<float>(y - height / 2.0),
                           static_cast<float>(width), static_cast<float>(height)};
    usePicture(*picture, transparent);
    const double degrees = std::fmod(angleRadians, 2.0 * pi) * (180.0 / pi);
    drawCopyTurned(picture->place.texture, picture->place.source, target, degrees, mirror == 1 ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE);
    return 0;
}

int drawImageQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int image, int transparent) {
    recordCall("drawImageQuad");
    DrawContext& context = drawContext();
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
