// The window group on the host: one SDL window, the renderer that the picture group draws with,
// the pacing of the frame loop, and the message pump with its paused state. The picture's whole
// scale and its place on the window's output are scaled_picture.cpp; the guard that lets only one
// copy run is instance.cpp; what the window systems offer beyond SDL is desktop.h.
#include <SDL.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "platform/caption.h"
#include "platform/draw/context.h"
#include "platform/draw/record.h"
#include "platform/host/clock.h"
#include "platform/host/desktop.h"
#include "platform/host/instance.h"
#include "platform/host/pacing.h"
#include "platform/host/scaled_picture.h"
#include "platform/host/watch.h"
#include "platform/host/window_state.h"
#include "platform/platform.h"
#include "platform/rules.h"
#include "platform/seams.h"

namespace {

constexpr std::int64_t frameAwaitNs = 500'000'000;
constexpr const char* programIconFile = "Data/icon.png";

HostWindow& window() { return hostWindow(); }

void placeWithFrame(HostWindow& w);
int displayLost();

void sleepUntil(std::int64_t deadlineNs) {
    const timespec deadline{static_cast<time_t>(deadlineNs / nanosPerSecond), static_cast<long>(deadlineNs % nanosPerSecond)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

void releaseInstance(HostWindow& w) {
    if (w.instanceLock >= 0) close(w.instanceLock);
    w.instanceLock = -1;
}

// Showing a frame comes in two halves. The first finishes the drawing: the picture is made
// ready for the output as it is now (scaled_picture.h), the pass's batched drawing is sent, and a
// rasteriser that works only when asked (OpenGL on the CPU) is made to finish it here. The
// second only swaps, so the moment a frame appears does not wander with how much the pass drew.
void prepareBackBuffer(HostWindow& w) {
    finishFrame();
    finishPicture(w);
    SDL_RenderFlush(w.renderer);
    if (w.finishDrawing != nullptr) w.finishDrawing();
}

// SDL's software renderer draws into the window's own surface, and a present copies it out and
// leaves it as it was; OpenGL's back buffer holds nothing known after a swap.
void swapBackBuffer(HostWindow& w) {
    SDL_RenderPresent(w.renderer);
    if (drawContext().copiesPixels) {
        frameShownKept();
    } else {
        frameShown();
    }
}

// Closing destroys the window there and then, as the player asked. The picture group is emptied
// first, so that drawing later in the same pass finds no device and touches nothing.
void destroyWindow(HostWindow& w) {
    releasePicturesAndFonts();
    drawContext().windowClosed = true;
    if (w.renderer != nullptr) SDL_DestroyRenderer(w.renderer);
    if (w.window != nullptr) SDL_DestroyWindow(w.window);
    w.output = SDL_Rect{};
    w.renderer = nullptr;
    w.window = nullptr;
}

bool paused(const HostWindow& w) { return !w.focused || w.minimised; }

void handleEvent(HostWindow& w, const SDL_Event& event) {
    if (event.type == SDL_QUIT) {
        if (!w.closed) destroyWindow(w);
        w.closed = true;
        return;
    }
    // Whatever happens to the window or the renderer, the next frame is drawn whole.
    if (event.type == SDL_WINDOWEVENT || event.type == SDL_RENDER_TARGETS_RESET || event.type == SDL_RENDER_DEVICE_RESET) {
        forgetShownFrame();
    }
    if (event.type != SDL_WINDOWEVENT) return;
    switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            if (!w.closed) destroyWindow(w);
            w.closed = true;
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            w.focused = true;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            w.focused = false;
            forgetHeldKeys();
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            w.minimised = true;
            break;
        case SDL_WINDOWEVENT_RESTORED:
            w.minimised = false;
            break;
        // A new size while paused is shown at once too: the expose the window system sends with
        // it may come before the size has reached the renderer, and then shows the old place.
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_EXPOSED:
            // While running, the next pass shows a fresh picture within a refresh; while paused
            // nothing would, so the last one is shown again.
            if (!w.closed && !w.minimised && paused(w)) {
                drawFrameAgain();
                prepareBackBuffer(w);
                swapBackBuffer(w);
            }
            break;
        default:
            break;
    }
}

// A Wayland connection that failed is looked for before each event, as SDL answers the failure
// with a quit of its own (the game would end as if closed) or, on a later pump, with nothing.
void handlePendingEvents(HostWindow& w) {
    InWindowSystem marked;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        if (connectionLost()) displayLost();
        handleEvent(w, event);
    }
    if (connectionLost()) displayLost();
    // A quit by signal closes the game as closing its window does.
    if (quitAsked() && !w.closed) {
        destroyWindow(w);
        w.closed = true;
    }
    if (w.frameAwaitedUntilNs != 0 && !w.closed) placeWithFrame(w);
}

// While paused the thread sleeps until the window system has news: an event, a failed
// connection (which SDL answers with a quit) or a quit by signal (watch.h wakes the wait). Only
// while the window manager's frame is awaited, for a moment after the start, does it look up as
// often as a running game would.
constexpr int frameLookMs = 16;

void waitWhilePaused(HostWindow& w) {
    if (w.closed || !paused(w)) return;
    pauseSounds();
    while (!w.closed && paused(w)) {
        {
            InWindowSystem marked;
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event, w.frameAwaitedUntilNs != 0 ? frameLookMs : -1) != 0) {
                if (connectionLost()) displayLost();
                handleEvent(w, event);
            }
        }
        handlePendingEvents(w);
    }
    // A game closed while paused goes straight to shutdown, which stops every sound: resuming
    // them first would only let the engine sound out for a moment.
    if (!w.closed) resumeSounds();
    forgetShownFrame();
    restartPacing(w);
}

// Self-paced: each present waits for its own point on a grid of refresh periods (pacing.h), so
// the passes keep the display's rate however long each one took.
void waitForRefresh(HostWindow& w) {
    const std::int64_t now = monotonicNs();
    const std::int64_t showAt = presentAt(w.grid, now);
    if (showAt > now) sleepUntil(showAt);
}

void checkVsync(HostWindow& w) {
    const std::int64_t now = monotonicNs();
    const int seen = w.vsyncPresentsSeen++;
    if (seen > vsyncPresentsSkipped) w.vsyncIntervals[seen - vsyncPresentsSkipped - 1] = now - w.lastPresentNs;
    w.lastPresentNs = now;
    if (seen < vsyncPresentsSkipped + vsyncIntervalsMeasured) return;
    // The median ignores the odd present that a busy moment made late.
    std::int64_t* const middle = w.vsyncIntervals + vsyncIntervalsMeasured / 2;
    std::nth_element(w.vsyncIntervals, middle, w.vsyncIntervals + vsyncIntervalsMeasured);
    const double mismatch =
        std::fabs(static_cast<double>(*middle - w.grid.periodNs)) / static_cast<double>(w.grid.periodNs);
    if (mismatch <= vsyncTolerance) {
        w.vsyncTrusted = true;
        return;
    }
    SDL_RenderSetVSync(w.renderer, 0);
    w.selfPaced = true;
    restartGrid(w.grid);
}

// Under a virtual display the mode has no refresh rate; then the platform assumes the common 60 Hz.
int displayRefreshHz(SDL_Window* sdlWindow) {
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(sdlWindow);
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return 0;
    return mode.refresh_rate;
}

int rendererIndex(const char* name) {
    const int count = SDL_GetNumRenderDrivers();
    for (int index = 0; index < count; ++index) {
        SDL_RendererInfo info{};
        if (SDL_GetRenderDriverInfo(index, &info) == 0 && std::strcmp(info.name, name) == 0) return index;
    }
    return -1;
}

// An X server may refuse what a renderer asks of it (an indirect OpenGL context, as over ssh -X,
// or the memory for one): a refusal only marks that renderer as unusable (desktop.h). A display
// that has gone is found before the renderer is asked for, not by the OpenGL driver inside it.
SDL_Renderer* createRendererOrRefusal(HostWindow& w, int index, Uint32 flags) {
    checkDisplayAnswers(w.window);
    beginNotingRefusals();
    SDL_Renderer* renderer = SDL_CreateRenderer(w.window, index, flags);
    w.refusedRequests = endNotingRefusals(w.window);
    if (renderer != nullptr && w.refusedRequests > 0) {
        SDL_DestroyRenderer(renderer);
        renderer = nullptr;
    }
    // SDL's software renderer would show its frames through OpenGL where it can, and so ask
    // again for what was just refused; it then shows them through X's own images.
    if (w.refusedRequests > 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return renderer;
}

// OpenGL on a software rasteriser (Mesa's, where there is no GPU) reserves most of a gigabyte of
// address space as it starts, and crashes inside itself when a limit (ulimit -v) refuses it some;
// SDL's software renderer draws the game in a tenth of that. Under such a limit OpenGL is left
// out, unless the player asked for it by name.
bool addressSpaceTight() {
    constexpr rlim_t enoughForOpenGl = rlim_t{1} << 30;
    rlimit limit{};
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < enoughForOpenGl;
}

// OpenGL first (it runs on a software rasteriser where there is no GPU), then SDL's own
// software renderer; a player's SDL_RENDER_DRIVER, as every SDL game honours it, goes before
// both.
bool makeRenderer(HostWindow& w, bool vsync) {
    // The game draws only RGBA pictures, glyphs and flat colours, which OpenGL's fixed pipeline
    // draws to the same pixels. SDL's shader programs are for video frames and colour spaces the
    // game never uses; building them is most of the renderer's start on a software rasteriser.
    // A player's own setting still wins (SDL reads it from the environment first).
    SDL_SetHint(SDL_HINT_RENDER_OPENGL_SHADERS, "0");
    // Nor does it use a depth buffer, which SDL asks for unless told otherwise. Without one,
    // Mesa's software rasteriser takes an upright copy for the rectangle it is, and lets a
    // picture reaching past the window's edge be cut by the rasteriser itself, pixel by pixel,
    // instead of cutting its triangles into new ones first.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    const Uint32 vsyncFlag = vsync ? Uint32{SDL_RENDERER_PRESENTVSYNC} : 0u;
    const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    const bool tight = addressSpaceTight();
    // SDL's software renderer would otherwise show its frames through OpenGL: a whole-window
    // upload and a whole-window quad every frame, several times what it draws. On X11 it shows
    // them through X's shared images instead, for a copy. (Elsewhere it has only OpenGL to show
    // them with.) A player's SDL_FRAMEBUFFER_ACCELERATION still wins.
    if (tight || std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    // SDL's software renderer has no vsync of its own: asked for it, it sleeps whole milliseconds
    // between presents (16 for 60 Hz, some 62.5 passes a second), which can pass for the display's
    // rate. So it is never asked, and the game paces it itself, as it does where nothing is asked.
    const bool askedSoftware = asked != nullptr && std::strcmp(asked, "software") == 0;
    const struct {
        const char* name;
        Uint32 flags;
    } choices[] = {{asked != nullptr ? asked : "", askedSoftware ? Uint32{SDL_RENDERER_SOFTWARE} : vsyncFlag},
                   {tight ? "" : "opengl", SDL_RENDERER_ACCELERATED | vsyncFlag},
                   {"software", SDL_RENDERER_SOFTWARE}};
    for (const auto& choice : choices) {
        const int index = rendererIndex(choice.name);
        if (index < 0) continue;
        w.renderer = createRendererOrRefusal(w, index, choice.flags);
        if (w.renderer == nullptr) continue;
        attachDrawContext(w.renderer, w.width, w.height);
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(w.renderer, &info);
        w.selfPaced = (info.flags & SDL_RENDERER_PRESENTVSYNC) == 0;
        w.finishDrawing = std::strcmp(info.name, "opengl") == 0
                              ? reinterpret_cast<void (*)()>(SDL_GL_GetProcAddress("glFinish"))
                              : nullptr;
        return true;
    }
    return false;
}

// The client area's top-left corner goes where the outer window's would if the outer window were
// centred: half the space the frame leaves, counted from the screen's corner, so the client sits
// off centre by half the frame. The window manager tells the frame's size only once it has taken
// the window on, which can take a while after the window is shown: rather than wait for it, the
// start carries on and every event pump looks again, for a moment, until the frame is known.
// Without a window manager there is no frame and the window stays where it was made.
void placeWithFrame(HostWindow& w) {
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(w.window, &top, &left, &bottom, &right) != 0 || monotonicNs() > w.frameAwaitedUntilNs) {
        w.frameAwaitedUntilNs = 0;
        return;
    }
    if (top + left + bottom + right == 0) return;
    w.frameAwaitedUntilNs = 0;
    const int display = std::max(SDL_GetWindowDisplayIndex(w.window), 0);
    SDL_Rect screen{};
    if (SDL_GetDisplayBounds(display, &screen) != 0) return;
    SDL_Rect usable = screen;
    SDL_GetDisplayUsableBounds(display, &usable);
    const int outerWidth = w.width * w.scale + left + right;
    const int outerHeight = w.height * w.scale + top + bottom;
    // Where the frame does not fit, its left and top edges stay on the usable area: the title
    // bar, and the window with it, can always be reached.
    const int x = std::max(screen.x + (screen.w - outerWidth) / 2, usable.x + left);
    const int y = std::max(screen.y + (screen.h - outerHeight) / 2, usable.y + top);
    SDL_SetWindowPosition(w.window, x, y);
}

void centreWithFrame(HostWindow& w) {
    w.frameAwaitedUntilNs = monotonicNs() + frameAwaitNs;
    SDL_PumpEvents();
    placeWithFrame(w);
}

// The program's one icon resource ships as a picture beside the others. When it cannot be
// loaded (the picture group has said why), the window keeps the window system's default.
void giveProgramIcon(HostWindow& w) {
    SDL_Surface* icon = loadPictureSurface(programIconFile);
    if (icon == nullptr) return;
    SDL_SetWindowIcon(w.window, icon);
    SDL_FreeSurface(icon);
}

// Opening the sound device and loading the font system's configuration take about as long as
// each other and neither needs the window, so they run beside the renderer's creation, which
// is the longest part of starting. Both are done before initPlatform returns, so every later
// call finds them as if they had been done in line; every font and sound file is still read
// when it is loaded.
void startOpening(HostWindow& w) {
    // What libpulse and OpenAL Soft read from the environment is set here, on the main thread,
    // before the opener starts: changing the environment while another thread reads it is unsafe.
    nameSoundStream();
    letSoundOutputMove();
    // OpenAL Soft's own messages (a sound server it cannot reach, once a second while the server
    // is down) are not the player's business: the game says in one line what happened. A player
    // who asks for them still gets them.
    setenv("ALSOFT_LOGLEVEL", "0", 0);
    w.opener = std::thread([] {
        openSoundOutput();
        warmFontSystem();
    });
}

void finishOpening(HostWindow& w) {
    if (w.opener.joinable() && w.opener.get_id() != std::this_thread::get_id()) w.opener.join();
}

// Xlib ends the process when the display goes away (the server stopped, the connection cut),
// with a paragraph of its own and the sound device still held. The game says one line and lets
// the sound device go first (desktop.h's handler calls this). It must not return. A Wayland
// connection that failed ends the game the same way, from here or from the watcher (watch.h),
// whichever notices first.
int displayLost() {
    finishOpening(window());
    endForLostDisplay();
}

constexpr int quitSignals[2] = {SIGINT, SIGTERM};

// Until the window is up, SIGINT and SIGTERM end the game at once, as for any program: SDL's own
// handler only asks the frame loop to end, which never comes while the connection to a display
// that does not answer waits for it, so the game could only be killed. The kernel lets go of the
// one-copy lock with the process.
void endAtOnce(int signalNumber) {
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// SDL's handlers are made first (by its event group, which needs no display) and kept, so they
// can take over once the game runs. A signal the player's shell set to be ignored stays ignored.
void holdQuitSignals(HostWindow& w) {
    SDL_InitSubSystem(SDL_INIT_EVENTS);
    for (std::size_t i = 0; i < 2; ++i) {
        sigaction(quitSignals[i], nullptr, &w.quitActions[i]);
        if (w.quitActions[i].sa_handler == SIG_IGN) continue;
        struct sigaction startUp {};
        startUp.sa_handler = endAtOnce;
        sigemptyset(&startUp.sa_mask);
        sigaction(quitSignals[i], &startUp, nullptr);
    }
}

// SDL's handlers back, for its event group to take away as it ends.
void handBackQuitSignals(HostWindow& w) {
    for (std::size_t i = 0; i < 2; ++i) sigaction(quitSignals[i], &w.quitActions[i], nullptr);
}

// A step that failed because the display went away meanwhile says so, as the watcher would have.
int failToStart(HostWindow& w, const char* what, const char* why = SDL_GetError()) {
    if (displayHungUp()) {
        finishOpening(w);
        endForLostDisplay();
    }
    std::fprintf(stderr, "velmora: %s: %s\n", what, why);
    if (w.opener.joinable()) {
        w.opener.join();
        closeSoundOutput();
    }
    destroyWindow(w);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    stopWatching();
    handBackQuitSignals(w);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    releaseInstance(w);
    return -1;
}

}  // namespace

// The game keeps no log of its platform calls.
void recordCall(const char*) {}

void waitUntilActive() {
    HostWindow& w = window();
    if (!w.initialised || w.closed) return;
    handlePendingEvents(w);
    waitWhilePaused(w);
}

int setScreenMode(int width, int height, int colourBits, int) {
    return keepScreenMode(window().width, window().height, width, height, colourBits);
}

// The game keeps no log on the host whatever it asks: there is nothing to switch off.
int setLogFileEnabled(int) { return 0; }

// The caption is kept whole up to 255 bytes; a longer one loses its tail, never half a character.
int setWindowCaption(const char* text) {
    HostWindow& w = window();
    storeCaption(w.caption, text != nullptr ? text : "");
    if (w.window != nullptr) SDL_SetWindowTitle(w.window, w.caption);
    return 0;
}

int setWindowIconId(int resourceId) {
    window().iconId = resourceId;
    return 0;
}

int setWindowedMode(int windowed) {
    window().windowed = windowed != 0;
    return 0;
}

int anotherCopyRunning() {
    const HostWindow& w = window();
    if (!w.anotherCopy) return 0;
    return w.runningCopyRaised ? 1 : 2;
}

int setWindowScale(int factor) {
    if (!windowScaleAccepted(factor)) return -1;
    window().scaleAsked = factor;
    return 0;
}

int initPlatform() {
    HostWindow& w = window();
    if (w.initialised) return 0;
    // A standard error that has gone (the game's output piped into a reader that ended) loses
    // the game's lines, never the game.
    signal(SIGPIPE, SIG_IGN);
    handleXlibErrors(displayLost);
    std::string unguarded;
    w.instanceLock = claimInstance(w.caption, w.anotherCopy, unguarded);
    if (w.anotherCopy) {
        w.runningCopyRaised = raiseRunningCopy(w.caption);
        return -1;
    }
    if (!unguarded.empty()) {
        std::fprintf(stderr, "velmora: no one-copy lock (%s); a second copy could start beside this one\n",
                     unguarded.c_str());
    }

    // The window class names the program for window managers and session tools; SDL reads it
    // from the environment only.
    setenv("SDL_VIDEO_X11_WMCLASS", "velmora", 1);
    // A Wayland compositor finds the launcher, and with it the icon, by the app id: the name of
    // the launcher's file.
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", "io.velmora.Velmora", 1);
    SDL_SetHint(SDL_HINT_APP_NAME, "velmora");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
    SDL_SetHint(SDL_HINT_IME_INTERNAL_EDITING, "0");
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "0");
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    holdQuitSignals(w);
    // Only a display the player can see will do: left to itself SDL would fall back to an
    // offscreen driver and run the game unseen. From the moment one has answered, the watcher
    // ends the game should it go away, at whatever point of the start.
    if (chooseDisplay() == DesktopChoice::noSeat) {
        return failToStart(w, "cannot open a window", "the Wayland compositor offers no seat, so no keyboard");
    }
    watchDisplay(watchedDisplayFd(), w.instanceLock);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return failToStart(w, "cannot open a window, no display can be reached");
    startOpening(w);

    // Made hidden: the renderer may have to remake the window for OpenGL, and the player should
    // see one window appear, already at its place.
    const Uint32 mode = w.windowed ? 0u : static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP);
    w.scale = windowScale(w);
    w.window = SDL_CreateWindow(w.caption, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w.width * w.scale,
                                w.height * w.scale, SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI | mode);
    if (w.window == nullptr) return failToStart(w, "cannot open a window");

    const int refreshHz = displayRefreshHz(w.window);
    w.grid.periodNs = nanosPerSecond / (refreshHz > 0 ? refreshHz : unknownRefreshHz);
    if (!makeRenderer(w, refreshHz > 0)) return failToStart(w, "no renderer for the window");
    w.vsyncTrusted = false;
    w.vsyncPresentsSeen = 0;
    restartGrid(w.grid);
    placePicture(w);
    if (w.iconId == programIconId) giveProgramIcon(w);

    fixWindowSize(w);
    SDL_ShowWindow(w.window);
    if (w.windowed) centreWithFrame(w);
    SDL_RaiseWindow(w.window);
    noteWindowShown(w.instanceLock, SDL_GetCurrentVideoDriver());

    // Keys reach the game as keys: no input method composes them into text.
    SDL_StopTextInput();
    SDL_DisableScreenSaver();

    finishOpening(w);
    openInput();
    // From here a quit closes the game as closing its window does, through the frame loop.
    watchConnection(w.window);
    watchQuitSignals(w.quitActions);
    w.closed = false;
    w.focused = true;
    w.minimised = false;
    w.initialised = true;
    return 0;
}

int presentFrame() {
    HostWindow& w = window();
    if (!w.initialised || w.closed) return -1;
    InWindowSystem marked;
    if (!w.minimised) prepareBackBuffer(w);
    if (w.selfPaced && !w.unpaced) waitForRefresh(w);
    if (!w.minimised) swapBackBuffer(w);
    w.lastPresentedNs = monotonicNs();
    if (!w.selfPaced && !w.vsyncTrusted && !w.unpaced) checkVsync(w);
    return 0;
}

int pumpMessages() {
    HostWindow& w = window();
    if (!w.initialised || w.closed) return -1;
    waitUntilActive();
    watchSoundOutput();
    return w.closed ? -1 : 0;
}

int shutdownPlatform() {
    HostWindow& w = window();
    if (!w.initialised) return 0;
    closeSoundOutput();
    closeInput();
    {
        InWindowSystem marked;
        destroyWindow(w);
        // The input method setting went with the window; the screen saver is the desktop's again.
        SDL_EnableScreenSaver();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    stopWatching();
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    releaseInstance(w);
    w.initialised = false;
    w.closed = false;
    return 0;
}

HostWindow& hostWindow() {
    static HostWindow instance;
    return instance;
}

void restartPacing(HostWindow& w) {
    restartGrid(w.grid);
    if (!w.vsyncTrusted) w.vsyncPresentsSeen = 0;
}
