#include "app/command_line.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int statusUsageError = 2;

void printUsage(std::FILE* stream) {
    std::fputs(
        "Usage: velmora [--help | --version]\n"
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
        "Pictures and sounds come from the Data folder in the working folder, else from\n"
        VELMORA_INSTALLED_DATA_PARENT "/Data.\n"
        "\n"
        "  --help     show this and exit\n"
        "  --version  show the version and exit\n"
        "\n"
        "More in the manual page: man 6 velmora\n",
        stream);
}

// A reply that could not be written (a closed or full stdout) must not pass for one that was.
int finishReply() {
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
    std::fputs("velmora: cannot write to standard output\n", stderr);
    return 1;
}

}  // namespace

int answerCommandLine(int argc, const char* const* argv) {
    bool help = false;
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            help = true;
        } else if (std::strcmp(argv[i], "--version") == 0) {
            version = true;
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
