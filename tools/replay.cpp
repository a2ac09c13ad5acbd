// velmora-replay: runs the game's own start-up, frame loop and stages against the scripted
// platform, with the held keys read from a script, and prints the state after every frame.
//
//   velmora-replay [--shot FRAME:PATH]... [--base-frequency HZ] < script
//
// Script: one line per run of frames, "COUNT KEYS", KEYS a comma list of up, down, left, right,
// space, a, s, or "-" for none. Blank lines and lines starting with # are skipped.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/game.h"
#include "platform/platform.h"
#include "platform/scripted.h"

namespace {

struct KeyName {
    std::string_view name;
    int code;
};
constexpr KeyName keyNames[] = {{"up", keyUp},       {"down", keyDown}, {"left", keyLeft}, {"right", keyRight},
                                {"space", keySpace}, {"a", keyA},       {"s", keyS}};

struct Run {
    std::int64_t frames;
    std::vector<int> keys;
};

struct Shot {
    std::int64_t frame;
    std::string path;
};

constexpr std::int64_t mostFrames = std::int64_t{1} << 40;

int usage(const char* why) {
    std::fprintf(stderr, "velmora-replay: %s\nusage: velmora-replay [--shot FRAME:PATH]... [--base-frequency HZ] < script\n",
                 why);
    return 2;
}

bool parseWhole(std::string_view text, std::int64_t& value) {
    if (text.empty() || text.size() > 18) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// One script line into a run; an empty string when it is good, else what is wrong with it.
std::string parseLine(std::string_view line, Run& run) {
    const std::size_t gap = line.find_first_of(" \t");
    if (gap == std::string_view::npos) return "expected COUNT KEYS";
    const std::string_view count = line.substr(0, gap);
    const std::string_view keys = trim(line.substr(gap));
    if (!parseWhole(count, run.frames) || run.frames < 1) return "COUNT must be a whole number of at least 1";
    if (run.frames > mostFrames) return "COUNT is too large";
    if (keys == "-") return "";
    if (keys.empty() || keys.find_first_of(" \t") != std::string_view::npos) return "expected COUNT KEYS";
    std::size_t start = 0;
    while (start <= keys.size()) {
        const std::size_t comma = keys.find(',', start);
        const std::string_view name = keys.substr(start, comma == std::string_view::npos ? keys.npos : comma - start);
        const KeyName* found = nullptr;
        for (const KeyName& key : keyNames) {
            if (key.name == name) found = &key;
        }
        if (found == nullptr) return "unknown key '" + std::string(name) + "'";
        run.keys.push_back(found->code);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return "";
}

bool readScript(std::vector<Run>& runs) {
    std::string line;
    long lineNumber = 0;
    int c = 0;
    bool more = true;
    while (more) {
        line.clear();
        while ((c = std::getchar()) != EOF && c != '\n') line.push_back(static_cast<char>(c));
        more = c != EOF;
        if (!more && line.empty()) break;
        ++lineNumber;
        const std::string_view text = trim(line);
        if (text.empty() || text.front() == '#') continue;
        Run run{};
        const std::string why = parseLine(text, run);
        if (!why.empty()) {
            std::fprintf(stderr, "velmora-replay: line %ld: %s: %.*s\n", lineNumber, why.c_str(),
                         static_cast<int>(text.size()), text.data());
            return false;
        }
        runs.push_back(std::move(run));
    }
    return true;
}

void printRow(std::int64_t frame, const GameState& state) {
    const CarState& car = state.car;
    const PedalLevels& pedals = state.pedals;
    std::printf("%" PRId64 ",%s,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%d,%d,%d,%d\n", frame,
                state.currentProfile == &SportsCar ? "sports" : "passenger", car.x, car.y, car.heading, car.speed,
                car.steer, pedals.accel, pedals.brake, pedals.reverse, state.gear.gear, state.gear.previousGear,
                scripted::lastFrequency(state.assets.engineSoundA), scripted::lastVolume(state.assets.tyreSound));
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Shot> shots;
    long baseFrequency = 44100;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if ((arg == "--shot" || arg == "--base-frequency") && i + 1 >= argc) return usage("option needs a value");
        if (arg == "--shot") {
            const std::string_view value = argv[++i];
            const std::size_t colon = value.find(':');
            Shot shot{};
            if (colon == std::string_view::npos || !parseWhole(value.substr(0, colon), shot.frame) || shot.frame < 1 ||
                colon + 1 == value.size()) {
                return usage("--shot takes FRAME:PATH, FRAME at least 1");
            }
            shot.path = std::string(value.substr(colon + 1));
            shots.push_back(std::move(shot));
        } else if (arg == "--base-frequency") {
            char* end = nullptr;
            errno = 0;
            baseFrequency = std::strtol(argv[++i], &end, 10);
            if (errno != 0 || *end != '\0' || end == argv[i] || baseFrequency < 1 || baseFrequency > 1000000) {
                return usage("--base-frequency takes a whole number of Hz from 1 to 1000000");
            }
        } else {
            return usage(("unknown argument '" + std::string(arg) + "'").c_str());
        }
    }

    std::vector<Run> runs;
    if (!readScript(runs)) return 2;
    std::int64_t totalFrames = 0;
    for (const Run& run : runs) totalFrames += run.frames;
    for (const Shot& shot : shots) {
        if (shot.frame > totalFrames) {
            std::fprintf(stderr, "velmora-replay: --shot %" PRId64 ": the script has only %" PRId64 " frames\n", shot.frame,
                         totalFrames);
            return 2;
        }
    }

    auto shotWanted = [&shots](std::int64_t frame) {
        for (const Shot& shot : shots) {
            if (shot.frame == frame) return true;
        }
        return false;
    };

    GameState state;
    std::size_t runIndex = 0;
    std::int64_t framesLeftInRun = 0;
    bool shotsWritten = true;
    scripted::reset();
    scripted::resetSound();
    scripted::setSoundRate(static_cast<int>(baseFrequency));
    scripted::setDrawingEnabled(shotWanted(1));
    // presentFrame at the start of pass n + 1 shows what pass n drew: the moment to print frame n
    // and to save its picture, then to hold the keys of the next frame.
    scripted::setPresentHook([&](std::int64_t frame) {
        if (frame > 0) {
            printRow(frame, state);
            for (const Shot& shot : shots) {
                if (shot.frame == frame && scripted::saveBackBuffer(shot.path.c_str()) != 0) shotsWritten = false;
            }
        }
        if (frame >= totalFrames) return 1;
        while (framesLeftInRun == 0) framesLeftInRun = runs[runIndex++].frames;
        if (framesLeftInRun == runs[runIndex - 1].frames) {
            scripted::releaseAllKeys();
            for (const int key : runs[runIndex - 1].keys) scripted::setKeyHeld(key, true);
        }
        --framesLeftInRun;
        scripted::setDrawingEnabled(shotWanted(frame + 1));
        return 0;
    });

    std::printf("frame,profile,x,y,heading,speed,steer,accel,brake,reverse,gear,previousGear,engineFrequency,tyreVolume\n");
    if (startUp(state) != 0) {
        std::fprintf(stderr, "velmora-replay: the scripted platform did not start\n");
        return 1;
    }
    runFrameLoop(state);
    shutDown(state);
    std::fflush(stdout);
    return shotsWritten ? 0 : 1;
}
