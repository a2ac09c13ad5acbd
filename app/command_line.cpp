#include "app/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

constexpr int statusUsageError = 2;
constexpr int largestScale = 8;

void printUsage(std::FILE* stream) {
    std::fputs(
        "Usage: velmora [--scale N] [--help | --version]\n"
        "A radio-controlled car seen from above, driven with the keyboard.\n"
        "\n"
        "Keys, acting while held:\n"
        "  Up           accelerator\n"
        "  Down         reverse (also brakes a car rolling forwards)\n"
        "  Space        brake\n"
        "  Left, Right  steer\n"
        "  A            the passenger car\n"
        "  S            the open sports car\n"
        "A game controller drives too (triggers, stick, buttons: see the manual page).\n"
        "Close the window to quit.\n"
        "\n"
        "Pictures and sounds come from the first of these folders that exists:\n",
        stream);
    for (int i = 0; const char* folder = dataFolderCandidate(VELMORA_INSTALLED_DATA_PARENT, i); ++i) {
        std::fprintf(stream, "  %s/Data%s\n", folder, i == 0 ? "  (in the working folder)" : "");
    }
    std::fputs(
        "\n"
        "  --scale N  show every pixel as N x N (1 to 8); without it, the desktop's own\n"
        "             scale, as far as the screen has room\n"
        "  --help     show this and exit\n"
        "  --version  show the version and exit\n"
        "\n"
        "More in the manual page: man 6 velmora\n",
        stream);
}

// A whole number from 1 to largestScale, or 0.
int scaleFrom(const char* text) {
    if (text == nullptr || text[0] < '1' || text[0] > '9') return 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *end == '\0' && value >= 1 && value <= largestScale ? static_cast<int>(value) : 0;
}

// A reply that could not be written (a closed or full stdout) must not pass for one that was.
int finishReply() {
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
    std::fputs("velmora: cannot write to standard output\n", stderr);
    return 1;
}

}  // namespace

int answerCommandLine(int argc, const char* const* argv, int& scale) {
    bool help = false;
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            help = true;
        } else if (std::strcmp(argv[i], "--version") == 0) {
            version = true;
        } else if (std::strcmp(argv[i], "--scale") == 0 || std::strncmp(argv[i], "--scale=", 8) == 0) {
            const char* value = argv[i][7] == '=' ? argv[i] + 8 : (i + 1 < argc ? argv[++i] : nullptr);
            scale = scaleFrom(value);
            if (scale == 0) {
                std::fprintf(stderr, "velmora: --scale takes a whole number from 1 to %d\n", largestScale);
                printUsage(stderr);
                return statusUsageError;
            }
        } else {
            std::fprintf(stderr, "velmora: unknown argument '%s'\n", argv[i]);
            printUsage(stderr);
            return statusUsageError;
        }
    }
    if (help) {
        printUsage(stdout);
        return finishReply();
    }
    if (version) {
        std::fputs("velmora " VELMORA_VERSION "\n", stdout);
        return finishReply();
    }
    return -1;
}
