// Finding the folder that holds Data/, for a game started from a launcher or another folder.
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "platform/platform.h"

namespace {

constexpr int mostCandidates = 5;

struct Candidates {
    std::string folders[mostCandidates];
    int count = 0;
};

bool hasDataFolder(const std::string& folder) {
    struct stat info {};
    return stat((folder + "/Data").c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folder the running executable is in, or "" when the system does not say.
std::string executableFolder() {
    char executable[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", executable, sizeof(executable) - 1);
    if (length <= 0) return "";
    executable[length] = '\0';
    char* slash = std::strrchr(executable, '/');
    if (slash == nullptr) return "";
    *slash = '\0';
    return executable[0] == '\0' ? "/" : executable;
}

void add(Candidates& list, const std::string& folder) {
    if (folder.empty() || list.count == mostCandidates) return;
    for (int i = 0; i < list.count; ++i) {
        if (list.folders[i] == folder) return;
    }
    list.folders[list.count++] = folder;
}

// In the order they are tried: the working folder; where the game is installed; beside the
// executable (a game unpacked as one folder); the source tree the build came from, so that a
// game built and not installed finds its pictures from wherever it is started; and the folder
// above the executable's, for a build folder inside a copied source tree.
Candidates candidates(const char* installedFolder) {
    Candidates list;
    add(list, ".");
    if (installedFolder != nullptr) add(list, installedFolder);
    const std::string executable = executableFolder();
    add(list, executable);
#ifdef VELMORA_SOURCE_DIR
    add(list, VELMORA_SOURCE_DIR);
#endif
    if (const std::size_t slash = executable.rfind('/'); slash != std::string::npos && executable != "/") {
        add(list, slash == 0 ? "/" : executable.substr(0, slash));
    }
    return list;
}

}  // namespace

const char* dataFolderCandidate(const char* installedFolder, int index) {
    static Candidates list;
    list = candidates(installedFolder);
    return index >= 0 && index < list.count ? list.folders[index].c_str() : nullptr;
}

int useDataFolder(const char* installedFolder) {
    const Candidates list = candidates(installedFolder);
    if (hasDataFolder(".")) return 0;
    for (int i = 1; i < list.count; ++i) {
        if (hasDataFolder(list.folders[i]) && chdir(list.folders[i].c_str()) == 0) return 0;
    }
    return -1;
}
