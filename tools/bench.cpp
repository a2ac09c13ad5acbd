// velmora-bench: measures the real game against a floor loop that only clears, fills the field
// and presents, on the same renderer and window, and prints both with their ratio. It prints
// figures; it passes or fails nothing.
//
//   velmora-bench [--passes N] [--pacing-seconds S] [--paused-seconds S]
//
// Run it under a display with a window manager (tools/run-bench.sh starts Xvfb and openbox when
// there is none), from the folder that holds Data/.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/game.h"
#include "platform/asset_file.h"
#include "platform/host_bench.h"
#include "platform/platform.h"
#include "platform/scripted.h"

// Every heap allocation in the process, from every library, goes through these.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
extern char** environ;
}

namespace {
std::atomic<std::uint64_t> allocationCount{0};
}

extern "C" void* malloc(std::size_t size) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* old, std::size_t size) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(old, size);
}
extern "C" void* memalign(std::size_t alignment, std::size_t size) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}
extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }
extern "C" int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    void* block = memalign(alignment, size);
    if (block == nullptr) return ENOMEM;
    *out = block;
    return 0;
}

namespace {

// A fixed drive that uses both cars, every key, the edge wrap and gear changes.
struct Leg {
    int passes;
    std::vector<int> keys;
};
const std::vector<Leg> drive = {
    {600, {keyUp}},          {200, {keyUp, keyRight}}, {100, {keyA, keyUp}}, {300, {keyUp, keyLeft}},
    {150, {keySpace}},       {250, {keyDown}},         {100, {keyS}},        {350, {keyUp, keyRight}},
    {150, {keyDown, keyLeft}}, {200, {}},              {300, {keyUp}},       {100, {keySpace, keyRight}},
};

struct Driver {
    unsigned char held[256] = {};
    std::size_t leg = drive.size() - 1;
    int left = 0;

    // Holds the keys of the next pass; the drive starts over when it ends.
    void next() {
        if (left == 0) {
            leg = (leg + 1) % drive.size();
            left = drive[leg].passes;
            std::fill(std::begin(held), std::end(held), 0);
            for (const int key : drive[leg].keys) held[key] = 1;
        }
        --left;
    }
};

double nowMs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(fraction * (values.size() - 1) + 0.5));
    return values[at];
}

int passesFromArgs(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
    }
    return fallback;
}

// ---- children: each measured in a process of its own --------------------------------------

int signalFd = -1;
void signalParent() {
    const char byte = 1;
    if (write(signalFd, &byte, 1) < 0) _exit(3);
}

int childFirstFrame() {
    GameState state;
    if (startUp(state) != 0) return 1;
    // The first present shows the empty back buffer; the second shows the first frame drawn.
    if (presentFrame() != 0 || pumpMessages() != 0 || clearDrawTarget() != 0) return 1;
    runStages(state);
    presentFrame();
    signalParent();
    _exit(0);
}

int childRss(int passes) {
    GameState state;
    if (startUp(state) != 0) return 1;
    setFramePacing(false);
    Driver driver;
    scripted::holdKeysFrom(driver.held);
    for (int pass = 0; pass < passes; ++pass) {
        driver.next();
        if (presentFrame() != 0 || pumpMessages() != 0 || clearDrawTarget() != 0) break;
        runStages(state);
    }
    shutDown(state);
    return 0;
}

int childPaused() {
    GameState state;
    if (startUp(state) != 0) return 1;
    for (int pass = 0; pass < 30; ++pass) {
        if (presentFrame() != 0 || pumpMessages() != 0 || clearDrawTarget() != 0) return 1;
        runStages(state);
    }
    minimiseWindow();
    signalParent();
    runFrameLoop(state);
    shutDown(state);
    return 0;
}

// Runs this program again in a child mode; the child's pid, with a pipe it writes to.
pid_t spawnChild(const char* self, const char* mode, const char* extra, int& readFd) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const std::string fdText = std::to_string(fds[1]);
    std::vector<char*> args = {const_cast<char*>(self), const_cast<char*>(mode), const_cast<char*>(fdText.c_str())};
    if (extra != nullptr) args.push_back(const_cast<char*>(extra));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, self, nullptr, nullptr, args.data(), environ) != 0) pid = -1;
    close(fds[1]);
    readFd = fds[0];
    return pid;
}

bool waitForByte(int fd) {
    char byte = 0;
    const bool got = read(fd, &byte, 1) == 1;
    close(fd);
    return got;
}

// Milliseconds from spawning the child to its signal, the median of several starts.
double startUpMs(const char* self, const char* mode, int repeats) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        int fd = -1;
        const double start = nowMs(CLOCK_MONOTONIC);
        const pid_t pid = spawnChild(self, mode, nullptr, fd);
        if (pid < 0) return -1.0;
        const bool got = waitForByte(fd);
        const double elapsed = nowMs(CLOCK_MONOTONIC) - start;
        int status = 0;
        waitpid(pid, &status, 0);
        if (got) times.push_back(elapsed);
    }
    return percentile(times, 0.5);
}

// Peak resident set of a child run, in MiB.
double peakRssMiB(const char* self, const char* mode, const char* passes) {
    int fd = -1;
    const pid_t pid = spawnChild(self, mode, passes, fd);
    if (pid < 0) return -1.0;
    close(fd);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double processCpuSeconds(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return -1.0;
    char buffer[1024] = {};
    const std::size_t got = std::fread(buffer, 1, sizeof(buffer) - 1, file);
    std::fclose(file);
    buffer[got] = '\0';
    const char* after = std::strrchr(buffer, ')');
    if (after == nullptr) return -1.0;
    unsigned long utime = 0;
    unsigned long stime = 0;
    // Fields after the name: state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
    if (std::sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2) return -1.0;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Percent of one core the game uses while minimised.
double pausedCpuPercent(const char* self, double seconds) {
    int fd = -1;
    const pid_t pid = spawnChild(self, "--child-paused", nullptr, fd);
    if (pid < 0 || !waitForByte(fd)) return -1.0;
    usleep(1000000);  // let the minimise reach the window manager and back
    const double before = processCpuSeconds(pid);
    const double start = nowMs(CLOCK_MONOTONIC);
    usleep(static_cast<useconds_t>(seconds * 1e6));
    const double after = processCpuSeconds(pid);
    const double wall = (nowMs(CLOCK_MONOTONIC) - start) / 1e3;
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (before < 0.0 || after < 0.0) return -1.0;
    return (after - before) / wall * 100.0;
}

struct PassFigures {
    std::vector<double> cpuMs;
    std::vector<double> allocations;
};

void printRow(const char* what, double floor, double game, const char* goal) {
    std::printf("  %-28s %10.3f %10.3f %8.2f   %s\n", what, floor, game, floor > 0.0 ? game / floor : 0.0, goal);
}

}  // namespace

int main(int argc, char** argv) {
    keepStandardStreamsOpen();
    if (argc >= 3 && std::strncmp(argv[1], "--child-", 8) == 0) {
        signalFd = std::atoi(argv[2]);
        const std::string mode = argv[1];
        if (mode == "--child-first-frame") return childFirstFrame();
        if (mode == "--child-bare-first-frame") return runBareWindow(1200, 600, 2, signalParent);
        if (mode == "--child-rss") return childRss(argc >= 4 ? std::atoi(argv[3]) : 600);
        if (mode == "--child-rss-bare") return runBareWindow(1200, 600, argc >= 4 ? std::atoi(argv[3]) : 600, nullptr);
        if (mode == "--child-paused") return childPaused();
        return 2;
    }
    const int passes = passesFromArgs(argc, argv, "--passes", 3000);
    const double pacingSeconds = passesFromArgs(argc, argv, "--pacing-seconds", 10);
    const double pausedSeconds = passesFromArgs(argc, argv, "--paused-seconds", 5);
    const char* self = "/proc/self/exe";
    char selfPath[4096] = {};
    const ssize_t length = readlink(self, selfPath, sizeof(selfPath) - 1);
    if (length > 0) self = selfPath;

    // The children come first: only one copy of the game may hold the window at a time.
    const double bareStartMs = startUpMs(self, "--child-bare-first-frame", 5);
    const double gameStartMs = startUpMs(self, "--child-first-frame", 5);
    const std::string rssPasses = std::to_string(std::max(600, passes / 3));
    const double bareRss = peakRssMiB(self, "--child-rss-bare", rssPasses.c_str());
    const double gameRss = peakRssMiB(self, "--child-rss", rssPasses.c_str());
    const double pausedCpu = pausedCpuPercent(self, pausedSeconds);

    GameState state;
    if (startUp(state) != 0) {
        std::fprintf(stderr, "velmora-bench: the game could not start\n");
        return 1;
    }
    Driver driver;
    scripted::holdKeysFrom(driver.held);

    // Floor and game take turns in blocks on the same window, so both see the same conditions.
    // A pass presents the frame drawn by the pass before it, so the first passes of each block,
    // which present the other loop's picture, are not counted.
    setFramePacing(false);
    PassFigures floor;
    PassFigures game;
    constexpr int blockPasses = 100;
    constexpr int passesSettling = 3;
    const int floorColour = colourOf(100, 100, 100);
    auto measure = [](PassFigures& figures, bool counted, auto&& pass) {
        const std::uint64_t allocationsBefore = allocationCount.load();
        const double cpuBefore = nowMs(CLOCK_PROCESS_CPUTIME_ID);
        if (presentFrame() != 0 || pumpMessages() != 0 || clearDrawTarget() != 0) return false;
        pass();
        const double cpuAfter = nowMs(CLOCK_PROCESS_CPUTIME_ID);
        if (counted) {
            figures.cpuMs.push_back(cpuAfter - cpuBefore);
            figures.allocations.push_back(static_cast<double>(allocationCount.load() - allocationsBefore));
        }
        return true;
    };
    const int blocks = 1 + passes / (blockPasses - passesSettling);
    bool running = true;
    for (int block = 0; block <= blocks && running; ++block) {
        const bool counted = block > 0;  // the first block of each is a warm-up
        for (int pass = 0; pass < blockPasses && running; ++pass) {
            running = measure(floor, counted && pass >= passesSettling,
                              [&] { fillRectangle(0, 0, 1200, 600, floorColour, 1); });
        }
        for (int pass = 0; pass < blockPasses && running; ++pass) {
            driver.next();
            running = measure(game, counted && pass >= passesSettling, [&] { runStages(state); });
        }
    }

    // Pacing: one pass per refresh, for the floor and for the game as it runs.
    setFramePacing(true);
    struct Pacing {
        double passesPerSecond;
        double p99DeviationMs;
    };
    auto pace = [&](auto&& pass) {
        std::vector<double> presentedAt;
        const double start = nowMs(CLOCK_MONOTONIC);
        while (nowMs(CLOCK_MONOTONIC) - start < pacingSeconds * 1e3) {
            if (presentFrame() != 0) break;
            presentedAt.push_back(nowMs(CLOCK_MONOTONIC));
            if (pumpMessages() != 0 || clearDrawTarget() != 0) break;
            pass();
        }
        if (presentedAt.size() < 2) return Pacing{0.0, 0.0};
        const double rate = (presentedAt.size() - 1) * 1e3 / (presentedAt.back() - presentedAt.front());
        std::vector<double> deviations;
        for (std::size_t i = 1; i < presentedAt.size(); ++i) {
            deviations.push_back(std::abs(presentedAt[i] - presentedAt[i - 1] - 1e3 / rate));
        }
        return Pacing{rate, percentile(deviations, 0.99)};
    };
    const Pacing floorPacing = pace([&] { fillRectangle(0, 0, 1200, 600, floorColour, 1); });
    const Pacing gamePacing = pace([&] {
        driver.next();
        runStages(state);
    });

    const std::string renderer = rendererName();
    const bool paced = selfPaced();
    shutDown(state);

    auto mean = [](const std::vector<double>& values) {
        double sum = 0.0;
        for (const double v : values) sum += v;
        return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
    };
    std::printf("velmora-bench: renderer %s, %s, %d passes each of floor and game\n", renderer.c_str(),
                paced ? "paced by the program (vsync not real here)" : "paced by vsync", passes);
    std::printf("  %-28s %10s %10s %8s   %s\n", "", "floor", "game", "ratio", "goal");
    printRow("cpu per pass, median (ms)", percentile(floor.cpuMs, 0.5), percentile(game.cpuMs, 0.5), "game/floor <= 1.2");
    printRow("cpu per pass, p99 (ms)", percentile(floor.cpuMs, 0.99), percentile(game.cpuMs, 0.99), "");
    printRow("allocations per pass, mean", mean(floor.allocations), mean(game.allocations), "game = floor");
    printRow("allocations per pass, median", percentile(floor.allocations, 0.5), percentile(game.allocations, 0.5), "");
    printRow("allocations per pass, max", percentile(floor.allocations, 1.0), percentile(game.allocations, 1.0), "");
    printRow("start-up to first frame (ms)", bareStartMs, gameStartMs, "game/bare <= 1.5 (floor = bare window)");
    printRow("peak RSS (MiB)", bareRss, gameRss, "game/bare <= 1.3 (floor = bare window)");
    printRow("paced passes per second", floorPacing.passesPerSecond, gamePacing.passesPerSecond,
             "game 60.00 +- 0.5 %");
    printRow("paced interval, p99 dev (ms)", floorPacing.p99DeviationMs, gamePacing.p99DeviationMs, "game < 2 ms");
    std::printf("  paused: %.2f %% of a core over %.0f s (goal < 1 %%)\n", pausedCpu, pausedSeconds);
    return 0;
}
