// Opening asset files so that nothing planted in their place can stall or swamp the game.
#include "platform/files/asset_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace {

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a plain file";
}

bool refuse(int descriptor, std::string& why, std::string text) {
    if (descriptor >= 0) close(descriptor);
    why = std::move(text);
    return false;
}

}  // namespace

bool readAssetFile(const char* path, std::size_t mostBytes, std::vector<unsigned char>& bytes, std::string& why) {
    bytes.clear();
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer for ever. On a
    // plain file it changes nothing.
    const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return refuse(-1, why, std::string("cannot be opened: ") + std::strerror(errno));
    struct stat info {};
    if (fstat(descriptor, &info) != 0) return refuse(descriptor, why, std::string("cannot be read: ") + std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return refuse(descriptor, why, std::string("is ") + kindOf(info.st_mode) + ", not a file");
    if (info.st_size == 0) return refuse(descriptor, why, "is empty");
    const auto size = static_cast<unsigned long long>(info.st_size);
    if (size > mostBytes) {
        return refuse(descriptor, why,
                      "is too large (" + std::to_string(size) + " bytes, at most " + std::to_string(mostBytes) + ")");
    }
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return refuse(descriptor, why, "does not fit in memory");
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = read(descriptor, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return refuse(descriptor, why, std::string("cannot be read: ") + std::strerror(errno));
        if (got == 0) return refuse(descriptor, why, "became shorter while being read");
        done += static_cast<std::size_t>(got);
    }
    close(descriptor);
    return true;
}

void keepStandardStreamsOpen() {
    for (int standard = 0; standard <= 2; ++standard) {
        if (fcntl(standard, F_GETFD) >= 0 || errno != EBADF) continue;
        // open returns the lowest free number, which is this one: the lower ones are open now.
        const int opened = open("/dev/null", standard == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != standard) close(opened);
    }
}
