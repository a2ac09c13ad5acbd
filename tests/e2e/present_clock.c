/* Preloaded into the game by the end-to-end tests, never linked into it: notes when every
 * SDL_RenderPresent begins and ends and, as the process exits, writes them (monotonic seconds,
 * one present a line) to the file that VELMORA_PRESENT_CLOCK_FILE names. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

enum { mostPresents = 1 << 19 };
static double began[mostPresents], ended[mostPresents];
static size_t count;

static double now(void) {
    struct timespec moment;
    clock_gettime(CLOCK_MONOTONIC, &moment);
    return (double)moment.tv_sec + (double)moment.tv_nsec * 1e-9;
}

void SDL_RenderPresent(void* renderer) {
    static void (*real)(void*);
    if (real == NULL) real = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_RenderPresent");
    const double start = now();
    real(renderer);
    if (count < mostPresents) {
        began[count] = start;
        ended[count++] = now();
    }
}

__attribute__((destructor)) static void writeMoments(void) {
    const char* path = getenv("VELMORA_PRESENT_CLOCK_FILE");
    FILE* file = path != NULL ? fopen(path, "w") : NULL;
    if (file == NULL) return;
    for (size_t i = 0; i < count; ++i) fprintf(file, "%.6f %.6f\n", began[i], ended[i]);
    fclose(file);
}
