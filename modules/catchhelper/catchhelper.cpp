// The crash catcher. Signals of a crash are handled on an alternate stack (the main thread's); the
// handler writes a short report into a file opened in advance using only async-signal-safe calls,
// restores the default action and raises the signal again, so that the process dies as it would
// have and a core dump is still written. A handler that cannot finish (on any thread) is ended
// by an alarm with the same signal. Nothing else happens inside the handler: the report is sent at the
// next start, when the program asks for it (DeliverPending).
#include "velmo_modules.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

int g_fd = -1;                   // this run's pending report, opened in advance
std::atomic<int> g_inHandler{0}; // a crash inside the handler goes straight to the default
char g_altStack[64 * 1024];
std::terminate_handler g_previousTerminate = nullptr;

// ---- async-signal-safe writing ----
void Put(const char* s) {
    if (g_fd < 0 || !s)
        return;
    size_t n = std::strlen(s);
    while (n > 0) {
        const ssize_t w = write(g_fd, s, n);
        if (w <= 0) {
            if (w < 0 && errno == EINTR)
                continue;
            return;
        }
        s += w;
        n -= size_t(w);
    }
}

void PutNumber(unsigned long long v, int base) {
    char buf[32];
    int i = sizeof buf - 1;
    buf[i] = 0;
    do {
        buf[--i] = "0123456789abcdef"[v % unsigned(base)];
        v /= unsigned(base);
    } while (v && i > 0);
    if (base == 16) {
        buf[--i] = 'x';
        buf[--i] = '0';
    }
    Put(buf + i);
}

const char* SignalName(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

// The crash signal being reported: a handler that does not finish in time (a lock held while
// unwinding, a report write that blocks) is cut short with it by SIGALRM.
std::atomic<int> g_crashSignal{0};
constexpr unsigned kHandlerSeconds = 3;

void EndWith(int sig) {
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

void OnHandlerTimeout(int) {
    const int sig = g_crashSignal.load();
    EndWith(sig ? sig : SIGABRT);
}

void OnCrash(int sig, siginfo_t* info, void*) {
    if (g_inHandler.exchange(1) == 0) {
        // Whatever happens while writing, the process ends with this signal: at once for a fault
        // inside the handler (the default action is back), after kHandlerSeconds for a handler
        // that hangs (on any thread, with or without an alternate stack).
        g_crashSignal = sig;
        struct sigaction dfl = {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        sigaction(sig, &dfl, nullptr);
        struct sigaction alarmAction = {};
        alarmAction.sa_handler = OnHandlerTimeout;
        sigemptyset(&alarmAction.sa_mask);
        sigaction(SIGALRM, &alarmAction, nullptr);
        sigset_t alarmSet;
        sigemptyset(&alarmSet);
        sigaddset(&alarmSet, SIGALRM);
        pthread_sigmask(SIG_UNBLOCK, &alarmSet, nullptr);
        alarm(kHandlerSeconds);
        Put("signal ");
        PutNumber(unsigned(sig), 10);
        Put(" (");
        Put(SignalName(sig));
        Put(") at address ");
        PutNumber(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr), 16);
        Put("\nbacktrace:\n");
        void* frames[64];
        const int n = backtrace(frames, 64); // primed at Start, so it does not load anything now
        if (g_fd >= 0)
            backtrace_symbols_fd(frames, n, g_fd);
        if (g_fd >= 0)
            fsync(g_fd);
    }
    // The default action, then the signal again: it is delivered when the handler returns (a
    // fault re-executes the instruction and meets the default action too).
    EndWith(sig);
}

void OnTerminate() {
    if (g_inHandler.load() == 0)
        Put("std::terminate: uncaught exception or broken noexcept\n");
    std::abort(); // reported by the SIGABRT handler
}

std::string ReadCapped(const std::string& path) {
    std::string text;
    // Only a regular file: a FIFO put there would block the start-up in the open or the reads.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return text;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return text;
    }
    char buf[4096];
    ssize_t n;
    while (text.size() < size_t(kMaxCrashReportBytes) && (n = read(fd, buf, sizeof buf)) > 0)
        text.append(buf, size_t(n));
    close(fd);
    if (text.size() > size_t(kMaxCrashReportBytes))
        text.resize(size_t(kMaxCrashReportBytes));
    return text;
}

class Manager final : public DumpCatchMgr {
  public:
    void AddObserver(CDumpCatchObserverBase* observer) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (observer)
            observers_.push_back(observer);
    }

    int Start(const char* folder) override {
        if (!folder || !*folder || g_fd >= 0)
            return -1;
        mkdir(folder, 0700);
        folder_ = folder;
        const std::string pending = folder_ + "/crash.pending";
        const std::string report = folder_ + "/crash.report";
        // What the last run left becomes the report to deliver (an empty file means no crash).
        struct stat st;
        if (lstat(pending.c_str(), &st) == 0) {
            if (S_ISREG(st.st_mode) && st.st_size > 0)
                rename(pending.c_str(), report.c_str());
            else
                unlink(pending.c_str());
        }
        g_fd = open(pending.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (g_fd < 0)
            return -1;
        void* frames[4];
        backtrace(frames, 4); // loads the unwinder now, not inside the handler

        stack_t ss = {};
        ss.ss_sp = g_altStack;
        ss.ss_size = sizeof g_altStack;
        sigaltstack(&ss, nullptr);
        struct sigaction sa = {};
        sa.sa_sigaction = OnCrash;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        for (int s : kCrashSignals)
            sigaction(s, &sa, nullptr);
        g_previousTerminate = std::set_terminate(OnTerminate);
        return 0;
    }

    int DeliverPending() override {
        if (folder_.empty())
            return 0;
        const std::string report = folder_ + "/crash.report";
        const std::string text = ReadCapped(report);
        if (text.empty()) {
            unlink(report.c_str());
            return 0;
        }
        std::vector<CDumpCatchObserverBase*> observers;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            observers = observers_;
        }
        for (CDumpCatchObserverBase* o : observers)
            o->OnDumpCaught(this, text.c_str());
        unlink(report.c_str());
        return 1;
    }

    void Stop() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            observers_.clear();
        }
        if (g_fd < 0)
            return;
        for (int s : kCrashSignals)
            signal(s, SIG_DFL);
        std::set_terminate(g_previousTerminate);
        struct stat st;
        const bool empty = fstat(g_fd, &st) == 0 && st.st_size == 0;
        close(g_fd);
        g_fd = -1;
        if (empty)
            unlink((folder_ + "/crash.pending").c_str());
    }

  private:
    std::mutex mutex_;
    std::vector<CDumpCatchObserverBase*> observers_;
    std::string folder_;
};

class Export final : public DumpCatchExport {
  public:
    DumpCatchMgr* GetManager() override { return &manager_; }

  private:
    Manager manager_;
};

} // namespace

extern "C" __attribute__((visibility("default"))) DumpCatchExport* getBLLDumpCatchMgrExportInterface() {
    static Export e;
    return &e;
}
