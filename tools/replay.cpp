// velmora-replay: runs the game's own start-up, frame loop and stages against the scripted
// platform, with the held keys read from a script, and prints the state after every frame.
//
//   velmora-replay [--shot FRAME:PATH]... [--base-frequency HZ] < script
//
// Script: one line per run of frames, "COUNT KEYS", KEYS a comma list of up, down, left, right,
// space, a, s, or "-" for none. Blank lines and lines starting with # are skipped.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "app/game.h"
#include "platform/files/asset_file.h"
#include "platform/platform.h"
#include "platform/scripted/scripted.h"

namespace {

struct KeyName {
    std::string_view name;
    int code;
};
constexpr KeyName keyNames[] = {{"up", keyUp},       {"down", keyDown}, {"left", keyLeft}, {"right", keyRight},
                                {"space", keySpace}, {"a", keyA},       {"s", keyS}};

struct Run {
    std::int64_t frames;
    unsigned keys;  // bit i: keyNames[i] held
};

struct Shot {
    std::int64_t frame;
    std::string path;
};

struct Options {
    std::vector<Shot> shots;
    long baseFrequency = 44100;
};

struct Script {
    std::vector<Run> runs;
    std::int64_t totalFrames = 0;
};

constexpr std::int64_t mostFrames = std::int64_t{1} << 40;
constexpr std::int64_t mostTotalFrames = INT64_MAX;
// Far longer than any sensible line: a stream without line ends stops here, not at the memory's end.
constexpr std::size_t mostLineBytes = 1024;
constexpr std::size_t mostEchoedBytes = 60;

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

// Text from the script as it may be shown on a terminal: printable ASCII as it is, every other
// byte as \xNN, cut after a few dozen bytes.
std::string escaped(std::string_view text) {
    std::string shown;
    for (std::size_t i = 0; i < text.size() && i < mostEchoedBytes; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            shown.push_back(static_cast<char>(c));
        } else {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", c);
            shown += code;
        }
    }
    if (text.size() > mostEchoedBytes) shown += "...";
    return shown;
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
        bool found = false;
        for (std::size_t k = 0; k < std::size(keyNames); ++k) {
            if (keyNames[k].name == name) {
                run.keys |= 1u << k;
                found = true;
            }
        }
        if (!found) return "unknown key";
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return "";
}

// The next line without its end, or false at the end of the input. A line longer than
// mostLineBytes stops the reading at that point: its first bytes are in line, and tooLong is set.
bool nextLine(std::string& line, bool& tooLong) {
    line.clear();
    tooLong = false;
    int c = 0;
    while ((c = getc_unlocked(stdin)) != EOF && c != '\n') {
        if (line.size() == mostLineBytes) {
            tooLong = true;
            return true;
        }
        line.push_back(static_cast<char>(c));
    }
    return c != EOF || !line.empty();
}

// The whole script, or false after one line on stderr naming the first bad line.
bool readScript(Script& script) {
    std::string line;
    long lineNumber = 0;
    bool tooLong = false;
    while (nextLine(line, tooLong)) {
        ++lineNumber;
        const std::string_view text = trim(line);
        if (!tooLong && (text.empty() || text.front() == '#')) continue;
        Run run{};
        std::string why = tooLong ? "longer than " + std::to_string(mostLineBytes) + " bytes" : parseLine(text, run);
        if (why.empty() && run.frames > mostTotalFrames - script.totalFrames) why = "the frames in all pass 2^63 - 1";
        if (!why.empty()) {
            std::fprintf(stderr, "velmora-replay: line %ld: %s: %s\n", lineNumber, why.c_str(), escaped(text).c_str());
            return false;
        }
        script.totalFrames += run.frames;
        script.runs.push_back(run);
    }
    if (std::ferror(stdin)) {
        std::fprintf(stderr, "velmora-replay: the script cannot be read: %s\n", std::strerror(errno));
        return false;
    }
    return true;
}

// 0 when the arguments are good, else the exit status after a line on stderr.
int readOptions(int argc, char** argv, Options& options) {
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
            options.shots.push_back(std::move(shot));
        } else if (arg == "--base-frequency") {
            char* end = nullptr;
            errno = 0;
            options.baseFrequency = std::strtol(argv[++i], &end, 10);
            if (errno != 0 || *end != '\0' || end == argv[i] || options.baseFrequency < 1 ||
                options.baseFrequency > 1000000) {
                return usage("--base-frequency takes a whole number of Hz from 1 to 1000000");
            }
        } else {
            return usage(("unknown argument '" + escaped(arg) + "'").c_str());
        }
    }
    return 0;
}

bool shotsInScript(const Options& options, const Script& script) {
    for (const Shot& shot : options.shots) {
        if (shot.frame > script.totalFrames) {
            std::fprintf(stderr, "velmora-replay: --shot %" PRId64 ": the script has only %" PRId64 " frames\n",
                         shot.frame, script.totalFrames);
            return false;
        }
    }
    return true;
}

bool shotWanted(const Options& options, std::int64_t frame) {
    for (const Shot& shot : options.shots) {
        if (shot.frame == frame) return true;
    }
    return false;
}

bool failedShot(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "velmora-replay: %s: %s\n", path.c_str(), why.c_str());
    return false;
}

// The picture goes to a new file beside the path, which then takes the path's place: no one
// else's file or link at the path is written through, and a shot that fails leaves what was
// there whole. Every step of the writing is checked.
bool writeShot(const std::string& path) {
    struct stat existing {};
    if (lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
        return failedShot(path, "is not a plain file; a shot only replaces one");
    }
    const std::size_t slash = path.rfind('/');
    std::string temporary = path.substr(0, slash == std::string::npos ? 0 : slash + 1) + ".velmora-shot-XXXXXX";
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) return failedShot(path, std::string("no file can be made beside it: ") + std::strerror(errno));
    // As a file made plainly would be: mkstemp makes it for the owner alone.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
    std::FILE* file = fdopen(descriptor, "wb");
    if (file == nullptr) close(descriptor);
    errno = 0;
    bool written = file != nullptr && scripted::saveBackBuffer(file) == 0 && std::fflush(file) == 0 &&
                   std::ferror(file) == 0;
    int error = errno;
    if (file != nullptr && std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && rename(temporary.c_str(), path.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (written) return true;
    unlink(temporary.c_str());
    return failedShot(path, std::string("cannot be written: ") + (error != 0 ? std::strerror(error) : "the PNG encoder failed"));
}

void printHeader() {
    std::printf("frame,profile,x,y,heading,speed,steer,accel,brake,reverse,gear,previousGear,engineFrequency,tyreVolume\n");
}

void printRow(std::int64_t frame, const GameState& state) {
    const CarState& car = state.car;
    const PedalLevels& pedals = state.pedals;
    std::printf("%" PRId64 ",%s,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%d,%d,%d,%d\n", frame,
                state.currentProfile == &SportsCar ? "sports" : "passenger", car.x, car.y, car.heading, car.speed,
                car.steer, pedals.accel, pedals.brake, pedals.reverse, state.gear.gear, state.gear.previousGear,
                scripted::lastFrequency(state.assets.engineSoundA), scripted::lastVolume(state.assets.tyreSound));
}

// Holds the keys of each frame in turn, as the script says.
class KeyScript {
public:
    explicit KeyScript(const Script& script) : runs_(script.runs) {}

    void holdKeysOfNextFrame() {
        while (left_ == 0) left_ = runs_[next_++].frames;
        const Run& run = runs_[next_ - 1];
        if (left_ == run.frames) {
            scripted::releaseAllKeys();
            for (std::size_t k = 0; k < std::size(keyNames); ++k) {
                if ((run.keys & (1u << k)) != 0) scripted::setKeyHeld(keyNames[k].code, true);
            }
        }
        --left_;
    }

private:
    const std::vector<Run>& runs_;
    std::size_t next_ = 0;
    std::int64_t left_ = 0;
};

// Runs the game's start-up, its passes and shutdown on the scripted platform, one pass a frame
// as the game's own loop does. After each pass the state and the back buffer are that frame's:
// the moment to print its row and save its picture, then to hold the keys of the next frame.
// The script's end is where presentFrame answers -1. False when the platform did not start or a
// shot was not written.
bool replay(const Options& options, const Script& script) {
    GameState state;
    KeyScript keys(script);
    bool shotsWritten = true;
    scripted::resetWindowAndKeys();
    scripted::resetSound();
    scripted::setSoundRate(static_cast<int>(options.baseFrequency));
    scripted::setPresentHook([&script](std::int64_t passes) { return passes >= script.totalFrames ? 1 : 0; });
    if (startUp(state) != 0) {
        std::fprintf(stderr, "velmora-replay: the scripted platform did not start\n");
        return false;
    }
    std::int64_t frame = 1;
    keys.holdKeysOfNextFrame();
    scripted::setDrawingEnabled(shotWanted(options, frame));
    for (; runOnePass(state); ++frame) {
        printRow(frame, state);
        for (const Shot& shot : options.shots) {
            if (shot.frame == frame && !writeShot(shot.path)) shotsWritten = false;
        }
        if (frame == script.totalFrames) continue;
        keys.holdKeysOfNextFrame();
        scripted::setDrawingEnabled(shotWanted(options, frame + 1));
    }
    shutDown(state);
    scripted::setPresentHook(nullptr);
    return shotsWritten;
}

// Every row must have reached its file: a full disk or a closed pipe is an error, not a short
// table that looks whole.
bool finishOutput() {
    const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    const int error = errno;
    const bool closed = std::fclose(stdout) == 0;
    if (flushed && closed) return true;
    std::fprintf(stderr, "velmora-replay: the rows cannot be written: %s\n", std::strerror(flushed ? errno : error));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    keepStandardStreamsOpen();
    Options options;
    if (const int status = readOptions(argc, argv, options); status != 0) return status;
    Script script;
    if (!readScript(script) || !shotsInScript(options, script)) return 2;
    printHeader();
    const bool replayed = replay(options, script);
    const bool output = finishOutput();
    return replayed && output ? 0 : 1;
}
