// The scripted window group: no window, a software renderer over an offscreen surface, and
// presentFrame handing control to the script between passes.
#include <SDL.h>
// The replay tool built for node (tools/replay-web/) has the web's libraries, which leave
// SDL_image out: there (VELMORA_NO_PICTURE_SAVING), the back buffer cannot be saved, and says so.
#ifndef VELMORA_NO_PICTURE_SAVING
#include <SDL_image.h>
#endif

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/draw/context.h"
#include "platform/draw/record.h"
#include "platform/platform.h"
#include "platform/rules.h"
#include "platform/scripted/scripted.h"
#include "platform/seams.h"

namespace {

struct SurfaceFree {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};

struct RendererDestroy {
    void operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
};

struct ScriptedWindow {
    int width = defaultScreenWidth;
    int height = defaultScreenHeight;
    bool initialised = false;
    bool anotherCopy = false;
    bool anotherCopyFound = false;
    std::int64_t passes = 0;
    std::function<int(std::int64_t)> presentHook;
    std::vector<std::string>* callLog = nullptr;
    bool drawingEnabled = true;
    bool keepsBackBuffer = false;  // a present leaves the surface as it is, as the host's software path
    std::unique_ptr<SDL_Surface, SurfaceFree> surface;
    std::unique_ptr<SDL_Renderer, RendererDestroy> renderer;  // draws into surface: goes first
};

ScriptedWindow& window() {
    static ScriptedWindow instance;
    return instance;
}

}  // namespace

void recordCall(const char* name) {
    if (window().callLog != nullptr) window().callLog->emplace_back(name);
}

void waitUntilActive() {}

namespace scripted {

void resetWindowAndKeys() {
    ScriptedWindow& w = window();
    w.width = defaultScreenWidth;
    w.height = defaultScreenHeight;
    forgetHeldKeys();
    w.presentHook = nullptr;
    w.callLog = nullptr;
    w.drawingEnabled = true;
    w.keepsBackBuffer = false;
    w.anotherCopy = false;
    drawContext().drawing = true;
}

void setPresentHook(std::function<int(std::int64_t)> hook) { window().presentHook = std::move(hook); }

void setCallLog(std::vector<std::string>* log) { window().callLog = log; }

void setDrawingEnabled(bool enabled) {
    window().drawingEnabled = enabled;
    drawContext().drawing = enabled;
}

void setPresentKeepsBackBuffer(bool keeps) { window().keepsBackBuffer = keeps; }

void setAnotherCopyRunning(bool running) { window().anotherCopy = running; }

#ifndef VELMORA_NO_PICTURE_SAVING
int saveBackBuffer(const char* path) {
    SDL_Surface* pixels = readBackBuffer();
    if (pixels == nullptr) return -1;
    const int saved = IMG_SavePNG(pixels, path);
    SDL_FreeSurface(pixels);
    if (saved != 0) std::fprintf(stderr, "velmora: %s: cannot be written (%s)\n", path, IMG_GetError());
    return saved == 0 ? 0 : -1;
}

int saveBackBuffer(std::FILE* file) {
    SDL_Surface* pixels = readBackBuffer();
    if (pixels == nullptr) return -1;
    SDL_RWops* out = SDL_RWFromFP(file, SDL_FALSE);
    const int saved = out != nullptr ? IMG_SavePNG_RW(pixels, out, 1) : -1;
    SDL_FreeSurface(pixels);
    return saved == 0 ? 0 : -1;
}
#else
int saveBackBuffer(const char* path) {
    std::fprintf(stderr, "velmora: %s: this build cannot save pictures\n", path);
    return -1;
}

int saveBackBuffer(std::FILE*) { return -1; }
#endif

int backBufferPixel(int x, int y) {
    const DrawContext& context = drawContext();
    if (context.renderer == nullptr || x < 0 || y < 0 || x >= context.width || y >= context.height) return -1;
    Uint32 pixel = 0;
    const SDL_Rect one{x, y, 1, 1};
    restoreLostFrame();
    if (SDL_RenderReadPixels(context.renderer, &one, SDL_PIXELFORMAT_ARGB8888, &pixel, 4) != 0) return -1;
    return static_cast<int>(pixel & 0xFFFFFFu);
}

}  // namespace scripted

int setScreenMode(int width, int height, int colourBits, int) {
    recordCall("setScreenMode");
    return keepScreenMode(window().width, window().height, width, height, colourBits);
}

int setLogFileEnabled(int) {
    recordCall("setLogFileEnabled");
    return 0;
}

int setWindowCaption(const char*) {
    recordCall("setWindowCaption");
    return 0;
}

int setWindowIconId(int) {
    recordCall("setWindowIconId");
    return 0;
}

int setWindowedMode(int) {
    recordCall("setWindowedMode");
    return 0;
}

int anotherCopyRunning() { return window().anotherCopyFound ? 1 : 0; }

// The scripted picture is the game's own pixels: there is no screen to enlarge it for.
int setWindowScale(int factor) { return windowScaleAccepted(factor) ? 0 : -1; }

int initPlatform() {
    recordCall("initPlatform");
    ScriptedWindow& w = window();
    if (w.initialised) return 0;
    w.anotherCopyFound = w.anotherCopy;
    if (w.anotherCopy) return -1;
    w.surface.reset(SDL_CreateRGBSurfaceWithFormat(0, w.width, w.height, 32, SDL_PIXELFORMAT_ARGB8888));
    w.renderer.reset(w.surface != nullptr ? SDL_CreateSoftwareRenderer(w.surface.get()) : nullptr);
    if (w.renderer == nullptr) {
        std::fprintf(stderr, "velmora: no offscreen renderer: %s\n", SDL_GetError());
        w.surface.reset();
        return -1;
    }
    attachDrawContext(w.renderer.get(), w.width, w.height);
    drawContext().drawing = w.drawingEnabled;
    openSoundOutput();
    openInput();
    w.passes = 0;
    w.initialised = true;
    return 0;
}

int presentFrame() {
    recordCall("presentFrame");
    ScriptedWindow& w = window();
    if (!w.initialised) return -1;
    const std::int64_t passesCompleted = w.passes++;
    if (w.presentHook && w.presentHook(passesCompleted) != 0) return -1;
    // A real swap may leave the back buffer holding anything; this one leaves it magenta, so
    // that every test and replay relies on the platform keeping the back buffer, not on luck.
    // Or it leaves it as it is, as SDL's software renderer leaves the window's surface.
    if (w.drawingEnabled) {
        finishFrame();
        SDL_RenderFlush(w.renderer.get());
        if (w.keepsBackBuffer) {
            frameShownKept();
        } else {
            SDL_FillRect(w.surface.get(), nullptr, SDL_MapRGB(w.surface->format, 0xFF, 0x00, 0xFF));
            frameShown();
        }
    }
    return 0;
}

int pumpMessages() {
    recordCall("pumpMessages");
    return window().initialised ? 0 : -1;
}

int shutdownPlatform() {
    recordCall("shutdownPlatform");
    ScriptedWindow& w = window();
    if (!w.initialised) return 0;
    closeSoundOutput();
    closeInput();
    releasePicturesAndFonts();
    w.renderer.reset();
    w.surface.reset();
    w.initialised = false;
    return 0;
}
