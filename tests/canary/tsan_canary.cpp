// Canary of the ThreadSanitizer stage: deliberate data races in our own code, each with one side
// run by a library the way the player's code is run, which the stage must see reported with its
// real options and suppressions:
//   ui-timer         a worker thread, and a timer on the Qt user-interface thread (the progress
//                    timer and the play thread's steps run this way), write one int
//   ffmpeg-callback  a worker thread, and FFmpeg's log callback run from inside libavutil, write
//                    one int
// A suppression that matches any frame of a library (e.g. "race:libQt6Core.so") hides both, and
// with them every race of our code that runs from Qt's event loop or from FFmpeg.
//   tsan_canary ui-timer|ffmpeg-callback
// Exits 0 after the race when nothing reports it, 2 on a wrong argument.
#include <QApplication>
#include <QObject>
#include <QTimerEvent>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

extern "C" {
#include <libavutil/log.h>
}

// Written by two threads with nothing ordering the writes. Visible outside this file and read at
// the end, so that the compiler keeps every write.
int g_canary_shared = 0;

namespace {

__attribute__((noinline)) void CanaryWorkerWrite() {
    g_canary_shared = 1;
}

__attribute__((noinline)) void CanaryTimerWrite() {
    g_canary_shared = 2;
}

__attribute__((noinline)) void CanaryLogCallbackWrite() {
    g_canary_shared = 3;
}

// A window-like object whose timer fires on the user-interface thread, as kit's SetTimer does.
class TimerOwner : public QObject {
  protected:
    void timerEvent(QTimerEvent* e) override {
        killTimer(e->timerId());
        CanaryTimerWrite();
        QCoreApplication::quit();
    }
};

int UiTimer(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TimerOwner owner;
    std::thread worker(CanaryWorkerWrite);
    owner.startTimer(100);
    app.exec();
    worker.join();
    return 0;
}

void LogCallback(void*, int, const char*, va_list) {
    CanaryLogCallbackWrite();
}

int FfmpegCallback() {
    av_log_set_callback(LogCallback);
    std::thread worker(CanaryWorkerWrite);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    av_log(nullptr, AV_LOG_ERROR, "canary\n");
    worker.join();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    int status = 2;
    if (argc == 2 && std::strcmp(argv[1], "ui-timer") == 0)
        status = UiTimer(argc, argv);
    else if (argc == 2 && std::strcmp(argv[1], "ffmpeg-callback") == 0)
        status = FfmpegCallback();
    else
        std::fprintf(stderr, "usage: tsan_canary ui-timer|ffmpeg-callback\n");
    std::printf("tsan_canary: last write %d, no race reported\n", g_canary_shared);
    return status;
}
