// One copy per user, and a second start that brings the first to the front.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/instance.h"

namespace {

// A folder that only this user can enter: the user's own and closed to everyone else.
bool privateFolder(const std::string& folder) {
    struct stat info {};
    return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
           (info.st_mode & 077) == 0;
}

// Where the lock lives: the user's runtime folder, which the session makes private; without one,
// a folder of the game's own under the user's cache, made private here. Empty when neither will do.
std::string lockFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && privateFolder(runtime)) return runtime;
    std::string home;
    if (const char* fromEnvironment = std::getenv("HOME"); fromEnvironment != nullptr && fromEnvironment[0] == '/') {
        home = fromEnvironment;
    } else if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        home = entry->pw_dir;
    }
    if (home.empty()) return "";
    const std::string cache = home + "/.cache";
    const std::string folder = cache + "/velmora";
    mkdir(cache.c_str(), 0700);
    mkdir(folder.c_str(), 0700);
    return privateFolder(folder) ? folder : "";
}

// One copy per user: the copy that holds the flock on a file named after the caption, in a
// folder only this user can enter, holds the instance. No other user can reach the file, so no
// one else can take the lock in the user's place; and the kernel drops it with the holder's last
// descriptor, so a copy that crashed or was killed leaves nothing that blocks the next. A lock
// that cannot be made at all does not keep the game from running.
// The holder writes its process id into the file, so that a second copy can find its window.
std::string lockPath(const char* caption) {
    const std::string folder = lockFolder();
    if (folder.empty()) return "";
    std::string name(caption, std::min<std::size_t>(std::strlen(caption), 64));
    std::replace(name.begin(), name.end(), '/', '_');
    return folder + "/" + name + ".lock";
}

void writeHolder(int lockFd) {
    char text[24];
    const int length = std::snprintf(text, sizeof text, "%ld\n", static_cast<long>(getpid()));
    // A file that cannot be written only leaves a second copy without a window to raise.
    if (ftruncate(lockFd, 0) != 0) return;
    const ssize_t written = pwrite(lockFd, text, static_cast<std::size_t>(length), 0);
    static_cast<void>(written);
}

// The running copy's process id, or 0 when the file does not say.
long lockHolder(const char* caption) {
    const std::string path = lockPath(caption);
    const int lockFd = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (lockFd < 0) return 0;
    char text[24] = {};
    const ssize_t length = read(lockFd, text, sizeof text - 1);
    close(lockFd);
    return length > 0 ? std::strtol(text, nullptr, 10) : 0;
}

long windowPid(Display* display, Window candidate) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    if (XGetWindowProperty(display, candidate, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &value) != Success ||
        value == nullptr) {
        return 0;
    }
    const long pid = type == XA_CARDINAL && format == 32 && count == 1 ? *reinterpret_cast<const long*>(value) : 0;
    XFree(value);
    return pid;
}

// Whether the X window is the running copy's: its class and caption are the game's, and it is
// that process's (another user's game on the same display has the same class and caption).
bool isGameWindow(Display* display, Window candidate, const char* caption, long holder, Atom utf8, Atom netName) {
    if (holder > 0 && windowPid(display, candidate) != holder) return false;
    XClassHint hint{};
    if (XGetClassHint(display, candidate, &hint) == 0) return false;
    const bool ours = hint.res_name != nullptr && std::strcmp(hint.res_name, "velmora") == 0;
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    if (!ours) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* name = nullptr;
    if (XGetWindowProperty(display, candidate, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &name) !=
            Success ||
        name == nullptr) {
        return false;
    }
    const bool named = type == utf8 && std::strcmp(reinterpret_cast<const char*>(name), caption) == 0;
    XFree(name);
    return named;
}

int ignoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

int claimInstance(const char* caption, bool& anotherCopy) {
    anotherCopy = false;
    const std::string path = lockPath(caption);
    if (path.empty()) return -1;
    const int lockFd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (lockFd < 0) return -1;
    if (flock(lockFd, LOCK_EX | LOCK_NB) == 0) {
        writeHolder(lockFd);
        return lockFd;
    }
    anotherCopy = errno == EWOULDBLOCK;
    close(lockFd);
    return -1;
}

// The second copy asks the running one's window to the front, as a task bar does: an
// activation request to the window manager, which also brings a minimised window back and
// gives it the focus; the running copy then resumes as on any focus, its state untouched.
// Without a window manager, the window is raised and given the focus directly. On a display the
// running copy is not on (or none, or a Wayland session where its window is the compositor's to
// raise) nothing is found and nothing happens.
bool raiseRunningCopy(const char* caption) {
    if (std::getenv("DISPLAY") == nullptr) return false;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    // The window may go away while it is looked at: an error about it only means it is gone.
    const auto previousHandler = XSetErrorHandler(ignoreXError);
    const long holder = lockHolder(caption);
    const Window root = DefaultRootWindow(display);
    const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* list = nullptr;
    const bool managed = XGetWindowProperty(display, root, clientList, 0, 4096, False, XA_WINDOW, &type, &format, &count,
                                            &after, &list) == Success &&
                         list != nullptr && type == XA_WINDOW && format == 32;
    Window found = None;
    if (managed) {
        const auto* windows = reinterpret_cast<const Window*>(list);
        for (unsigned long i = 0; i < count && found == None; ++i) {
            if (isGameWindow(display, windows[i], caption, holder, utf8, netName)) found = windows[i];
        }
    } else {
        Window parent = None, rootReturn = None;
        Window* children = nullptr;
        unsigned int childCount = 0;
        if (XQueryTree(display, root, &rootReturn, &parent, &children, &childCount) != 0) {
            for (unsigned int i = 0; i < childCount && found == None; ++i) {
                if (isGameWindow(display, children[i], caption, holder, utf8, netName)) found = children[i];
            }
            if (children != nullptr) XFree(children);
        }
    }
    if (list != nullptr) XFree(list);
    if (found != None && managed) {
        XEvent request{};
        request.xclient.type = ClientMessage;
        request.xclient.window = found;
        request.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        request.xclient.format = 32;
        request.xclient.data.l[0] = 2;  // from a pager: the user asked for it, so no focus-stealing guard applies
        request.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    } else if (found != None) {
        XMapRaised(display, found);
        XSetInputFocus(display, found, RevertToParent, CurrentTime);
    }
    XSync(display, False);
    XSetErrorHandler(previousHandler);
    XCloseDisplay(display);
    return found != None;
}
