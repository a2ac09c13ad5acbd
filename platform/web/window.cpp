// The window group in a browser: the page's canvas is the window. The frame loop stays the
// game's own blocking loop; presentFrame hands the picture to the browser and sleeps until its
// next animation frame, so the game steps once per displayed frame, and not at all while the page
// is hidden. The picture keeps its size in pixels and is shown at the largest whole number of
// screen pixels per picture pixel that the page's pixel ratio gives, each a sharp square.
#include <SDL.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/draw/context.h"
#include "platform/draw/record.h"
#include "platform/platform.h"
#include "platform/seams.h"

namespace {

struct WebWindow {
    int width = defaultScreenWidth;
    int height = defaultScreenHeight;
    char caption[256] = "";
    bool initialised = false;
    int factor = 1;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* canvas = nullptr;  // the picture at its own size, when it is enlarged
    double passStartedMs = 0.0;
};

WebWindow& window() {
    static WebWindow instance;
    return instance;
}

// The browser's next animation frame: none comes while the page is hidden.
EM_ASYNC_JS(void, awaitAnimationFrame, (), {
    await new Promise(function(go) { requestAnimationFrame(function() { go(); }); });
});

// Returns once the page is shown and the canvas has the focus.
EM_ASYNC_JS(void, awaitActivePage, (), {
    while (!Module.velmoraActive()) await Module.velmoraWhenActive();
});

EM_JS(int, pageActive, (), { return Module.velmoraActive() ? 1 : 0; });

EM_JS(double, pixelRatio, (), { return window.devicePixelRatio || 1; });

EM_JS(void, setPageTitle, (const char* text), { document.title = UTF8ToString(text); });

// The canvas's own pixels, and its size on the page in the page's units, so that one canvas
// pixel is one pixel of the screen.
EM_JS(void, sizeCanvas, (int width, int height, double ratio), {
    Module.canvas.style.width = (width / ratio) + 'px';
    Module.canvas.style.height = (height / ratio) + 'px';
});

EM_JS(void, countFrame, (double busyMs), {
    Module.velmoraFrames++;
    Module.velmoraBusyMs += busyMs;
});

void storeCaption(WebWindow& w, const char* text) {
    std::size_t length = std::min(std::strlen(text), sizeof w.caption - 1);
    if (length < std::strlen(text)) {
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(w.caption, text, length);
    w.caption[length] = '\0';
}

// Above 1, the picture is drawn into a canvas texture of its own size that showCanvas enlarges
// with nearest-neighbour sampling, and the text is drawn over it at the screen's pixels.
bool makeCanvas(WebWindow& w) {
    if (w.factor == 1) return true;
    w.canvas = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w.width, w.height);
    if (w.canvas == nullptr || SDL_SetRenderTarget(w.renderer, w.canvas) != 0) {
        std::fprintf(stderr, "velmora: the picture cannot be enlarged (%s)\n", SDL_GetError());
        if (w.canvas != nullptr) SDL_DestroyTexture(w.canvas);
        w.canvas = nullptr;
        w.factor = 1;
        return false;
    }
    SDL_SetTextureScaleMode(w.canvas, SDL_ScaleModeNearest);
    SDL_SetTextureBlendMode(w.canvas, SDL_BLENDMODE_NONE);
    return true;
}

void showCanvas(WebWindow& w) {
    const SDL_Rect shown{0, 0, w.width * w.factor, w.height * w.factor};
    SDL_SetRenderTarget(w.renderer, nullptr);
    SDL_RenderCopy(w.renderer, w.canvas, nullptr, &shown);
    drawOverlays(0, 0);
    SDL_RenderFlush(w.renderer);
    SDL_SetRenderTarget(w.renderer, w.canvas);
}

void waitWhilePaused() {
    if (pageActive() != 0) return;
    pauseSounds();
    forgetHeldKeys();
    awaitActivePage();
    resumeSounds();
}

}  // namespace

void recordCall(const char*) {}

void waitUntilActive() {
    if (window().initialised) waitWhilePaused();
}

int setScreenMode(int width, int height, int colourBits, int) {
    if (width <= 0 || height <= 0 || (colourBits != 8 && colourBits != 16 && colourBits != 32)) return -1;
    window().width = width;
    window().height = height;
    return 0;
}

int setLogFileEnabled(int) { return 0; }

int setWindowCaption(const char* text) {
    storeCaption(window(), text);
    setPageTitle(window().caption);
    return 0;
}

// The page shows the program's icon itself, as its favicon.
int setWindowIconId(int) { return 0; }

int setWindowedMode(int) { return 0; }

// Each page runs its own copy: there is nothing to share, so nothing to lock.
int anotherCopyRunning() { return 0; }

// The page's pixel ratio decides the scale; a factor asked for is accepted and changes nothing.
int setWindowScale(int factor) { return factor >= 0 && factor <= 8 ? 0 : -1; }

int initPlatform() {
    WebWindow& w = window();
    if (w.initialised) return 0;
    // SDL keeps its hands off the page's keys: the page's own script reads them (pre.js).
    SDL_SetHint(SDL_HINT_EMSCRIPTEN_KEYBOARD_ELEMENT, "#canvas");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
        std::fprintf(stderr, "velmora: no display: %s\n", SDL_GetError());
        return -1;
    }
    const double ratio = pixelRatio();
    w.factor = std::clamp(static_cast<int>(ratio), 1, 8);
    w.window = SDL_CreateWindow(w.caption, 0, 0, w.width * w.factor, w.height * w.factor, SDL_WINDOW_SHOWN);
    w.renderer = w.window != nullptr ? SDL_CreateRenderer(w.window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    if (w.renderer == nullptr) {
        std::fprintf(stderr, "velmora: no renderer: %s\n", SDL_GetError());
        if (w.window != nullptr) SDL_DestroyWindow(w.window);
        w.window = nullptr;
        SDL_Quit();
        return -1;
    }
    sizeCanvas(w.width * w.factor, w.height * w.factor, ratio);
    attachDrawContext(w.renderer, w.width, w.height);
    if (makeCanvas(w)) drawContext().textScale = w.factor;
    SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 0xFF);
    SDL_RenderClear(w.renderer);
    openSoundOutput();
    openInput();
    w.initialised = true;
    w.passStartedMs = emscripten_get_now();
    return 0;
}

int presentFrame() {
    WebWindow& w = window();
    if (!w.initialised) return -1;
    if (w.canvas != nullptr) showCanvas(w);
    SDL_RenderPresent(w.renderer);
    frameShown();
    countFrame(emscripten_get_now() - w.passStartedMs);
    awaitAnimationFrame();
    w.passStartedMs = emscripten_get_now();
    return 0;
}

int pumpMessages() {
    WebWindow& w = window();
    if (!w.initialised) return -1;
    // SDL's own queue is emptied: the page's script, not SDL, says what the game needs to know.
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
    }
    waitWhilePaused();
    return 0;
}

int shutdownPlatform() {
    WebWindow& w = window();
    if (!w.initialised) return 0;
    closeSoundOutput();
    closeInput();
    releasePicturesAndFonts();
    if (w.canvas != nullptr) SDL_DestroyTexture(w.canvas);
    SDL_DestroyRenderer(w.renderer);
    SDL_DestroyWindow(w.window);
    SDL_Quit();
    w = WebWindow{};
    return 0;
}
