// Canary of the AddressSanitizer stage: deliberate faults in our own code, each run from a timer
// on the Qt user-interface thread the way the windows' code runs, which the stage must see
// reported with its real options and suppressions:
//   overflow  a read one element past a heap array (AddressSanitizer)
//   leak      a block allocated and dropped (LeakSanitizer, at exit)
//   undefined a signed integer overflow (UndefinedBehaviorSanitizer, which must end the program)
// A leak suppression that matches any frame of a library (e.g. "leak:libQt6Core.so") hides the
// leak, and with it every leak of our code that runs from Qt's event loop; an option that lets a
// report pass (detect_leaks=0, halt_on_error=0) hides the others.
//   asan_canary overflow|leak|undefined
// Exits 0 when nothing reports the fault, 2 on a wrong argument.
#include <QApplication>
#include <QObject>
#include <QTimerEvent>

#include <climits>
#include <cstdio>
#include <cstring>

// Read at the end, so that the compiler keeps every fault.
volatile int g_canary_sink = 0;
// Keeps the leaked block's address out of any register a scan could find at exit.
volatile int g_canary_leak_bytes = 0;

namespace {

const char* g_fault = "";

__attribute__((noinline)) void CanaryOverflow() {
    volatile int n = 4;
    int* block = new int[n];
    for (int i = 0; i < n; ++i)
        block[i] = i;
    g_canary_sink = block[n]; // one past the end
    delete[] block;
}

__attribute__((noinline)) void CanaryLeak() {
    int* block = new int[64];
    std::memset(block, 1, 64 * sizeof(int));
    g_canary_leak_bytes = block[3] & 0xff;
    block = nullptr; // dropped: nothing frees it
}

__attribute__((noinline)) void CanaryUndefined() {
    volatile int big = INT_MAX;
    g_canary_sink = big + 1;
}

// A window-like object whose timer fires on the user-interface thread, as kit's SetTimer does.
class TimerOwner : public QObject {
  protected:
    void timerEvent(QTimerEvent* e) override {
        killTimer(e->timerId());
        if (std::strcmp(g_fault, "overflow") == 0)
            CanaryOverflow();
        else if (std::strcmp(g_fault, "leak") == 0)
            CanaryLeak();
        else
            CanaryUndefined();
        QCoreApplication::quit();
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || (std::strcmp(argv[1], "overflow") != 0 && std::strcmp(argv[1], "leak") != 0 &&
                      std::strcmp(argv[1], "undefined") != 0)) {
        std::fprintf(stderr, "usage: asan_canary overflow|leak|undefined\n");
        return 2;
    }
    g_fault = argv[1];
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TimerOwner owner;
    owner.startTimer(50);
    app.exec();
    std::printf("asan_canary: %s ran, nothing reported (%d)\n", g_fault, g_canary_sink);
    return 0;
}
