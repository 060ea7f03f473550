// velmo-engine FILE [--seeks N] [--speed X] [--progress] [--untimed]
// Opens a plain 1100x700 X11 window, plays FILE to its end with the engine and prints one summary
// line as its last line of output. Its last_position_s is the position read through the public
// position command (engine_get_position, polled every 50 ms as the player's progress timer does)
// shortly before the end. With --seeks N it also makes N seeks to spread-out positions
// once playback runs and prints the mean time from the seek command to the first picture at the
// target (seek_to_picture_ms=...) before the summary. With --speed X it plays at that speed.
// With --progress it writes "position_s=..." to standard error whenever the position has moved on,
// at most once a second, so that a watchdog can tell a slow run from one that stands still.
// With --untimed it decodes, converts and shows the pictures as fast as it can, without sound and
// without dropping any, and prints the pictures per second from the first picture shown to the
// last (pictures_per_s=...) before the summary.
#include <X11/Xlib.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "zhandler/engine.h"

// An interrupt or termination ends the harness at once with exit code 123 (the engine itself leaves
// signals to its host).
static void on_signal(int) {
    _exit(123);
}

static void sleep_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int main(int argc, char** argv) {
    const char* path = nullptr;
    int seeks = 0;
    bool progress = false;
    bool untimed = false;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--progress"))
            progress = true;
        else if (!strcmp(argv[i], "--seeks") && i + 1 < argc)
            seeks = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--speed") && i + 1 < argc)
            engine_set_speed(atof(argv[++i]));
        else if (!strcmp(argv[i], "--untimed"))
            untimed = true;
        else if (!path)
            path = argv[i];
    }
    if (!path) {
        fprintf(stderr, "usage: velmo-engine FILE [--seeks N] [--speed X] [--progress] [--untimed]\n");
        return 2;
    }
    engine_set_untimed(untimed ? 1 : 0);
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        fprintf(stderr, "velmo-engine: cannot open the X display\n");
        return 1;
    }
    int screen = DefaultScreen(dpy);
    Window win = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 0, 0, 1100, 700, 0,
                                     BlackPixel(dpy, screen), BlackPixel(dpy, screen));
    XStoreName(dpy, win, "velmo-engine");
    XSelectInput(dpy, win, StructureNotifyMask);
    XMapWindow(dpy, win);
    for (;;) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type == MapNotify)
            break;
    }
    XSelectInput(dpy, win, 0);
    XSync(dpy, False);

    // The player's background picture, when it has been written, is shown for files without video.
    std::string bg;
    if (const char* x = getenv("XDG_DATA_HOME"); x && *x)
        bg = x;
    else if (const char* h = getenv("HOME"))
        bg = std::string(h) + "/.local/share";
    bg += "/Velmovia/res/imgbg.bmp";
    if (FILE* f = fopen(bg.c_str(), "rb")) {
        fclose(f);
        engine_bridge_set_bg_picture_path(bg.c_str());
    }

    double seek_sum = 0;
    int seek_n = 0;
    std::thread seeker;
    if (seeks > 0) {
        seeker = std::thread([&]() {
            // Wait for the playback to run and show pictures, then seek around.
            for (int i = 0; i < 500 && !engine_bridge_has_playback(); i++)
                sleep_ms(10);
            EngineStats st{};
            for (int i = 0; i < 500; i++) {
                engine_get_stats(&st);
                if (st.shown > 5 || !engine_bridge_has_playback())
                    break;
                sleep_ms(10);
            }
            for (int k = 0; k < seeks && engine_bridge_has_playback(); k++) {
                double f = 0.1 + 0.7 * ((k * 7) % 10) / 10.0;
                if (!engine_seek_fraction(f))
                    break;
                for (int i = 0; i < 300; i++) {
                    sleep_ms(10);
                    engine_get_stats(&st);
                    if (st.last_seek_to_picture_ms >= 0)
                        break;
                }
                if (st.last_seek_to_picture_ms >= 0) {
                    seek_sum += st.last_seek_to_picture_ms;
                    seek_n++;
                }
                sleep_ms(300);
            }
            engine_seek_fraction(0.9);
        });
    }

    // The position as the host sees it; it reads 0 once the end has been reached.
    std::atomic<bool> ended{false};
    std::atomic<double> last_position{0.0};
    std::thread poller([&]() {
        double told = 0;
        for (int tick = 0; !ended; ++tick) {
            sleep_ms(50);
            double p = engine_get_position();
            if (p > 0 && !engine_bridge_end_flag())
                last_position = p;
            if (progress && tick % 20 == 0 && last_position != told) {
                told = last_position;
                fprintf(stderr, "position_s=%.2f\n", told);
            }
        }
    });

    engine_play_file(path, static_cast<uintptr_t>(win), 0.0, 128);
    ended = true;
    poller.join();
    if (seeker.joinable())
        seeker.join();

    EngineStats st{};
    engine_get_stats(&st);
    if (seeks > 0)
        printf("seek_to_picture_ms=%.1f seeks=%d\n", seek_n ? seek_sum / seek_n : -1.0, seek_n);
    if (untimed) {
        const double span_s = (st.last_picture_ms - st.first_picture_ms) / 1000.0;
        printf("pictures_per_s=%.1f pictures=%lld\n",
               st.shown > 1 && span_s > 0 ? (st.shown - 1) / span_s : 0.0, st.shown);
    }
    printf("played_s=%.2f shown=%lld early_drops=%lld late_drops=%lld max_av_ms=%.1f "
           "first_picture_ms=%.1f open_failed=%d last_position_s=%.2f max_av_screen_ms=%.1f "
           "last_picture_end_s=%.3f end_clock_s=%.3f ended_stalled=%d\n",
           st.played_s, st.shown, st.early_drops, st.late_drops, st.max_av_ms, st.first_picture_ms,
           engine_bridge_open_failed(), last_position.load(), st.max_av_screen_ms, st.last_picture_end,
           st.end_clock, st.ended_stalled);
    fflush(stdout);
    XDestroyWindow(dpy, win);
    XCloseDisplay(dpy);
    return 0;
}
