// The benchmark's knobs and yardsticks on the host window (bench_hooks.h). Only the benchmark
// links this file.
#include <SDL.h>

#include "platform/bench/bench_hooks.h"
#include "platform/host/window_state.h"

void setFramePacing(bool paced) {
    HostWindow& w = hostWindow();
    w.unpaced = !paced;
    if (w.renderer != nullptr && !w.selfPaced) SDL_RenderSetVSync(w.renderer, paced ? 1 : 0);
    restartPacing(w);
}

void minimiseWindow() {
    HostWindow& w = hostWindow();
    if (w.window != nullptr) SDL_MinimizeWindow(w.window);
}

const char* rendererName() {
    SDL_RendererInfo info{};
    if (hostWindow().renderer == nullptr || SDL_GetRendererInfo(hostWindow().renderer, &info) != 0) return "none";
    return info.name;
}

bool selfPaced() { return hostWindow().selfPaced; }

double refreshPeriodMs() { return static_cast<double>(hostWindow().grid.periodNs) / 1e6; }

double lastPresentedMs() { return static_cast<double>(hostWindow().lastPresentedNs) / 1e6; }
