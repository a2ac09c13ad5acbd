// Finding the folder that holds Data/, for a game started from a launcher or another folder.
#include <unistd.h>

#include <climits>
#include <cstring>
#include <sys/stat.h>

#include "platform/platform.h"

namespace {

bool hasDataFolder(const char* folder) {
    char path[PATH_MAX];
    if (std::strlen(folder) + sizeof("/Data") > sizeof(path)) return false;
    std::strcpy(path, folder);
    std::strcat(path, "/Data");
    struct stat info {};
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

int useDataFolder(const char* installedFolder) {
    if (hasDataFolder(".")) return 0;
    if (installedFolder != nullptr && hasDataFolder(installedFolder) && chdir(installedFolder) == 0) return 0;
    char executable[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", executable, sizeof(executable) - 1);
    if (length <= 0) return -1;
    executable[length] = '\0';
    char* slash = std::strrchr(executable, '/');
    if (slash == nullptr) return -1;
    *slash = '\0';
    if (hasDataFolder(executable) && chdir(executable) == 0) return 0;
    return -1;
}
