// A desktop of a test's own, as many users run one: an X server (Xvfb), openbox and, when asked,
// the xcompmgr compositor. A bare X server stacks windows by map order and hides stacking faults;
// a window manager restacks on every click, minimise and restore.
// Include it after Qt's headers: Xlib's macros clash with names Qt uses.
#pragma once

#include "tests/support/wait.h"

#include <X11/Xlib.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testdesktop {

// The programs a desktop of `kind` ("openbox" or "openbox+xcompmgr") runs.
inline size_t Programs(const std::string& kind) {
    return kind.find("xcompmgr") != std::string::npos ? 3 : 2;
}

namespace detail {

inline bool WindowManagerUp(Display* dpy) {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    const bool up =
        XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False),
                           0, 1, False, AnyPropertyType, &type, &format, &n, &after, &data) == Success &&
        n > 0;
    if (data)
        XFree(data);
    return up;
}

inline bool CompositorUp(Display* dpy) {
    const std::string sel = "_NET_WM_CM_S" + std::to_string(DefaultScreen(dpy));
    return XGetSelectionOwner(dpy, XInternAtom(dpy, sel.c_str(), False)) != None;
}

} // namespace detail

// Starts the desktop and sets DISPLAY to it. Returns once the window manager manages windows and
// the compositor (when asked for) paints: the processes started, to be ended with Stop. Fewer
// than Programs(kind) when a program is missing or did not come up within 10 s.
inline std::vector<pid_t> Start(const std::string& kind) {
    std::vector<pid_t> pids;
    // fd: a descriptor the program gets as its descriptor 3 (-1: none).
    auto spawn = [&](std::vector<const char*> args, int fd = -1) {
        args.push_back(nullptr);
        posix_spawn_file_actions_t quiet; // the desktop's programs talk on stderr; keep the log readable
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        if (fd >= 0)
            posix_spawn_file_actions_adddup2(&quiet, fd, 3);
        pid_t pid = 0;
        const int rc =
            posix_spawnp(&pid, args[0], &quiet, nullptr, const_cast<char* const*>(args.data()), environ);
        posix_spawn_file_actions_destroy(&quiet);
        if (rc != 0)
            return false;
        pids.push_back(pid);
        return true;
    };
    // The X server picks a free display number itself and writes it once it accepts clients, so
    // that desktops starting at the same time never pick the same number.
    int numberPipe[2];
    if (pipe2(numberPipe, O_CLOEXEC) != 0)
        return pids;
    const bool started =
        spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"}, numberPipe[1]);
    close(numberPipe[1]);
    std::string number;
    char c = 0;
    while (started && read(numberPipe[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(numberPipe[0]);
    if (!started || number.empty())
        return pids;
    const std::string display = ":" + number;
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("XAUTHORITY");
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy)
        return pids;
    // A program that started but never came up is ended and not counted.
    auto comesUp = [&](bool (*ready)(Display*)) {
        if (testwait::PollUntil([&] { return ready(dpy); }, 10000, 50))
            return true;
        kill(pids.back(), SIGTERM);
        waitpid(pids.back(), nullptr, 0);
        pids.pop_back();
        return false;
    };
    if (spawn({"openbox", "--sm-disable"}) && comesUp(detail::WindowManagerUp)) {
        // The window manager announces itself on the root window, and manages windows a moment
        // later.
        usleep(300000);
        if (Programs(kind) == 3 && spawn({"xcompmgr"}))
            comesUp(detail::CompositorUp);
    }
    XCloseDisplay(dpy);
    return pids;
}

// Ends the desktop's programs, the last started first.
inline void Stop(const std::vector<pid_t>& pids) {
    for (auto it = pids.rbegin(); it != pids.rend(); ++it) {
        kill(*it, SIGTERM);
        waitpid(*it, nullptr, 0);
    }
}

} // namespace testdesktop
