// Fonts and text. The font matching (matchFaces, seams.h) offers the faces, SDL_ttf rasterises
// each character once into atlas textures (a white body and a black edge), and every later
// drawing of that character is two copies from the atlas with the body tinted by the colour.
#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/draw/atlas.h"
#include "platform/draw/context.h"
#include "platform/draw/record.h"
#include "platform/draw/text_store.h"
#include "platform/platform.h"
#include "platform/seams.h"

namespace text {

TextStore& store() {
    static TextStore instance;
    return instance;
}

void report(const char* face, const char* why) { std::fprintf(stderr, "velmora: font \"%s\": %s\n", face, why); }

// ---------------------------------------------------------------------------------------------
// UTF-8
// ---------------------------------------------------------------------------------------------

int sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

// Reads the character at text[at]; a malformed or cut sequence reads as U+FFFD and moves on by
// one byte, so bad bytes show as one replacement each and never swallow good characters.
std::uint32_t nextCharacter(const char* text, int length, int& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const int bytes = sequenceLength(lead);
    if (bytes == 1) {
        ++at;
        return lead;
    }
    if (bytes == 0 || at + bytes > length) {
        ++at;
        return replacementCharacter;
    }
    static constexpr std::uint32_t leadMask[5] = {0, 0, 0x1F, 0x0F, 0x07};
    static constexpr std::uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    std::uint32_t codepoint = lead & leadMask[bytes];
    for (int i = 1; i < bytes; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            ++at;
            return replacementCharacter;
        }
        codepoint = (codepoint << 6) | (next & 0x3Fu);
    }
    if (codepoint < smallest[bytes] || codepoint > 0x10FFFF || (codepoint >= 0xD800 && codepoint <= 0xDFFF)) {
        ++at;
        return replacementCharacter;
    }
    at += bytes;
    return codepoint;
}

// Where a text cut to length bytes must end so that no character is split.
int cutAtCharacter(const char* text, int length) {
    int lead = length - 1;
    for (int back = 0; lead > 0 && back < 3 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80; ++back) --lead;
    const int bytes = sequenceLength(static_cast<unsigned char>(text[lead]));
    return bytes > 1 && lead + bytes > length ? lead : length;
}

// Control characters move nothing and show nothing: the text is one line.
bool isControl(std::uint32_t codepoint) { return codepoint < 0x20 || codepoint == 0x7F; }

// ---------------------------------------------------------------------------------------------
// Faces
// ---------------------------------------------------------------------------------------------

// The language whose characters the font must cover, from the character set number the game
// passes (the usual Windows values). Anything unknown, and -1, is the Japanese default.
const char* languageFor(int characterSet) {
    struct Entry {
        int characterSet;
        const char* language;
    };
    static constexpr Entry table[] = {{0, "en"},   {128, "ja"}, {129, "ko"}, {130, "ko"},   {134, "zh-cn"},
                                      {136, "zh-tw"}, {161, "el"}, {162, "tr"}, {163, "vi"}, {177, "he"},
                                      {178, "ar"},  {186, "lt"}, {204, "ru"}, {222, "th"},   {238, "pl"}};
    for (const Entry& entry : table) {
        if (entry.characterSet == characterSet) return entry.language;
    }
    return "ja";
}

void closeFace(Face& face) {
    face.ttf = nullptr;
    face.coverage.reset();
}

TTF_Font* openFaceFile(const std::string& file, int index, int size) {
    TextStore& s = store();
    for (const OpenFace& open : s.openFaces) {
        if (open.file == file && open.index == index) return open.ttf.get();
    }
    // At 72 dpi a point is a pixel, so the em square is exactly the asked character height.
    s.openFaces.push_back(
        OpenFace{file, index, std::unique_ptr<TTF_Font, FontClose>(TTF_OpenFontIndexDPI(file.c_str(), size, index, 72, 72))});
    return s.openFaces.back().ttf.get();
}

// Sets the shared face up as this font draws its bodies (edge false) or its edges.
void useFace(const Font& font, const Face& face, bool edge) {
    const int style = (face.synthesiseBold ? TTF_STYLE_BOLD : 0) | (face.synthesiseItalic ? TTF_STYLE_ITALIC : 0);
    TTF_SetFontSizeDPI(face.ttf, font.size, 72, 72);
    TTF_SetFontStyle(face.ttf, style);
    TTF_SetFontHinting(face.ttf, font.antiAliased ? TTF_HINTING_NORMAL : TTF_HINTING_MONO);
    TTF_SetFontOutline(face.ttf, edge ? font.edge : 0);
}

bool openFace(const Font& font, Face& face) {
    if (face.openTried) return face.ttf != nullptr;
    face.openTried = true;
    face.ttf = openFaceFile(face.file, face.index, font.size);
    if (face.ttf == nullptr) return false;
    useFace(font, face, false);
    face.bodyAscent = TTF_FontAscent(face.ttf);
    if (font.edge > 0) {
        useFace(font, face, true);
        face.edgeAscent = TTF_FontAscent(face.ttf);
    }
    return true;
}

// The first face of the chain that has the character, or -1.
int faceFor(Font& font, std::uint32_t codepoint) {
    for (std::size_t i = 0; i < font.faces.size(); ++i) {
        Face& face = font.faces[i];
        if (face.coverage != nullptr && !face.coverage->has(codepoint)) continue;
        if (!openFace(font, face)) continue;
        if (TTF_GlyphIsProvided32(face.ttf, codepoint) != 0) return static_cast<int>(i);
    }
    return -1;
}

// The fallback chain for a request: the font matching offers every face it has, best first; the
// best face that covers the language leads (it sets the baseline and draws the bulk of the text),
// and the next faces in offered order stand behind it for any character it lacks.
bool findFaces(const char* name, int weight, bool italic, const char* language, int pixelSize,
               std::vector<Face>& chain, std::string& why) {
    std::vector<OfferedFace> offered;
    if (!matchFaces(FaceRequest{name, weight, italic, language, pixelSize}, 2 * mostFacesPerFont, offered, why)) {
        return false;
    }
    if (offered.empty()) {
        why = "no font can be made: the system's font matching found no face at all";
        return false;
    }
    std::size_t covering = 0;
    for (std::size_t i = 0; i < offered.size(); ++i) {
        if (!offered[i].coversLanguage) continue;
        covering = i;
        break;
    }
    const auto asFace = [](OfferedFace& from) {
        Face face;
        face.file = std::move(from.file);
        face.index = from.index;
        face.family = std::move(from.family);
        face.coverage = std::move(from.coverage);
        face.synthesiseBold = from.synthesiseBold;
        face.synthesiseItalic = from.synthesiseItalic;
        return face;
    };
    chain.push_back(asFace(offered[covering]));
    for (std::size_t i = 0; i < offered.size() && chain.size() < mostFacesPerFont; ++i) {
        if (i != covering) chain.push_back(asFace(offered[i]));
    }
    return true;
}

bool ensureTtf() {
    TextStore& s = store();
    if (TTF_WasInit() != 0) return true;
    if (TTF_Init() != 0) return false;
    s.ownsTtf = true;
    return true;
}

void releaseFont(Font& font) {
    for (Face& face : font.faces) closeFace(face);
    font = Font{};
}

void forgetEnlarged(int handle) {
    std::vector<EnlargedFont>& enlarged = store().enlarged;
    std::erase_if(enlarged, [handle](const EnlargedFont& twin) { return handle < 0 || twin.handle == handle; });
}

Font* fontFor(int handle) {
    TextStore& s = store();
    if (handle < 0 || static_cast<std::size_t>(handle) >= s.fonts.size()) return nullptr;
    Font& font = s.fonts[static_cast<std::size_t>(handle)];
    return font.made ? &font : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Glyph atlas
// ---------------------------------------------------------------------------------------------

// Copies the inked part of a rendered glyph into the atlas. originX and originY place the
// surface's top-left corner relative to the pen on the line's top edge.
Sprite addToAtlas(Font& font, SDL_Surface* rendered, int originX, int originY) {
    Sprite sprite;
    if (rendered == nullptr) return sprite;
    SDL_Surface* argb = rendered->format->format == SDL_PIXELFORMAT_ARGB8888
                            ? rendered
                            : SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ARGB8888, 0);
    if (argb == nullptr) return sprite;
    int left = argb->w, top = argb->h, right = -1, bottom = -1;
    for (int row = 0; row < argb->h; ++row) {
        auto* pixel = reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(argb->pixels) + row * argb->pitch);
        for (int column = 0; column < argb->w; ++column) {
            std::uint32_t alpha = pixel[column] >> 24;
            if (!font.antiAliased) {
                alpha = alpha >= 128 ? 0xFF : 0;
                pixel[column] = (pixel[column] & 0x00FFFFFFu) | (alpha << 24);
            }
            if (alpha == 0) continue;
            left = std::min(left, column);
            right = std::max(right, column);
            top = std::min(top, row);
            bottom = std::max(bottom, row);
        }
    }
    AtlasPlace place;
    if (right >= 0) {
        if (placeInAtlas(argb, SDL_Rect{left, top, right - left + 1, bottom - top + 1}, false, place)) {
            sprite.page = place.texture;
            sprite.source = place.source;
            sprite.offsetX = originX + left;
            sprite.offsetY = originY + top;
        } else if (!font.atlasFailureReported) {
            const std::string why = std::string("no texture for its glyphs (") + SDL_GetError() + ")";
            report(font.name.c_str(), why.c_str());
            font.atlasFailureReported = true;
        }
    }
    if (argb != rendered) SDL_FreeSurface(argb);
    return sprite;
}

std::uint32_t slotHash(std::uint32_t codepoint) { return codepoint * 2654435761u; }

int findGlyph(const Font& font, std::uint32_t codepoint) {
    if (font.slots.empty()) return -1;
    const std::size_t mask = font.slots.size() - 1;
    for (std::size_t slot = slotHash(codepoint) & mask;; slot = (slot + 1) & mask) {
        const int entry = font.slots[slot];
        if (entry == 0) return -1;
        if (font.glyphs[static_cast<std::size_t>(entry - 1)].codepoint == codepoint) return entry - 1;
    }
}

void indexGlyph(Font& font, int glyph) {
    const std::size_t mask = font.slots.size() - 1;
    std::size_t slot = slotHash(font.glyphs[static_cast<std::size_t>(glyph)].codepoint) & mask;
    while (font.slots[slot] != 0) slot = (slot + 1) & mask;
    font.slots[slot] = glyph + 1;
}

// Renders the character into the atlas the first time it is drawn. A character that no face
// has is drawn from the leading face (its missing-glyph box) and noted for one stderr line.
int addGlyph(Font& font, std::uint32_t codepoint) {
    int faceIndex = faceFor(font, codepoint);
    if (faceIndex < 0) {
        Scratch& scratch = store().scratch;
        if (scratch.newlyMissingCount < mostReportedPerLine) {
            scratch.newlyMissing[scratch.newlyMissingCount++] = codepoint;
        } else {
            ++scratch.newlyMissingOverflow;
        }
        faceIndex = 0;
    }
    Face& face = font.faces[static_cast<std::size_t>(faceIndex)];
    Glyph glyph;
    glyph.codepoint = codepoint;
    // Faces of the chain differ in ascent; all sit on the leading face's baseline.
    const int shift = font.ascent - face.bodyAscent;
    int minX = 0, maxX = 0, minY = 0, maxY = 0, advance = 0;
    useFace(font, face, false);
    if (TTF_GlyphMetrics32(face.ttf, codepoint, &minX, &maxX, &minY, &maxY, &advance) == 0) {
        glyph.advance = advance;
        const SDL_Color white{0xFF, 0xFF, 0xFF, 0xFF};
        SDL_Surface* body = TTF_RenderGlyph32_Blended(face.ttf, codepoint, white);
        // The rendered surface starts at the pen unless the glyph reaches left of it, and at the
        // ascent line unless the glyph rises above it.
        glyph.body = addToAtlas(font, body, std::min(0, minX), shift + std::min(0, face.bodyAscent - maxY));
        if (body != nullptr) SDL_FreeSurface(body);
        if (font.edge > 0) useFace(font, face, true);
        if (font.edge > 0 && TTF_GlyphMetrics32(face.ttf, codepoint, &minX, &maxX, &minY, &maxY, &advance) == 0) {
            const SDL_Color black{0, 0, 0, 0xFF};
            SDL_Surface* edge = TTF_RenderGlyph32_Blended(face.ttf, codepoint, black);
            // The stroked glyph is laid out as if its pen stood one edge width up and left.
            glyph.edge = addToAtlas(font, edge, -font.edge + std::min(0, minX),
                                    shift - font.edge + std::min(0, face.edgeAscent - maxY));
            if (edge != nullptr) SDL_FreeSurface(edge);
        }
    }
    if ((font.glyphs.size() + 1) * 2 > font.slots.size()) {
        font.slots.assign(std::max<std::size_t>(256, font.slots.size() * 2), 0);
        for (std::size_t i = 0; i < font.glyphs.size(); ++i) indexGlyph(font, static_cast<int>(i));
    }
    font.glyphs.push_back(glyph);
    const int index = static_cast<int>(font.glyphs.size()) - 1;
    indexGlyph(font, index);
    return index;
}

void reportNewlyMissing(const Font& font) {
    Scratch& scratch = store().scratch;
    if (scratch.newlyMissingCount == 0) return;
    char line[mostReportedPerLine * 12 + 96];
    int used = std::snprintf(line, sizeof line, "no installed face has");
    for (int i = 0; i < scratch.newlyMissingCount; ++i) {
        used += std::snprintf(line + used, sizeof line - static_cast<std::size_t>(used), "%s U+%04X", i == 0 ? "" : ",",
                              static_cast<unsigned>(scratch.newlyMissing[i]));
    }
    if (scratch.newlyMissingOverflow > 0) {
        used += std::snprintf(line + used, sizeof line - static_cast<std::size_t>(used), " and %d more",
                              scratch.newlyMissingOverflow);
    }
    std::snprintf(line + used, sizeof line - static_cast<std::size_t>(used), "; drawn as boxes");
    report(font.name.c_str(), line);
    scratch.newlyMissingCount = 0;
    scratch.newlyMissingOverflow = 0;
}

// The font's faces at factor times its size, made when a picture enlarged that much first
// shows its text; nullptr when its leading face does not open at that size.
Font* enlargedFont(int handle, const Font& base, int factor) {
    std::vector<EnlargedFont>& enlarged = store().enlarged;
    for (EnlargedFont& twin : enlarged) {
        if (twin.handle == handle && twin.factor == factor) return twin.font.made ? &twin.font : nullptr;
    }
    EnlargedFont twin;
    twin.handle = handle;
    twin.factor = factor;
    Font& font = twin.font;
    font.name = base.name;
    font.size = std::min(base.size * factor, largestSize);
    font.edge = base.edge * factor;
    font.antiAliased = base.antiAliased;
    for (const Face& from : base.faces) {
        Face face;
        face.file = from.file;
        face.index = from.index;
        face.family = from.family;
        face.coverage = from.coverage;
        face.synthesiseBold = from.synthesiseBold;
        face.synthesiseItalic = from.synthesiseItalic;
        font.faces.push_back(std::move(face));
    }
    if (!font.faces.empty() && openFace(font, font.faces.front())) {
        font.ascent = font.faces.front().bodyAscent;
        font.slots.assign(256, 0);
        font.made = true;
    }
    enlarged.push_back(std::move(twin));
    return enlarged.back().font.made ? &enlarged.back().font : nullptr;
}

// Formats into the fixed buffer; the length, or -1 when the format cannot be printed.
int formatText(const char* format, std::va_list values) {
    char* text = store().scratch.text;
    const int printed = std::vsnprintf(text, textCapacity, format, values);
    if (printed < 0) {
        text[0] = '\0';
        return -1;
    }
    int length = printed < textCapacity ? printed : cutAtCharacter(text, textCapacity - 1);
    text[length] = '\0';
    return static_cast<int>(std::strlen(text));
}

// ---------------------------------------------------------------------------------------------
// Texts kept as pictures
// ---------------------------------------------------------------------------------------------

bool sameColour(SDL_Color a, SDL_Color b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

TextPicture* findPicture(int handle, int factor, int x, int y, int colour, const char* text) {
    for (TextPicture& picture : store().pictures) {
        if (picture.handle == handle && picture.factor == factor && picture.x == x && picture.y == y &&
            picture.colour == colour && picture.text == text) {
            return &picture;
        }
    }
    return nullptr;
}

// Notes the text as the font's last; true when the font drew the same the time before.
bool heldSinceLast(int handle, int factor, int x, int y, int colour, const char* text) {
    std::vector<LastText>& last = store().lastTexts;
    auto found = std::find_if(last.begin(), last.end(), [&](const LastText& t) { return t.handle == handle; });
    if (found == last.end()) {
        last.push_back(LastText{handle, factor, x, y, colour, text});
        return false;
    }
    const bool same = found->factor == factor && found->x == x && found->y == y && found->colour == colour && found->text == text;
    if (!same) *found = LastText{handle, factor, x, y, colour, text};
    return same;
}

std::size_t picturesOf(int handle, int factor) {
    std::size_t count = 0;
    for (const TextPicture& picture : store().pictures) count += picture.handle == handle && picture.factor == factor ? 1 : 0;
    return count;
}

// The texture a text's picture is drawn in: the format of the pixels it is copied into, so that
// every blend rounds as it does there.
Uint32 pictureFormat(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    SDL_Window* window = SDL_RenderGetWindow(renderer);
    if (window != nullptr && SDL_GetRendererInfo(renderer, &info) == 0 && std::strcmp(info.name, "software") == 0) {
        const Uint32 format = SDL_GetWindowPixelFormat(window);
        if (format != SDL_PIXELFORMAT_UNKNOWN) return format;
    }
    return SDL_PIXELFORMAT_ARGB8888;
}

// The glyph copies of a laid-out text, edges first, as drawTextFormatted makes them.
struct LaidOut {
    const Font& font;
    int count;
    int left;
    int top;
};

template <typename Copy>
void forEachCopy(const LaidOut& text, bool edges, Copy&& copy) {
    const Scratch& scratch = store().scratch;
    for (int i = 0; i < text.count; ++i) {
        const Glyph& glyph = text.font.glyphs[static_cast<std::size_t>(scratch.glyph[i])];
        const Sprite& sprite = edges ? glyph.edge : glyph.body;
        if (sprite.page == nullptr) continue;
        copy(sprite, SDL_Rect{text.left + scratch.pen[i] + sprite.offsetX, text.top + sprite.offsetY, sprite.source.w,
                              sprite.source.h});
    }
}

// Draws the laid-out text over its background into a texture of its own, with the very copies
// that draw it into the back buffer; false when the renderer cannot draw into a texture.
bool drawPicture(TextPicture& picture, const LaidOut& text, SDL_Color edgeTint, SDL_Color bodyTint) {
    SDL_Renderer* renderer = drawContext().renderer;
    if (SDL_RenderTargetSupported(renderer) != SDL_TRUE) return false;
    const SDL_Rect& area = picture.area;
    // Everything asked so far is drawn first: SDL's OpenGL renderer sets its state as it makes
    // a texture, under the feet of the drawings it still holds.
    SDL_RenderFlush(renderer);
    texturesChanged();
    picture.texture.reset(SDL_CreateTexture(renderer, pictureFormat(renderer), SDL_TEXTUREACCESS_TARGET, area.w, area.h));
    SDL_Texture* texture = picture.texture.get();
    if (texture == nullptr) return false;
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    SDL_Texture* previous = SDL_GetRenderTarget(renderer);
    if (SDL_SetRenderTarget(renderer, texture) != 0) return false;
    // Filled, not cleared: making a texture leaves SDL's OpenGL renderer believing texturing is
    // on when it is off, and only a drawing without a texture (a clear is none) sets it right.
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer, picture.background.r, picture.background.g, picture.background.b, 0xFF);
    SDL_RenderFillRect(renderer, nullptr);
    const auto copy = [&](const Sprite& sprite, SDL_Rect target) {
        target.x -= area.x;
        target.y -= area.y;
        SDL_RenderCopy(renderer, sprite.page, &sprite.source, &target);
    };
    tintAtlas(edgeTint.r, edgeTint.g, edgeTint.b);
    forEachCopy(text, true, copy);
    tintAtlas(bodyTint.r, bodyTint.g, bodyTint.b);
    forEachCopy(text, false, copy);
    return SDL_SetRenderTarget(renderer, previous) == 0;
}

}  // namespace text

using namespace text;

void releaseFonts() {
    TextStore& s = store();
    s.pictures.clear();
    s.lastTexts.clear();
    forgetEnlarged(-1);
    for (Font& font : s.fonts) releaseFont(font);
    s.fonts.clear();
    s.openFaces.clear();
    if (s.ownsTtf) TTF_Quit();
    s.ownsTtf = false;
}

static int makeFontIn(const char* faceName, int size, int thickness, int fontType, int characterSet, int edgeSize,
                      int italic, int handle) {
    const char* name = faceName != nullptr ? faceName : "";
    if (handle < -1 || handle >= mostHandles) {
        report(name, "the handle is out of range");
        return -1;
    }
    if (size <= 0) size = 16;
    size = std::min(size, largestSize);
    if (thickness < 0) thickness = 6;
    const int weight = thickness == 0 ? 400 : std::min(thickness, 10) * 100;
    if (fontType < 0) fontType = 0;
    const int edgeWidth = std::min(edgeSize < 0 ? 1 : edgeSize, largestEdge);
    const bool edged = (fontType & 1) != 0 || edgeSize > 1;
    const char* language = languageFor(characterSet);

    if (!ensureTtf()) {
        const std::string why = std::string("the font renderer does not start (") + TTF_GetError() + ")";
        report(name, why.c_str());
        return -1;
    }
    Font font;
    font.name = name;
    font.size = size;
    font.edge = edged ? edgeWidth : 0;
    font.antiAliased = (fontType & (2 | 16 | 32)) != 0;
    std::string why;
    if (!findFaces(name, weight, italic == 1, language, size, font.faces, why)) {
        report(name, why.c_str());
        return -1;
    }
    // The leading face must open: it draws whatever no face has.
    std::string failures;
    while (!font.faces.empty() && !openFace(font, font.faces.front())) {
        failures += (failures.empty() ? "" : "; ") + font.faces.front().file + ": " + TTF_GetError();
        closeFace(font.faces.front());
        font.faces.erase(font.faces.begin());
    }
    if (font.faces.empty()) {
        report(name, ("no matching face can be opened (" + failures + ")").c_str());
        return -1;
    }
    font.ascent = font.faces.front().bodyAscent;
    font.glyphs.reserve(128);
    font.slots.assign(256, 0);
    font.made = true;

    TextStore& s = store();
    if (handle == -1) {
        s.fonts.push_back(std::move(font));
        return static_cast<int>(s.fonts.size()) - 1;
    }
    if (static_cast<std::size_t>(handle) >= s.fonts.size()) s.fonts.resize(static_cast<std::size_t>(handle) + 1);
    forgetEnlarged(handle);
    releaseFont(s.fonts[static_cast<std::size_t>(handle)]);
    s.fonts[static_cast<std::size_t>(handle)] = std::move(font);
    return handle;
}

// Memory that runs out while the font is made refuses the font as a missing face does: one line,
// and the game goes on without it.
int makeFont(const char* faceName, int size, int thickness, int fontType, int characterSet, int edgeSize, int italic,
             int handle) {
    recordCall("makeFont");
    try {
        return makeFontIn(faceName, size, thickness, fontType, characterSet, edgeSize, italic, handle);
    } catch (const std::bad_alloc&) {
        report(faceName != nullptr ? faceName : "", "does not fit in memory");
        return -1;
    }
}

int drawTextFormatted(int x, int y, int colour, int font, const char* format, ...) {
    recordCall("drawTextFormatted");
    Font* chosen = fontFor(font);
    if (chosen == nullptr || format == nullptr) return -1;
    std::va_list values;
    va_start(values, format);
    const int length = formatText(format, values);
    va_end(values);
    if (length < 0) return -1;
    if (length == 0) return 0;
    const DrawContext& context = drawContext();
    if (context.renderer == nullptr) return -1;
    if (!context.drawing) return 0;

    // On an enlarged picture the text is laid out in the screen's pixels with the enlarged
    // font, from the screen pixel where the picture's (x, y) lands.
    const int factor = context.textScale;
    Font* enlarged = factor > 1 ? enlargedFont(font, *chosen, factor) : nullptr;
    const bool overlay = enlarged != nullptr;
    if (overlay) chosen = enlarged;
    const int scaleBy = overlay ? factor : 1;
    Scratch& scratch = store().scratch;

    // A text kept as a picture is one copy where only its background lies under it. Texts are
    // kept in the pixels they are drawn in: the picture's, or the screen's as overlays.
    const bool picturesApply = overlay || factor == 1;
    TextPicture* picture = picturesApply ? findPicture(font, scaleBy, x, y, colour, scratch.text) : nullptr;
    SDL_Color under{};
    if (picture != nullptr && !(onlyClearUnder(picture->area, scaleBy, under) && sameColour(under, picture->background))) {
        picture = nullptr;
    }
    if (picture != nullptr && !overlay) {
        heldSinceLast(font, scaleBy, x, y, colour, scratch.text);
        chosen->lastTint = opaqueColour(colour);
        drawCopy(picture->texture.get(), SDL_Rect{0, 0, picture->area.w, picture->area.h}, picture->area);
        return 0;
    }

    const int left = x * scaleBy + chosen->edge;
    const int top = y * scaleBy + chosen->edge;
    const int right = context.width * scaleBy;
    int count = 0;
    int pen = 0;
    for (int at = 0; at < length && left + pen < right;) {
        const std::uint32_t codepoint = nextCharacter(scratch.text, length, at);
        if (isControl(codepoint)) continue;
        int glyph = findGlyph(*chosen, codepoint);
        if (glyph < 0) glyph = addGlyph(*chosen, codepoint);
        scratch.glyph[count] = glyph;
        scratch.pen[count] = pen;
        ++count;
        pen += chosen->glyphs[static_cast<std::size_t>(glyph)].advance;
    }
    reportNewlyMissing(*chosen);
    const LaidOut laidOut{*chosen, count, left, top};

    // Where the text's pixels go, inside the picture.
    SDL_Rect area{};
    if (picturesApply && picture == nullptr) {
        const SDL_Rect inside{0, 0, context.width * scaleBy, context.height * scaleBy};
        const auto extend = [&](const Sprite&, const SDL_Rect& target) {
            SDL_Rect shown{};
            if (SDL_IntersectRect(&target, &inside, &shown) != SDL_TRUE) return;
            if (area.w == 0) {
                area = shown;
            } else {
                SDL_UnionRect(&area, &shown, &area);
            }
        };
        forEachCopy(laidOut, true, extend);
        forEachCopy(laidOut, false, extend);
    }
    const bool onClear = area.w > 0 && onlyClearUnder(area, scaleBy, under);

    // Every edge first, then every body: an edge never covers the neighbouring character.
    const auto copy = [&](const Sprite& sprite, const SDL_Rect& target) {
        if (overlay) {
            drawOverlayCopy(sprite.page, sprite.source, target);
        } else {
            drawCopy(sprite.page, sprite.source, target);
        }
    };
    if (picture != nullptr) drawOverlayTextPicture(picture->texture.get(), picture->area);
    const SDL_Color edgeTint = chosen->lastTint;
    tintAtlas(edgeTint.r, edgeTint.g, edgeTint.b);
    forEachCopy(laidOut, true, copy);
    chosen->lastTint = opaqueColour(colour);
    tintAtlas(chosen->lastTint.r, chosen->lastTint.g, chosen->lastTint.b);
    forEachCopy(laidOut, false, copy);
    if (picture != nullptr) endOverlayTextPicture();

    // Held since the last pass on a plain background: from the next pass on, one copy.
    const bool held = heldSinceLast(font, scaleBy, x, y, colour, scratch.text);
    if (held && onClear && picture == nullptr && picturesOf(font, scaleBy) < mostTextPicturesPerFont) {
        TextPicture made;
        made.handle = font;
        made.factor = scaleBy;
        made.x = x;
        made.y = y;
        made.colour = colour;
        made.background = under;
        made.text = scratch.text;
        made.area = area;
        if (drawPicture(made, laidOut, edgeTint, chosen->lastTint)) store().pictures.push_back(std::move(made));
    }
    return 0;
}
