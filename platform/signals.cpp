/*
 * Turns quit signals into calls on the UI thread through a pipe shared by every QuitSignals
 * object: OnSignal writes one byte per signal to the write end, and the notifier on the read end
 * calls Read, which passes the first signal to onQuit_ and re-raises any later one with the
 * default action.
 */
#include "platform/signals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {
// Created once by the first QuitSignals and kept; while it is -1 the handler writes nothing.
int g_pipe[2] = {-1, -1};
const int kSignals[] = {SIGTERM, SIGINT};

void OnSignal(int sig) {
    // write may change errno, and the interrupted code must see its own value.
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    if (g_pipe[1] >= 0) {
        ssize_t r = write(g_pipe[1], &b, 1);
        (void)r;
    }
    errno = saved;
}
} // namespace

QuitSignals::QuitSignals(std::function<void(int)> onQuit, QObject* parent)
    : QObject(parent), onQuit_(std::move(onQuit)) {
    // Non-blocking, so a full pipe makes the handler's write fail instead of hanging inside the
    // handler; if pipe2 fails no handler is installed and the signals keep their default action.
    if (g_pipe[0] < 0 && pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Read(); });
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : kSignals)
        sigaction(s, &sa, nullptr);
}

QuitSignals::~QuitSignals() {
    for (int s : kSignals)
        signal(s, SIG_DFL);
}

void QuitSignals::Read() {
    unsigned char buf[16];
    ssize_t n;
    // Reads until the pipe is empty, since several signals may arrive with one notification.
    while ((n = read(g_pipe[0], buf, sizeof buf)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            const int sig = buf[i];
            if (++seen_ > 1) { // asked again: stop now
                signal(sig, SIG_DFL);
                raise(sig);
                continue;
            }
            if (onQuit_)
                onQuit_(sig);
        }
    }
}

} // namespace platform
