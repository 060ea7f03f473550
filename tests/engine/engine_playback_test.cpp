// Real playback of the test media into an X11 window (run under Xvfb), driving the engine only
// through its public header, the way the player does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/fixtures.h"
#include "tests/support/fifo_watchdog.h"
#include "tests/support/keep_gl.h"
#include "tests/support/loopback.h"
#include "tests/support/wait.h"
#include "tests/support/xwindow.h"
#include "zhandler/engine.h"
#include "zhandler/internal.h"

using namespace zh;

// Xlib last: its macros (None, Bool, Status) clash with other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using testwait::SleepMs;
using testwait::WaitFor;

using SteadyClock = std::chrono::steady_clock;

// Extra seconds allowed for work the engine bounds itself (start-up, teardown, a bounded wait):
// the sanitizer builds run several times slower.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr double kSlack = 2.0;
#else
constexpr double kSlack = 0.5;
#endif

double SecondsSince(SteadyClock::time_point t) {
    return std::chrono::duration<double>(SteadyClock::now() - t).count();
}

EngineStats Stats() {
    EngineStats st{};
    engine_get_stats(&st);
    return st;
}

// The last draw went to an area of that size, with the picture at `pic`.
bool DrawnAt(int area_w, int area_h, const Rect& pic) {
    EngineStats st = Stats();
    return st.area_w == area_w && st.area_h == area_h && st.picture_x == pic.x && st.picture_y == pic.y &&
           st.picture_w == pic.w && st.picture_h == pic.h;
}

struct RunResult {
    double seconds = 0;
    EngineStats stats{};
};

// Plays `name` on this thread while `during` runs on a second thread (started once the playback
// record exists, or at once if the file fails to open).
RunResult Play(const std::string& path, int volume, const std::function<void(Window)>& during = {}) {
    XWindow w;
    EXPECT_NE(w.dpy, nullptr);
    std::atomic<bool> done{false};
    std::thread helper;
    if (during) {
        helper = std::thread([&] {
            EXPECT_TRUE(WaitFor([&] { return engine_bridge_has_playback() || done; }, 10))
                << "timed out waiting for the run to publish its playback record or end";
            during(w.win);
            // An ASSERT that ended `during` early must not leave the file playing to its end
            // (40 s for some): stop the run until it has returned.
            while (::testing::Test::HasFatalFailure() && !done) {
                engine_request_stop();
                SleepMs(50);
            }
        });
    }
    auto start = SteadyClock::now();
    engine_play_file(path.c_str(), static_cast<uintptr_t>(w.win), 0.0, volume);
    RunResult r;
    r.seconds = SecondsSince(start);
    done = true;
    if (helper.joinable())
        helper.join();
    engine_get_stats(&r.stats);
    EXPECT_EQ(engine_bridge_has_playback(), 0);
    EXPECT_EQ(engine_bridge_engine_exited(), 1);
    return r;
}

// Sound written by SDL's disk driver: signed 16-bit stereo samples.
struct DiskAudio {
    std::string file;
    explicit DiskAudio(const std::string& name) {
        file = fixtures::MediaDir() + "/" + name + ".raw";
        std::remove(file.c_str());
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    }
    ~DiskAudio() { setenv("SDL_AUDIODRIVER", "dummy", 1); }
    // Bytes the sound device has written so far (buffered writes: up to a few kB behind).
    size_t Bytes() const {
        struct stat st;
        return ::stat(file.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
    }
    // Waits until the device has written `seconds` more of sound (44.1 kHz, 16-bit stereo) than
    // `from` bytes: sound output is paced by the device, not by the clock of this thread.
    [[nodiscard]] bool WaitForMore(size_t from, double seconds, double timeout = 10) const {
        const size_t want = from + static_cast<size_t>(seconds * kBytesPerSecond);
        return WaitFor([&] { return Bytes() >= want; }, timeout);
    }
    static constexpr double kBytesPerSecond = 44100 * 2 * 2;
    // Waits for the device's next write and reads the position right after it, with the bytes
    // written by then: the clock is set where each block is handed to the device and runs on
    // between blocks, so positions read at the same point of a block compare without the block's
    // length (or a busy machine's late block) in the figure. False on a time-out.
    [[nodiscard]] bool PositionAtWrite(double* position, size_t* bytes, double timeout = 10) const {
        for (int tries = 0; tries < 100; ++tries) {
            const size_t before = Bytes();
            if (!WaitFor([&] { return Bytes() != before; }, timeout, 1))
                return false;
            const size_t at = Bytes();
            const double p = engine_get_position();
            if (Bytes() == at) { // no block in between
                *position = p;
                *bytes = at;
                return true;
            }
        }
        return false;
    }
    // Seconds of sound the engine made from the file in the device's bytes [from, to): the silence
    // it writes while no decoded sound is ready (a busy machine, a sanitizer build) is left out, so
    // that media time measured against it gives the playback's own rate.
    double SoundSeconds(size_t from, size_t to) const {
        std::ifstream in(file, std::ios::binary);
        from &= ~size_t{3};
        in.seekg(static_cast<std::streamoff>(from));
        std::vector<int16_t> s((to - from) / 2);
        in.read(reinterpret_cast<char*>(s.data()), static_cast<std::streamsize>(s.size() * 2));
        s.resize(static_cast<size_t>(in.gcount()) / 2);
        // A run of 64 silent frames (1.5 ms) is filled silence: the tones never hold zero that long.
        size_t frames = s.size() / 2, run = 0, silent = 0;
        for (size_t i = 0; i < frames; ++i) {
            run = s[2 * i] == 0 && s[2 * i + 1] == 0 ? run + 1 : 0;
            silent += run == 64 ? 64 : run > 64 ? 1 : 0;
        }
        return static_cast<double>(frames - silent) / 44100.0;
    }
    std::vector<int16_t> Samples() const {
        std::ifstream in(file, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<int16_t> s(bytes.size() / 2);
        memcpy(s.data(), bytes.data(), s.size() * 2);
        return s;
    }
};

// Largest magnitude from sample `from` on.
int PeakOf(const std::vector<int16_t>& s, size_t from = 0) {
    int peak = 0;
    for (size_t i = from; i < s.size(); ++i)
        peak = std::max(peak, std::abs(static_cast<int>(s[i])));
    return peak;
}

// Level of the tone from the first sound on: the median of the peaks of its 50 ms pieces. A piece
// holding the AAC decoder's start-up overshoot (after the start, and again after any flush of the
// decoder) does not move it; a volume change does.
int ToneLevel(const std::vector<int16_t>& s) {
    size_t first = 0;
    while (first < s.size() && s[first] == 0)
        ++first;
    const size_t piece = 2205 * 2;
    std::vector<int> peaks;
    for (size_t i = first; i + piece <= s.size(); i += piece) {
        int peak = 0;
        for (size_t j = i; j < i + piece; ++j)
            peak = std::max(peak, std::abs(static_cast<int>(s[j])));
        peaks.push_back(peak);
    }
    if (peaks.empty())
        return 0;
    std::nth_element(peaks.begin(), peaks.begin() + peaks.size() / 2, peaks.end());
    return peaks[peaks.size() / 2];
}

// Places where the 440 Hz tone of the fixtures jumps (its phase, its level) between the first and
// the last sound of the left channel: a sine obeys s[n] = 2 cos(w) s[n-1] - s[n-2], and the coded
// tone stays within a few hundred of that. Gives the sample times in seconds after the first sound.
std::vector<double> ToneJumps(const std::vector<int16_t>& s) {
    std::vector<int> left;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        left.push_back(s[i]);
    size_t first = 0, last = left.size();
    while (first < left.size() && left[first] == 0)
        ++first;
    while (last > first && left[last - 1] == 0)
        --last;
    const double c = 2 * std::cos(2 * M_PI * 440 / 44100);
    std::vector<double> jumps;
    for (size_t n = first + 2; n + 10 < last; ++n) {
        const double t = static_cast<double>(n - first) / 44100;
        if (std::abs(left[n] - (c * left[n - 1] - left[n - 2])) > 2000 &&
            (jumps.empty() || t - jumps.back() > 0.01))
            jumps.push_back(t);
    }
    return jumps;
}

size_t LongestZeroRun(const std::vector<int16_t>& s) {
    size_t best = 0, cur = 0;
    for (int16_t v : s) {
        cur = v == 0 ? cur + 1 : 0;
        best = std::max(best, cur);
    }
    return best;
}

// Waits until the position stands still (the same over two reads 100 ms apart); false after
// `timeout` seconds.
[[nodiscard]] bool WaitForSteadyPosition(double timeout) {
    double last = -1;
    return WaitFor(
        [&] {
            const double now = engine_get_position();
            const bool steady = now > 0 && now == last;
            last = now;
            if (!steady)
                SleepMs(90);
            return steady;
        },
        timeout);
}

class EnginePlayback : public ::testing::Test {
  protected:
    void SetUp() override {
        av_log_set_level(AV_LOG_ERROR); // no status line in the test output
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        engine_bridge_set_ui_paused(0);
    }
};

TEST_F(EnginePlayback, PlaysToTheEndAndReturns) {
    struct Case {
        const char* name;
        double duration;
        bool picture;
    } cases[] = {{"clip3.mp4", 3.0, true}, {"cover.mp3", 5.0, true}, {"surround51.mp4", 3.0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = Play(fixtures::Path(c.name), 100);
        EXPECT_GT(r.seconds, c.duration - 0.5);
        EXPECT_LT(r.seconds, c.duration + 8.0); // generous: sanitizer builds are slow
        EXPECT_EQ(engine_bridge_open_failed(), 0);
        EXPECT_EQ(engine_bridge_end_flag(), 1);
        EXPECT_GT(r.stats.played_s, c.duration - 0.4);
        if (c.picture) {
            EXPECT_GT(r.stats.shown, 0);
        }
        EXPECT_GE(r.stats.first_picture_ms, 0);
    }
}

TEST_F(EnginePlayback, UnopenableFileEndsAtOnce) {
    for (const char* name : {"empty.mp4", "text.mp4", "truncated.mp4"}) {
        SCOPED_TRACE(name);
        RunResult r = Play(fixtures::Path(name), 100);
        EXPECT_EQ(engine_bridge_open_failed(), 1);
        EXPECT_LT(r.seconds, 5.0); // start-up and teardown only (slow in sanitizer builds)
        EXPECT_EQ(r.stats.shown, 0);
    }
    Play("/nonexistent/file.mp4", 100);
    EXPECT_EQ(engine_bridge_open_failed(), 1);
}

// A run opens local files only: network addresses, and a local playlist that names one, are
// refused without a connection, while a local playlist of local segments plays.
TEST_F(EnginePlayback, OpensLocalProtocolsOnly) {
    testnet::ConnectionCounter server;
    ASSERT_GT(server.Port(), 0);
    const std::string dir = fixtures::MediaDir();
    const std::string remote = dir + "/remote.m3u8", local = dir + "/local.m3u8";
    const std::string head = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:5\n#EXTINF:5.0,\n";
    std::ofstream(remote) << head << "http://" << server.HostPort() << "/seg.ts\n#EXT-X-ENDLIST\n";
    std::ofstream(local) << head << fixtures::Path("video.ts") << "\n#EXT-X-ENDLIST\n";
    struct Case {
        std::string path;
        bool plays;
    } cases[] = {
        {"http://" + server.HostPort() + "/a.ts", false},
        {"tcp://" + server.HostPort(), false},
        {"rtsp://" + server.HostPort() + "/a", false},
        {remote, false},
        {local, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::atomic<int> shown{0};
        Play(c.path, 0, [&](Window) {
            ASSERT_TRUE(WaitFor(
                [&] {
                    EngineStats st{};
                    engine_get_stats(&st);
                    shown = st.shown;
                    return st.shown > 0 || !engine_bridge_has_playback();
                },
                5))
                << "timed out waiting for a picture or the end of the run";
            engine_request_stop();
        });
        EXPECT_EQ(server.Count(), 0);
        EXPECT_EQ(shown > 0, c.plays);
        if (!c.plays && c.path != remote) {
            EXPECT_EQ(engine_bridge_open_failed(), 1);
        }
    }
}

// A FIFO or a device with a media name is not opened (its open or reads would block the run):
// the run ends at once as an open failure. A writer that comes late ends a blocked open in the
// old way, so a regression shows as a slow run instead of a hang.
TEST_F(EnginePlayback, OpensRegularFilesOnly) {
    const std::string dir = fixtures::MediaDir();
    const std::string fifo = dir + "/fifo.mp4", zero = dir + "/zero.ts";
    ::unlink(fifo.c_str());
    ::unlink(zero.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    for (const std::string& path : {fifo, "file:" + fifo, zero}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(engine_names_special_file(path.c_str()), 1);
        std::atomic<bool> over{false};
        std::thread late([&] {
            if (!WaitFor([&] { return over.load(); }, 6)) {
                const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
        });
        const RunResult r = Play(path, 0);
        over = true;
        late.join();
        EXPECT_EQ(engine_bridge_open_failed(), 1);
        EXPECT_LT(r.seconds, 5.0);
    }
    EXPECT_EQ(engine_names_special_file(fixtures::Path("clip3.mp4").c_str()), 0);
    EXPECT_EQ(engine_names_special_file((dir + "/missing.mp4").c_str()), 0);
    ::unlink(fifo.c_str());
    ::unlink(zero.c_str());
}

// A FIFO where the run expects a file (an unpacked archive can carry one): as the video's subtitle
// file beside it, or named by the input itself (an HLS playlist, a concat list). Nothing opens it:
// the video plays without that subtitle and stops at once, the lists fail as open failures, and
// the next file plays. The watchdog releases a blocked open late, so a regression fails here.
TEST_F(EnginePlayback, FifosBesideOrInsideTheInputAreNeverOpened) {
    const std::string dir = fixtures::MediaDir() + "/fifos";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string video = dir + "/film.mp4", sub = dir + "/film.srt", seg = dir + "/fifo.ts";
    ASSERT_EQ(symlink(fixtures::Path("clip3.mp4").c_str(), video.c_str()), 0);
    ASSERT_TRUE(testfifo::Make(sub));
    ASSERT_TRUE(testfifo::Make(seg));
    std::ofstream(dir + "/list.m3u8") << "#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:3.0,\nfifo.ts\n"
                                         "#EXT-X-ENDLIST\n";
    std::ofstream(dir + "/keyed.m3u8") << "#EXTM3U\n#EXT-X-TARGETDURATION:3\n"
                                          "#EXT-X-KEY:METHOD=AES-128,URI=\"fifo.ts\"\n#EXTINF:3.0,\n"
                                          "film.mp4\n#EXT-X-ENDLIST\n";
    std::ofstream(dir + "/list.ffconcat") << "ffconcat version 1.0\nfile fifo.ts\n";
    struct Case {
        std::string path;
        bool plays;
    } cases[] = {{video, true},
                 {dir + "/list.m3u8", false},
                 {dir + "/keyed.m3u8", false},
                 {dir + "/list.ffconcat", false},
                 {fixtures::Path("clip3.mp4"), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        testfifo::Watchdog watchdog({sub, seg});
        const RunResult r = Play(c.path, 100, [&](Window) {
            EXPECT_TRUE(WaitFor([] { return Stats().shown > 0 || !engine_bridge_has_playback(); }, 10))
                << "timed out waiting for a picture or the end of the run";
            engine_request_stop();
        });
        EXPECT_FALSE(watchdog.Done());
        EXPECT_EQ(r.stats.shown > 0, c.plays);
        EXPECT_EQ(engine_bridge_open_failed(), c.plays ? 0 : 1);
    }
    std::filesystem::remove_all(dir);
}

// The input opens but the search for its streams' parameters fails: the run ends as an open
// failure, like every other way an open fails, so that the host marks the file.
TEST_F(EnginePlayback, AFailedSearchForCodecParametersIsAnOpenFailure) {
    find_stream_info_fn = [](AVFormatContext*, AVDictionary**) { return AVERROR_INVALIDDATA; };
    const RunResult r = Play(fixtures::Path("clip3.mp4"), 100);
    find_stream_info_fn = avformat_find_stream_info;
    EXPECT_EQ(r.stats.shown, 0);
    EXPECT_EQ(engine_bridge_open_failed(), 1);
}

// Commands from another thread at any moment, also while a run is starting and while it is torn
// down, across short files and files that cannot be opened: every run still ends, the next one
// starts clean, and (in the sanitizer stages) no command races the engine or touches a released
// playback record.
TEST_F(EnginePlayback, CommandsRacingTheStartAndTeardownOfRuns) {
    std::atomic<bool> quit{false};
    std::atomic<long> commands{0};
    std::thread hammer([&] {
        std::mt19937 rng(20240613);
        std::uniform_real_distribution<double> fraction(0.0, 1.0);
        while (!quit) {
            switch (rng() % 10) {
            case 0:
            case 1:
                engine_toggle_pause();
                break;
            case 2:
            case 3:
                engine_seek_fraction(fraction(rng));
                break;
            case 4:
                engine_seek_fraction(1.0); // marks the end; a byte-seek stop then seeks back first
                break;
            case 5:
                engine_set_volume(static_cast<int>(rng() % 129));
                break;
            case 6:
                engine_get_position();
                engine_get_master_clock();
                engine_get_audio_position();
                break;
            case 7:
                engine_force_end();
                break;
            default:
                engine_request_stop();
                break;
            }
            ++commands;
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
        }
    });
    const std::string files[] = {fixtures::Path("clip3.mp4"),     fixtures::Path("empty.mp4"),
                                 fixtures::Path("video.ts"),      fixtures::Path("text.mp4"),
                                 fixtures::Path("audio.mp3"),     "/nonexistent/file.mp4",
                                 fixtures::Path("truncated.mp4"), fixtures::Path("video.ogg")};
    for (int round = 0; round < 2; ++round) {
        for (const std::string& f : files) {
            SCOPED_TRACE(f);
            RunResult r = Play(f, 100);
            EXPECT_LT(r.seconds, 5.0 + 2.0 + 2 * kSlack); // no file is longer than 5 s
        }
    }
    quit = true;
    hammer.join();
    EXPECT_GT(commands.load(), 100);

    // The engine is still usable: a plain run plays from the start, unpaused, at the given volume.
    DiskAudio audio("after_race");
    double pos = 0;
    Play(fixtures::Path("clip3.mp4"), 128, [&](Window) {
        ASSERT_TRUE(WaitFor([] { return engine_get_position() > 0.5; }, 5))
            << "timed out waiting for the position to pass 0.5 s";
        pos = engine_get_position();
        engine_request_stop();
    });
    EXPECT_GT(pos, 0.5);
    EXPECT_EQ(engine_bridge_open_failed(), 0);
    EXPECT_NEAR(ToneLevel(audio.Samples()), 16384, 400);
}

// The first `seconds` of the written sound (interleaved stereo) from its first sound on; less if
// less was written.
std::vector<int16_t> SoundFromItsStart(const std::vector<int16_t>& s, double seconds) {
    size_t first = 0;
    while (first < s.size() && s[first] == 0)
        ++first;
    first -= first % 2;
    const size_t n = std::min(s.size() - first, 2 * static_cast<size_t>(seconds * 44100));
    return std::vector<int16_t>(s.begin() + first, s.begin() + first + n);
}

// A run from the start plays the start of its sound once and without a gap: no seek to 0 flushes
// the decoders after the sound device has started (a repeat: the tone jumps), and the device does
// not start before sound is ready (the first frame, then silence until the next is decoded).
// Checked on the first half second of the written tone; what follows depends on the machine
// keeping up. Also with the second sound frame decoded late, as on a busy machine.
TEST_F(EnginePlayback, RunFromTheStartPlaysItsStartOnce) {
    struct Case {
        const char* what;
        DecoderErrorFn seam;
        int runs;
    } cases[] = {
        {"as decoded", nullptr, 8},
        {"second sound frame late",
         [](AVMediaType type, long long frames) {
             if (type == AVMEDIA_TYPE_AUDIO && frames == 2)
                 SleepMs(150);
             return false;
         },
         2},
    };
    struct SeamReset {
        ~SeamReset() { decoder_error_fn = nullptr; }
    } seam_reset;
    for (const Case& c : cases) {
        decoder_error_fn = c.seam;
        for (int run = 0; run < c.runs; ++run) {
            SCOPED_TRACE(std::string(c.what) + ", run " + std::to_string(run));
            DiskAudio audio("start_once");
            bool reached = false;
            Play(fixtures::Path("clip3.mp4"), 128, [&](Window) {
                reached = WaitFor([] { return engine_get_position() > 0.6; }, 10);
                engine_request_stop();
            });
            EXPECT_TRUE(reached) << "the position never passed 0.6 s";
            const std::vector<int16_t> start = SoundFromItsStart(audio.Samples(), 0.5);
            ASSERT_EQ(start.size(), 2u * 22050) << "less than 0.5 s of sound was written";
            EXPECT_NEAR(ToneLevel(start), 16384, 400);
            const std::vector<double> jumps = ToneJumps(start);
            EXPECT_TRUE(jumps.empty()) << "the tone jumps " << jumps.size() << " times, first at "
                                       << (jumps.empty() ? 0 : jumps[0]) << " s";
            // The tone crosses zero within a sample or two; a gap of silence lasts hundreds.
            EXPECT_LT(LongestZeroRun(start), 16u) << "silence inside the tone";
        }
    }
}

// Pictures that decode slowly at the start (a large video's first pictures) are not dropped: the
// sound waits until the picture queue is full, with the first picture on screen meanwhile, and
// the sound still plays from its start.
TEST_F(EnginePlayback, SlowFirstPicturesAreWaitedForNotDropped) {
    decoder_error_fn = [](AVMediaType type, long long frames) {
        if (type == AVMEDIA_TYPE_VIDEO && (frames == 2 || frames == 3))
            SleepMs(150); // the pictures last 40 ms
        return false;
    };
    struct SeamReset {
        ~SeamReset() { decoder_error_fn = nullptr; }
    } seam_reset;
    DiskAudio audio("slow_pictures");
    bool reached = false;
    long long early_drops = -1;
    Play(fixtures::Path("clip3.mp4"), 128, [&](Window) {
        reached = WaitFor([] { return engine_get_position() > 0.6; }, 10);
        early_drops = Stats().early_drops;
        engine_request_stop();
    });
    EXPECT_TRUE(reached) << "the position never passed 0.6 s";
    EXPECT_EQ(early_drops, 0);
    const std::vector<int16_t> start = SoundFromItsStart(audio.Samples(), 0.5);
    ASSERT_EQ(start.size(), 2u * 22050) << "less than 0.5 s of sound was written";
    EXPECT_TRUE(ToneJumps(start).empty());
}

// MPEG-TS plays in byte-seek mode, Ogg never does; each run starts from reset state.
TEST_F(EnginePlayback, ByteSeekModeAndResetBetweenRuns) {
    int mode = -2;
    double audio_pos_after_seek = 0, pos_after_end = -1, stop_seconds = 0;
    RunResult ts = Play(fixtures::Path("video.ts"), 100, [&](Window) {
        ASSERT_TRUE(WaitFor([] { return engine_bridge_seek_by_bytes() != -1; }, 5))
            << "timed out waiting for the run to choose its seek mode";
        mode = engine_bridge_seek_by_bytes();
        ASSERT_TRUE(WaitFor([] { return engine_get_audio_position() > 0.5; }, 5))
            << "timed out waiting for the sound position to pass 0.5 s";
        EXPECT_EQ(engine_seek_fraction(0.5), 1);
        // Audio keeps going after a byte seek and lands near the target.
        ASSERT_TRUE(WaitFor([] { return engine_get_audio_position() > 3.0; }, 5))
            << "timed out waiting for the sound position to pass 3 s after the byte seek";
        audio_pos_after_seek = engine_get_audio_position();
        // A seek to the very end marks the end; the position then reads 0.
        EXPECT_EQ(engine_seek_fraction(1.0), 1);
        EXPECT_EQ(engine_bridge_end_flag(), 1);
        pos_after_end = engine_get_position();
        // Stop after the end in byte mode: seeks back to the start, waits (bounded), then quits.
        auto t = SteadyClock::now();
        EXPECT_EQ(engine_request_stop(), 1);
        stop_seconds = SecondsSince(t);
    });
    EXPECT_EQ(mode, 1);
    EXPECT_GT(audio_pos_after_seek, 2.0);
    EXPECT_EQ(pos_after_end, 0.0);
    EXPECT_LT(stop_seconds, 2.0 + kSlack); // the engine waits at most about 2 s
    EXPECT_LT(ts.seconds, 10.0);

    // The next runs start with every bridge value back at its start value.
    struct Case {
        const char* name;
        int want_mode;
    } cases[] = {{"video.ogg", 0}, {"clip3.mp4", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int end_flag = -1, open_failed = -1, run_mode = -2;
        Play(fixtures::Path(c.name), 100, [&](Window) {
            end_flag = engine_bridge_end_flag();
            open_failed = engine_bridge_open_failed();
            ASSERT_TRUE(WaitFor([] { return engine_bridge_seek_by_bytes() != -1; }, 5))
                << "timed out waiting for the run to choose its seek mode";
            run_mode = engine_bridge_seek_by_bytes();
            ASSERT_TRUE(WaitFor([] { return engine_get_position() > 0.3; }, 5))
                << "timed out waiting for the position to pass 0.3 s";
            engine_request_stop();
        });
        EXPECT_EQ(end_flag, 0);
        EXPECT_EQ(open_failed, 0);
        EXPECT_EQ(run_mode, c.want_mode);
    }
}

// Key frames are 5 s apart: after a seek to 0:30 the first picture and the first sound are at
// 30 s or later, not at the key frame before.
TEST_F(EnginePlayback, SeekLandsExactlyOnTarget) {
    double pos = 0, since_seek = 0;
    EngineStats st{};
    Play(fixtures::Path("av40.mp4"), 100, [&](Window) {
        ASSERT_TRUE(WaitFor([] { return engine_get_position() > 0.5; }, 10))
            << "timed out waiting for the position to pass 0.5 s";
        const auto seek_time = SteadyClock::now();
        ASSERT_EQ(engine_seek_fraction(0.75), 1);
        ASSERT_TRUE(WaitFor(
            [&] {
                engine_get_stats(&st);
                return st.last_seek_to_picture_ms >= 0 && st.first_audio_pts >= 29;
            },
            10))
            << "timed out waiting for the first picture and sound after the seek";
        // Playing on from the target: the position moves past it, by no more than the time since.
        ASSERT_TRUE(WaitFor([] { return engine_get_position() > 30.0; }, 5))
            << "timed out waiting for the position to pass the seek target";
        pos = engine_get_position();
        since_seek = SecondsSince(seek_time);
        engine_request_stop();
    });
    engine_get_stats(&st);
    EXPECT_GE(st.first_picture_pts, 30.0 - 1e-6);
    EXPECT_LT(st.first_picture_pts, 30.2);
    EXPECT_GE(st.first_audio_pts, 30.0 - 1e-6);
    EXPECT_LT(st.first_audio_pts, 30.2);
    EXPECT_GT(pos, 30.0);
    EXPECT_LT(pos, 30.0 + since_seek + 0.1);
}

TEST_F(EnginePlayback, PauseGivesSilenceAndFrozenClock) {
    DiskAudio audio("pause");
    double p1 = -1, p2 = -2, p3 = -3;
    Play(fixtures::Path("clip3.mp4"), 128, [&](Window) {
        ASSERT_TRUE(WaitFor([] { return engine_get_position() > 0.8; }, 5))
            << "timed out waiting for the position to pass 0.8 s";
        EXPECT_EQ(engine_toggle_pause(), 1);
        // The pause takes effect once the engine's event loop has taken it: from then on the
        // clock stands still while the device writes 0.8 s of output.
        ASSERT_TRUE(WaitForSteadyPosition(5)) << "the position never stood still";
        p1 = engine_get_position();
        EXPECT_TRUE(audio.WaitForMore(audio.Bytes(), 0.8)) << "timed out waiting for 0.8 s more of sound";
        p2 = engine_get_position();
        EXPECT_EQ(engine_toggle_pause(), 1);
        ASSERT_TRUE(WaitFor([&] { return engine_get_position() > p2; }, 5))
            << "timed out waiting for the position to move on after the pause ended";
        p3 = engine_get_position();
    });
    EXPECT_EQ(p1, p2);
    EXPECT_GT(p3, p2);
    std::vector<int16_t> s = audio.Samples();
    // At least 0.6 s of silence (44.1 kHz stereo) inside a clip that is a sine all the way.
    EXPECT_GT(LongestZeroRun(s), static_cast<size_t>(0.6 * 44100 * 2));
    EXPECT_GT(PeakOf(s), 15000);
}

TEST_F(EnginePlayback, VolumeZeroIsSilentAndFullVolumeKeepsTheSignal) {
    {
        DiskAudio audio("vol0");
        Play(fixtures::Path("clip3.mp4"), 0, [&](Window) {
            ASSERT_TRUE(WaitFor([] { return engine_get_position() > 1.0; }, 5))
                << "timed out waiting for the position to pass 1 s";
            engine_request_stop();
        });
        std::vector<int16_t> s = audio.Samples();
        EXPECT_GT(s.size(), 44100u);
        EXPECT_EQ(PeakOf(s), 0);
    }
    {
        DiskAudio audio("vol128");
        Play(fixtures::Path("clip3.mp4"), 128, [&](Window) {
            ASSERT_TRUE(WaitFor([] { return engine_get_position() > 1.0; }, 5))
                << "timed out waiting for the position to pass 1 s";
            // The user interface's pause state silences at once, even before the engine pauses:
            // 0.5 s of output while it is set.
            engine_bridge_set_ui_paused(1);
            EXPECT_TRUE(audio.WaitForMore(audio.Bytes(), 0.5)) << "timed out waiting for 0.5 s more of sound";
            engine_bridge_set_ui_paused(0);
            EXPECT_TRUE(audio.WaitForMore(audio.Bytes(), 0.2)) << "timed out waiting for 0.2 s more of sound";
            engine_request_stop();
        });
        std::vector<int16_t> s = audio.Samples();
        // The fixture's sine has amplitude 0.5 of full scale.
        EXPECT_NEAR(ToneLevel(s), 16384, 400);
        EXPECT_GT(LongestZeroRun(s), static_cast<size_t>(0.4 * 44100 * 2));
    }
}

// Both ways a picture reaches the window: the OpenGL renderer, and the window surface used where
// OpenGL is a software rasteriser. The drawing tests run on each.
struct OutputPath {
    int path;
    const char* name;
};
const OutputPath kOutputs[] = {{OUTPUT_GL, "OpenGL output"}, {OUTPUT_SOFTWARE, "software output"}};

struct ScopedOutput {
    explicit ScopedOutput(int path) { output_override = path; }
    ~ScopedOutput() { output_override = OUTPUT_AUTO; }
};

TEST_F(EnginePlayback, RotatedStreamsGetTheirFiltersAndAreShownUpright) {
    struct Case {
        const char* name;
        const char* chain;
        int shown_w, shown_h; // picture size after the rotation
    } cases[] = {{"rot_m90.mp4", "transpose=clock,", 240, 320},
                 {"rot_180.mp4", "hflip,vflip,", 320, 240},
                 {"clip3.mp4", "", 320, 240}};
    for (const auto& out : kOutputs) {
        ScopedOutput scoped(out.path);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(out.name) + " " + c.name);
            set_last_video_filter_chain("unset");
            const Rect want = display_rect(0, 0, 1100, 700, c.shown_w, c.shown_h, av_make_q(1, 1));
            bool fitted = false;
            Play(fixtures::Path(c.name), 100, [&](Window) {
                fitted = WaitFor([&] { return Stats().shown > 2 && DrawnAt(1100, 700, want); }, 5);
                engine_request_stop();
            });
            EXPECT_EQ(current_output(), out.path);
            EXPECT_TRUE(fitted) << "timed out waiting for the picture to be drawn upright at its fitted size";
            char chain[128];
            last_video_filter_chain(chain, sizeof(chain));
            EXPECT_STREQ(chain, c.chain);
        }
    }
}

TEST_F(EnginePlayback, AudioOnlyFileDrawsTheBackgroundPicture) {
    std::string bmp = fixtures::MediaDir() + "/engine_bg_test.bmp";
    SDL_Surface* surf = SDL_CreateRGBSurfaceWithFormat(0, 690, 690, 24, SDL_PIXELFORMAT_BGR24);
    SDL_FillRect(surf, nullptr, SDL_MapRGB(surf->format, 255, 0, 0));
    ASSERT_EQ(SDL_SaveBMP(surf, bmp.c_str()), 0);
    SDL_FreeSurface(surf);

    for (const auto& out : kOutputs) {
        SCOPED_TRACE(out.name);
        ScopedOutput scoped(out.path);
        engine_bridge_set_bg_picture_path(bmp.c_str());
        unsigned long centre = 0, side = 1;
        long long draws = -1, draws_later = -2;
        Play(fixtures::Path("audio.mp3"), 100, [&](Window w) {
            // The statistics count a draw just after the picture reached the window.
            ASSERT_TRUE(WaitFor(
                [&] { return (centre = XWindow::Pixel(w, 550, 350)) == 0xff0000u && Stats().draws > 0; }, 5))
                << "timed out waiting for the background picture drawn at the centre";
            side = XWindow::Pixel(w, 100, 350); // outside the centred 700x700 square
            // Drawn again only when something changed, not all the time.
            draws = Stats().draws;
            SleepMs(300);
            draws_later = Stats().draws;
            engine_request_stop();
        });
        EXPECT_EQ(current_output(), out.path);
        EXPECT_EQ(engine_bridge_bg_picture_failed(), 0);
        EXPECT_EQ(centre, 0xff0000u);
        EXPECT_EQ(side, 0u);
        EXPECT_EQ(draws_later, draws);

        engine_bridge_set_bg_picture_path("");
        Play(fixtures::Path("audio.mp3"), 100, [&](Window) {
            ASSERT_TRUE(WaitFor([] { return engine_bridge_bg_picture_failed() == 1; }, 5))
                << "timed out waiting for the run to report the missing background picture";
            engine_request_stop();
        });
        EXPECT_EQ(engine_bridge_bg_picture_failed(), 1);
    }
}

// The picture's colours are always tinted; the subtitle box (white with a grey checker) is not.
bool Neutral(unsigned long rgb) {
    int r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
    return std::max({r, g, b}) - std::min({r, g, b}) <= 12 && r >= 0x60;
}

TEST_F(EnginePlayback, BitmapSubtitlesAreDrawnTextOnesAreNot) {
    struct Case {
        const char* name;
        bool drawn;
    } cases[] = {{"dvdsub.mkv", true}, {"textsub.mkv", false}};
    // The cue's box is 160x40 at (80, 184) of the 320x240 picture; a point inside it, in the window.
    const Rect pic = display_rect(0, 0, 1100, 700, 320, 240, av_make_q(1, 1));
    const int x = pic.x + 164 * pic.w / 320, y = pic.y + 204 * pic.h / 240;
    for (const auto& out : kOutputs) {
        ScopedOutput scoped(out.path);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(out.name) + " " + c.name);
            long long before = subtitles_drawn();
            bool seen = false, pictureThere = false;
            double paused_at = -1;
            Play(fixtures::Path(c.name), 100, [&](Window w) {
                // Paused inside the cue (0.5 s to 2.5 s) once its subtitle has been drawn, the
                // picture and the subtitle stay on the window however slowly a busy machine reads
                // it back.
                ASSERT_TRUE(WaitFor(
                    [&] {
                        const double p = engine_get_position();
                        return (p > 1.0 && subtitles_drawn() > before) || p > 1.8;
                    },
                    10))
                    << "timed out waiting for the subtitle drawn inside the cue, or the position past 1.8 s";
                engine_toggle_pause();
                ASSERT_TRUE(WaitForSteadyPosition(5)) << "timed out waiting for the position to stand still";
                paused_at = engine_get_position();
                auto t0 = SteadyClock::now();
                while (!seen && SecondsSince(t0) < 3) {
                    const unsigned long px = XWindow::Pixel(w, x, y);
                    seen = Neutral(px);
                    pictureThere = pictureThere || (px != 0 && !seen);
                }
                engine_request_stop();
            });
            // Something to check: paused inside the cue, and the point looked at showed the
            // picture (a subtitle not drawn is then really not drawn).
            EXPECT_GT(paused_at, 0.5);
            EXPECT_LT(paused_at, 2.4);
            EXPECT_TRUE(seen || pictureThere);
            EXPECT_EQ(subtitles_drawn() > before, c.drawn);
            EXPECT_EQ(seen, c.drawn);
        }
    }
}

// Resizes or exposes the surface through a connection of its own, as the host's toolkit would.
void ResizeWindow(Window w, int width, int height) {
    Display* d = XOpenDisplay(nullptr);
    XResizeWindow(d, w, width, height);
    XSync(d, False);
    XCloseDisplay(d);
}

void ExposeWindow(Window w) {
    Display* d = XOpenDisplay(nullptr);
    XClearArea(d, w, 0, 0, 0, 0, True);
    XSync(d, False);
    XCloseDisplay(d);
}

// The picture follows its window: a resize while playing and while paused moves the drawing
// rectangle, and a paused picture is drawn again when the window is exposed.
void PictureFollowsTheWindow() {
    // av40.mp4 is 320x240 (4:3).
    const Rect at_start = display_rect(0, 0, 1100, 700, 320, 240, av_make_q(1, 1));
    const Rect wider = display_rect(0, 0, 1500, 900, 320, 240, av_make_q(1, 1));
    const Rect paused_small = display_rect(0, 0, 640, 600, 320, 240, av_make_q(1, 1));
    bool started = false, followed = false, paused_followed = false, redrawn = false;
    unsigned long outside_old_area = 0, beside_picture = 0;
    long long shown_paused = -1, shown_later = -2;
    Play(fixtures::Path("av40.mp4"), 100, [&](Window w) {
        started = WaitFor([&] { return Stats().shown > 3 && DrawnAt(1100, 700, at_start); }, 10);
        // The bar right of the 932-pixel picture stays black next to it (no line of the scaled
        // picture runs over into it).
        for (int x = at_start.x + at_start.w; x < at_start.x + at_start.w + 16; ++x)
            beside_picture |= XWindow::Pixel(w, x, 350);
        ResizeWindow(w, 1500, 900);
        followed = WaitFor([&] { return DrawnAt(1500, 900, wider); }, 5);
        // A point right of the old 1100-pixel area now shows the picture (its bright right part).
        ASSERT_TRUE(WaitFor([&] { return (outside_old_area = XWindow::Pixel(w, 1300, 450)) != 0; }, 3))
            << "timed out waiting for the picture drawn right of the old area";

        EXPECT_EQ(engine_toggle_pause(), 1);
        ASSERT_TRUE(WaitFor([] { return bridge.current_playback.load()->paused.load() == 1; }, 5))
            << "timed out waiting for the engine to pause";
        shown_paused = Stats().shown;
        ResizeWindow(w, 640, 600);
        paused_followed = WaitFor([&] { return DrawnAt(640, 600, paused_small); }, 5);
        long long draws = Stats().draws;
        ExposeWindow(w);
        redrawn = WaitFor([&] { return Stats().draws > draws; }, 5);
        shown_later = Stats().shown;
        engine_request_stop();
    });
    EXPECT_TRUE(started) << "timed out waiting for the picture to be drawn at the start size";
    EXPECT_EQ(beside_picture, 0u) << "the bar right of the picture is not black";
    EXPECT_TRUE(followed) << "timed out waiting for the picture to follow the wider window";
    EXPECT_NE(outside_old_area, 0u);
    EXPECT_TRUE(paused_followed) << "timed out waiting for the paused picture to follow the smaller window";
    EXPECT_TRUE(redrawn) << "timed out waiting for the paused picture to be drawn again after the exposure";
    // Paused: redraws only, no new picture.
    EXPECT_EQ(shown_later, shown_paused);
}

TEST_F(EnginePlayback, PictureFollowsTheWindowSizeAndExposure) {
    for (const auto& out : kOutputs) {
        SCOPED_TRACE(out.name);
        ScopedOutput scoped(out.path);
        PictureFollowsTheWindow();
    }
}

// A sound device that never opens.
SDL_AudioDeviceID NoDevice(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int) {
    SDL_SetError("no sound device (test)");
    return 0;
}

// Sets the engine's sound-device seam for one scope.
struct DeviceSeam {
    explicit DeviceSeam(OpenAudioDeviceFn fn) { open_audio_device_fn = fn; }
    ~DeviceSeam() { open_audio_device_fn = SDL_OpenAudioDevice; }
};

// Sets an environment variable for one scope.
struct ScopedEnv {
    std::string name, old;
    bool had;
    ScopedEnv(const char* n, const char* value) : name(n) {
        const char* o = getenv(n);
        had = o != nullptr;
        if (had)
            old = o;
        setenv(n, value, 1);
    }
    ~ScopedEnv() {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

// Without sound the external clock is the master: the position advances, also after a seek.
TEST_F(EnginePlayback, PositionAdvancesWithoutSound) {
    enum How { kNoAudioStream, kDeviceFails, kAudioSubsystemFails };
    struct Case {
        const char* name;
        How how;
    } cases[] = {
        {"noaudio.mp4", kNoAudioStream}, {"clip3.mp4", kDeviceFails}, {"clip3.mp4", kAudioSubsystemFails}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " case " + std::to_string(c.how));
        DeviceSeam seam(c.how == kDeviceFails ? NoDevice : SDL_OpenAudioDevice);
        std::unique_ptr<ScopedEnv> env;
        if (c.how == kAudioSubsystemFails)
            env = std::make_unique<ScopedEnv>("SDL_AUDIODRIVER", "no-such-driver");
        bool advanced = false, after_seek = false;
        double master = NAN;
        std::string notices;
        RunResult r = Play(fixtures::Path(c.name), 100, [&](Window) {
            advanced = WaitFor([] { return engine_get_position() > 1.0; }, 10);
            master = engine_get_master_clock();
            EXPECT_EQ(engine_seek_fraction(0.5), 1); // 1.5 s
            after_seek = WaitFor([] { return engine_get_position() > 1.8; }, 10);
            char notice[256];
            while (engine_take_notice(notice, sizeof notice) > 0)
                notices += std::string(notice) + "\n";
        });
        // The user is told once that the sound cannot be played; a file without sound says nothing.
        EXPECT_EQ(notices, c.how == kNoAudioStream ? "" : "没有可用的声音设备，无声播放\n");
        EXPECT_TRUE(advanced) << "timed out waiting for the position to pass 1 s";
        EXPECT_GT(master, 0.9);
        EXPECT_TRUE(after_seek) << "timed out waiting for the position to pass 1.8 s after the seek";
        EXPECT_EQ(engine_bridge_open_failed(), 0);
        EXPECT_GT(r.stats.shown, 10);
    }
}

// Without a sound card ALSA writes a dozen lines of its own for every file it is asked to open;
// none of them reach standard error (where a card exists nothing is written either).
TEST_F(EnginePlayback, SoundLibraryKeepsStandardErrorQuiet) {
    ScopedEnv driver("SDL_AUDIODRIVER", "alsa");
    char name[] = "/tmp/velmo-stderr-XXXXXX";
    const int file = mkstemp(name);
    ASSERT_GE(file, 0);
    unlink(name);
    fflush(stderr);
    const int saved = dup(2);
    dup2(file, 2);
    RunResult r = Play(fixtures::Path("clip3.mp4"), 100, [](Window) {
        EXPECT_TRUE(WaitFor([] { return engine_get_position() > 0.5; }, 10)) << "timed out waiting for 0.5 s";
        engine_request_stop();
    });
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string written(4096, '\0');
    const ssize_t n = pread(file, written.data(), written.size(), 0);
    close(file);
    written.resize(n > 0 ? size_t(n) : 0);
    EXPECT_EQ(written.find("ALSA lib"), std::string::npos) << written;
    EXPECT_GT(r.stats.shown, 0);
}

// A file without sound whose timestamps start at 10000 s (a broadcast recording, MPEG-TS): the
// position reads from 0 at the start, and a seek lands where the position then says.
TEST_F(EnginePlayback, SoundlessFilesStartingLateReadFromZeroAndSeeksLand) {
    struct Case {
        const char* name;
        int by_bytes;
    } cases[] = {{"late.ts", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double first = NAN, first_master = NAN, landed = NAN;
        Play(fixtures::Path(c.name), 100, [&](Window) {
            ASSERT_TRUE(WaitFor([] { return engine_get_position() > 0.2; }, 10)) << engine_get_position();
            first = engine_get_position();
            first_master = engine_get_master_clock();
            EXPECT_EQ(engine_bridge_seek_by_bytes(), c.by_bytes);
            EXPECT_EQ(engine_seek_fraction(0.6), 1); // 4.8 s of 8
            SleepMs(300);
            EXPECT_TRUE(WaitFor([] { return engine_get_position() > 4.0; }, 10))
                << "timed out waiting for the position to pass 4 s";
            landed = engine_get_position();
            engine_request_stop();
        });
        EXPECT_LT(first, 2.0);
        EXPECT_LT(first_master, 2.0);
        EXPECT_NEAR(landed, 5.0, 1.2);
    }
}

// A file without sound whose last picture lasts 5 s (a slideshow, variable frame rate) shows that
// picture for its 5 s before the run ends.
TEST_F(EnginePlayback, LastPictureIsShownForItsOwnDuration) {
    RunResult r = Play(fixtures::Path("hold5.mp4"), 100);
    EXPECT_GT(r.seconds, 6.5);
    EXPECT_LT(r.seconds, 7.0 + 8.0);
    EXPECT_EQ(engine_bridge_end_flag(), 1);
    EXPECT_GT(r.stats.shown, 0);
}

// Where a file's streams end, from its packets: the end of the last picture and of the sound
// (pts + duration, seconds), and the number of pictures.
struct StreamEnds {
    double picture_end = 0, sound_end = 0, frame = 0;
    int pictures = 0;
};

StreamEnds EndsOf(const std::string& path) {
    StreamEnds e;
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0)
        return e;
    avformat_find_stream_info(ic, nullptr);
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(ic, pkt) >= 0) {
        const AVStream* st = ic->streams[pkt->stream_index];
        const double end = (pkt->pts + pkt->duration) * av_q2d(st->time_base);
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            e.picture_end = std::max(e.picture_end, end);
            e.pictures++;
            e.frame = av_q2d(av_inv_q(st->avg_frame_rate));
        } else if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            e.sound_end = std::max(e.sound_end, end);
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ic);
    return e;
}

// A file ends once its last picture has been shown and its sound played, whichever comes last,
// within a picture's time, also when the sound ends first (its clock then stands still) and when
// the last B-pictures were cut (a gap before the last picture). Measured on the engine's clock at
// the moment the run found the file played out, against the streams' own ends.
TEST_F(EnginePlayback, AFileEndsWhenItsLastPictureAndSoundHaveBeenPlayed) {
    for (const char* name : {"cut_sound_short.mp4", "cut_video_short.mp4", "cut_mid_gop.mp4", "hold5.mp4"}) {
        SCOPED_TRACE(name);
        const std::string path = fixtures::Path(name);
        const StreamEnds file = EndsOf(path);
        ASSERT_GT(file.pictures, 0);
        RunResult r = Play(path, 100);
        EXPECT_EQ(r.stats.ended_stalled, 0);
        EXPECT_EQ(r.stats.shown + r.stats.early_drops + r.stats.late_drops, file.pictures);
        EXPECT_NEAR(r.stats.last_picture_end, file.picture_end, 0.001);
        // The sound's clock reads what has been heard: the device still holds a few buffers
        // (about 0.1 s) when the last sound has been handed to it.
        const double end = std::max(file.picture_end, file.sound_end - 0.15);
        EXPECT_GE(r.stats.end_clock, end - file.frame);
        EXPECT_LE(r.stats.end_clock, std::max(file.picture_end, file.sound_end) + file.frame + kSlack);
    }
}

// An untimed run (for benchmarks) shows every picture of the file, none dropped and none waited
// for, and plays no sound.
TEST_F(EnginePlayback, UntimedRunsShowEveryPictureWithoutSound) {
    struct ScopedUntimed {
        ScopedUntimed() { engine_set_untimed(1); }
        ~ScopedUntimed() { engine_set_untimed(0); }
    } scoped;
    RunResult r = Play(fixtures::Path("clip3.mp4"), 100);
    EXPECT_EQ(engine_bridge_end_flag(), 1);
    EXPECT_EQ(r.stats.shown, 75);
    EXPECT_EQ(r.stats.early_drops + r.stats.late_drops, 0);
    EXPECT_TRUE(std::isnan(r.stats.first_audio_pts));
    EXPECT_GE(r.stats.last_picture_ms, r.stats.first_picture_ms);
}

// The software output shows a picture with transparent parts over black.
TEST_F(EnginePlayback, TransparentPicturesAreShownOverBlack) {
    ScopedOutput scoped(OUTPUT_SOFTWARE);
    unsigned long left = 0, right = 0;
    Play(fixtures::Path("alpha.mov"), 100, [&](Window w) {
        // 320x240 in 1100x700: the picture covers x 84..1016.
        ASSERT_TRUE(WaitFor([&] { return Stats().shown > 3; }, 10))
            << "timed out waiting for 4 pictures to be shown";
        left = XWindow::Pixel(w, 84 + 932 / 4, 350);
        right = XWindow::Pixel(w, 84 + 932 * 3 / 4, 350);
        engine_request_stop();
    });
    EXPECT_EQ(left, 0xff0000ul);
    EXPECT_EQ(right, 0x000000ul) << std::hex << right;
}

// A decoder thread that cannot be created ends nothing and blocks nothing: without the sound's
// thread the file plays silently; without the picture's it plays its sound to the end.
SDL_Thread* NoAudioThread(SDL_ThreadFunction fn, const char* name, void* arg) {
    return strcmp(name, "audio_decoder") == 0 ? nullptr : SDL_CreateThread(fn, name, arg);
}
SDL_Thread* NoVideoThread(SDL_ThreadFunction fn, const char* name, void* arg) {
    return strcmp(name, "video_decoder") == 0 ? nullptr : SDL_CreateThread(fn, name, arg);
}

TEST_F(EnginePlayback, DecoderThreadsThatCannotStartEndNothing) {
    struct Case {
        const char* what;
        CreateThreadFn fn;
    } cases[] = {{"no sound thread", NoAudioThread}, {"no picture thread", NoVideoThread}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        create_decoder_thread_fn = c.fn;
        double position = 0;
        RunResult r = Play(fixtures::Path("clip3.mp4"), 100, [&](Window) {
            ASSERT_TRUE(WaitFor([] { return engine_get_position() > 1.0; }, 10))
                << "timed out waiting for the position to pass 1 s";
            position = engine_get_position();
            // A run that waits for ever is stopped here, late.
            if (!WaitFor([] { return !engine_bridge_has_playback(); }, 12))
                engine_request_stop();
        });
        create_decoder_thread_fn = [](SDL_ThreadFunction fn, const char* name, void* arg) {
            return SDL_CreateThread(fn, name, arg);
        };
        EXPECT_GT(position, 1.0);
        EXPECT_LT(r.seconds, 3.0 + 6.0);
        EXPECT_EQ(engine_bridge_open_failed(), 0);
    }
}

// Frequency of the left channel's tone from `skip_s` seconds after the first sound on: 44100 over
// the median distance between its upward zero crossings (a gap the device filled with silence on a
// busy machine does not move it).
double ToneFrequency(const std::vector<int16_t>& s, double skip_s) {
    std::vector<int> left;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        left.push_back(s[i]);
    size_t first = 0;
    while (first < left.size() && left[first] == 0)
        ++first;
    first += static_cast<size_t>(skip_s * 44100);
    std::vector<size_t> gaps;
    size_t last_cross = 0;
    for (size_t n = first + 1; n < left.size(); ++n) {
        if (left[n - 1] < 0 && left[n] >= 0) {
            if (last_cross)
                gaps.push_back(n - last_cross);
            last_cross = n;
        }
    }
    if (gaps.empty())
        return 0;
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    return 44100.0 / static_cast<double>(gaps[gaps.size() / 2]);
}

// Sets the engine's playback speed for one scope.
struct ScopedSpeed {
    explicit ScopedSpeed(double speed) { engine_set_speed(speed); }
    ~ScopedSpeed() { engine_set_speed(1.0); }
};

// At every speed the tone keeps its pitch while the media time runs at that speed against the
// sound made from the file (silence filled in while none was ready does not count, so a busy
// machine does not move the figures).
TEST_F(EnginePlayback, SpeedKeepsThePitchAndScalesTheTime) {
    for (double speed : {0.5, 1.5, 2.0, 3.0}) {
        SCOPED_TRACE("speed " + std::to_string(speed));
        DiskAudio audio("speed");
        ScopedSpeed scoped(speed);
        EXPECT_EQ(engine_get_speed(), speed);
        double rate = NAN;
        Play(fixtures::Path("av40.mp4"), 128, [&](Window) {
            ASSERT_TRUE(WaitFor([] { return engine_get_position() > 1.0; }, 10))
                << "timed out waiting for the position to pass 1 s";
            const size_t b1 = audio.Bytes();
            const double p1 = engine_get_position();
            EXPECT_TRUE(audio.WaitForMore(b1, 1.5)) << "timed out waiting for 1.5 s more of sound";
            const size_t b2 = audio.Bytes();
            const double p2 = engine_get_position();
            rate = (p2 - p1) / audio.SoundSeconds(b1, b2);
            engine_request_stop();
        });
        EXPECT_NEAR(rate, speed, 0.1 * speed);
        std::vector<int16_t> s = audio.Samples();
        EXPECT_NEAR(ToneFrequency(s, 0.3), 440.0, 6.0);
        EXPECT_NEAR(ToneLevel(s), 16384, 2000);
    }
    EXPECT_EQ(engine_set_speed(9.0), 3.0);
    EXPECT_EQ(engine_set_speed(0.1), 0.5);
    EXPECT_EQ(engine_set_speed(NAN), 0.5);
    engine_set_speed(1.0);
}

// A file without sound runs on the external clock: its position and pictures follow the speed.
// With sound, a change during the run, a seek and a pause at 2x keep the position right.
TEST_F(EnginePlayback, SpeedHoldsWithoutSoundAndAcrossChangesSeeksAndPause) {
    {
        ScopedSpeed scoped(2.0);
        double rate = NAN;
        RunResult r = Play(fixtures::Path("noaudio.mp4"), 100, [&](Window) {
            ASSERT_TRUE(WaitFor([] { return engine_get_position() > 0.3; }, 10))
                << "timed out waiting for the position to pass 0.3 s";
            // The external clock runs on the steady clock: each position is read between two
            // readings of it that lie close together, so a thread held up by a busy machine
            // cannot move the figure.
            auto read = [](SteadyClock::time_point* at) {
                for (;;) {
                    const auto t0 = SteadyClock::now();
                    const double p = engine_get_position();
                    const auto t1 = SteadyClock::now();
                    if (t1 - t0 < std::chrono::milliseconds(2)) {
                        *at = t0 + (t1 - t0) / 2;
                        return p;
                    }
                }
            };
            SteadyClock::time_point t1, t2;
            const double p1 = read(&t1);
            SleepMs(600);
            const double p2 = read(&t2);
            rate = (p2 - p1) / std::chrono::duration<double>(t2 - t1).count();
        });
        EXPECT_NEAR(rate, 2.0, 0.3);
        // 3 s of pictures shown (or dropped when late).
        EXPECT_GE(r.stats.shown + r.stats.early_drops + r.stats.late_drops, 60);
    }
    DiskAudio audio("speedseek");
    double rate_changed = NAN, landed = NAN, rate_after_seek = NAN, p_paused1 = -1, p_paused2 = -2;
    Play(fixtures::Path("av40.mp4"), 128, [&](Window) {
        ASSERT_TRUE(WaitFor([] { return engine_get_position() > 1.0; }, 10))
            << "timed out waiting for the position to pass 1 s";
        EXPECT_EQ(engine_set_speed(2.0), 2.0);
        ASSERT_TRUE(audio.WaitForMore(audio.Bytes(), 0.6))
            << "timed out waiting for 0.6 s more of sound"; // the sound made for 1x has played
        size_t b1 = 0, b2 = 0;
        double p1 = NAN, p2 = NAN;
        ASSERT_TRUE(audio.PositionAtWrite(&p1, &b1)) << "timed out waiting for a block of sound";
        EXPECT_TRUE(audio.WaitForMore(b1, 1.5)) << "timed out waiting for 1.5 s more of sound";
        ASSERT_TRUE(audio.PositionAtWrite(&p2, &b2)) << "timed out waiting for a block of sound";
        rate_changed = (p2 - p1) / audio.SoundSeconds(b1, b2);
        EXPECT_EQ(engine_seek_fraction(0.5), 1);
        ASSERT_TRUE(WaitFor([] { return std::abs(engine_get_position() - 20.0) < 1.0; }, 10))
            << "timed out waiting for the position to reach the seek target";
        ASSERT_TRUE(WaitFor([] { return Stats().first_picture_pts >= 19.9; }, 10))
            << "timed out waiting for the first picture at the seek target";
        landed = Stats().first_picture_pts;
        // Measured once the sound runs again: until the clock holds the new place the position
        // reads as the seek target.
        EXPECT_TRUE(audio.WaitForMore(audio.Bytes(), 0.5))
            << "timed out waiting for the sound after the seek";
        ASSERT_TRUE(audio.PositionAtWrite(&p1, &b1)) << "timed out waiting for a block of sound";
        EXPECT_TRUE(audio.WaitForMore(b1, 1.5)) << "timed out waiting for 1.5 s more of sound";
        ASSERT_TRUE(audio.PositionAtWrite(&p2, &b2)) << "timed out waiting for a block of sound";
        rate_after_seek = (p2 - p1) / audio.SoundSeconds(b1, b2);
        EXPECT_EQ(engine_toggle_pause(), 1);
        ASSERT_TRUE(WaitForSteadyPosition(5)) << "timed out waiting for the position to stand still";
        p_paused1 = engine_get_position();
        SleepMs(400);
        p_paused2 = engine_get_position();
        engine_request_stop();
    });
    engine_set_speed(1.0);
    EXPECT_NEAR(rate_changed, 2.0, 0.2);
    EXPECT_NEAR(landed, 20.0, 0.1);
    EXPECT_NEAR(rate_after_seek, 2.0, 0.2);
    EXPECT_EQ(p_paused1, p_paused2);
    EXPECT_GT(p_paused1, 20.0);
}

// The luma of an RGB colour.
uint8_t Luma(int r, int g, int b) {
    return static_cast<uint8_t>(0.299 * r + 0.587 * g + 0.114 * b);
}

// The frame number in a snapshot's block strip (its luma worked out from the RGB pixels).
int SnapshotFrameNumber(const EngineSnapshot& shot) {
    std::vector<uint8_t> luma(static_cast<size_t>(shot.width) * shot.height);
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const unsigned char* p = shot.rgb + y * shot.stride + x * 3;
            luma[y * shot.width + x] = Luma(p[0], p[1], p[2]);
        }
    return fixtures::ReadFrameNumber(luma.data(), shot.width, shot.width, shot.height);
}

// A snapshot is the picture on screen at the video's own size (turned for a rotated stream), while
// playing and while paused; files without pictures have none to give.
TEST_F(EnginePlayback, SnapshotIsThePictureOnScreenAtTheVideosOwnSize) {
    EngineSnapshot none{};
    EXPECT_EQ(engine_snapshot(&none), 0); // no playback
    struct Case {
        const char* name;
        int width, height;
    } cases[] = {{"clip3.mp4", 320, 240}, {"rot_m90.mp4", 240, 320}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int playing_frame = -1, paused_frame1 = -1, paused_frame2 = -2;
        double playing_pts = -1, paused_pts = -1;
        Play(fixtures::Path(c.name), 0, [&](Window) {
            ASSERT_TRUE(WaitFor([] { return Stats().shown >= 10; }, 10))
                << "timed out waiting for 10 pictures to be shown";
            EngineSnapshot shot{};
            ASSERT_EQ(engine_snapshot(&shot), 1);
            EXPECT_EQ(shot.width, c.width);
            EXPECT_EQ(shot.height, c.height);
            EXPECT_GE(shot.stride, shot.width * 3);
            playing_pts = shot.pts;
            if (c.width == 320)
                playing_frame = SnapshotFrameNumber(shot);
            engine_snapshot_free(&shot);
            EXPECT_EQ(shot.rgb, nullptr);
            EXPECT_EQ(engine_toggle_pause(), 1);
            ASSERT_TRUE(WaitForSteadyPosition(5)) << "timed out waiting for the position to stand still";
            ASSERT_EQ(engine_snapshot(&shot), 1);
            paused_pts = shot.pts;
            if (c.width == 320)
                paused_frame1 = SnapshotFrameNumber(shot);
            engine_snapshot_free(&shot);
            SleepMs(200);
            ASSERT_EQ(engine_snapshot(&shot), 1);
            if (c.width == 320)
                paused_frame2 = SnapshotFrameNumber(shot);
            EXPECT_EQ(shot.pts, paused_pts);
            engine_snapshot_free(&shot);
            engine_request_stop();
        });
        EXPECT_GT(playing_pts, 0.2); // ten pictures shown
        EXPECT_GE(paused_pts, playing_pts);
        if (c.width == 320) {
            // The fixtures number their frames at 25 per second from 0.
            EXPECT_NEAR(playing_frame, playing_pts * 25, 0.5);
            EXPECT_NEAR(paused_frame1, paused_pts * 25, 0.5);
            EXPECT_EQ(paused_frame1, paused_frame2);
        }
    }
    for (const char* name : {"audio.mp3", "cover.mp3"}) {
        SCOPED_TRACE(name);
        int r = 9;
        Play(fixtures::Path(name), 0, [&](Window) {
            ASSERT_TRUE(WaitFor([] { return engine_get_position() > 0.3; }, 10))
                << "timed out waiting for the position to pass 0.3 s";
            EngineSnapshot shot{};
            r = engine_snapshot(&shot);
            EXPECT_EQ(shot.rgb, nullptr);
            engine_request_stop();
        });
        EXPECT_EQ(r, -1);
    }
}

// Whether the picture drawn at `pic` is the snapshot's picture: the frame number in its block
// strip, and the colour at a few points of the picture below the strip where the snapshot is
// smooth (the pattern's moving bar and its wrap leave sharp edges that scaling blurs).
bool WindowShowsSnapshot(Window w, const Rect& pic, const EngineSnapshot& shot, std::string* why) {
    const std::vector<unsigned long> px = XWindow::Pixels(w, pic.x, pic.y, pic.w, pic.h);
    if (px.size() != static_cast<size_t>(pic.w) * pic.h)
        return *why = "no window image", false;
    std::vector<uint8_t> luma(px.size());
    for (size_t i = 0; i < px.size(); ++i)
        luma[i] = Luma(px[i] >> 16 & 0xff, px[i] >> 8 & 0xff, px[i] & 0xff);
    const int want = SnapshotFrameNumber(shot),
              got = fixtures::ReadFrameNumber(luma.data(), pic.w, pic.w, pic.h);
    if (got != want)
        return *why = "frame " + std::to_string(got) + " shown, snapshot " + std::to_string(want), false;
    auto shot_at = [&](int x, int y, int c) {
        return static_cast<int>(shot.rgb[y * shot.stride + x * 3 + c]);
    };
    int checked = 0;
    for (int sx = 16; sx < shot.width - 16; sx += 24) {
        const int sy = shot.height * 2 / 3;
        bool smooth = true;
        for (int dx = -12; dx <= 12 && smooth; ++dx)
            for (int c = 0; c < 3; ++c)
                smooth = smooth && std::abs(shot_at(sx + dx, sy, c) - shot_at(sx, sy, c)) <= 8;
        if (!smooth)
            continue;
        const unsigned long p =
            px[static_cast<size_t>(sy * pic.h / shot.height) * pic.w + sx * pic.w / shot.width];
        const int rgb[3] = {static_cast<int>(p >> 16 & 0xff), static_cast<int>(p >> 8 & 0xff),
                            static_cast<int>(p & 0xff)};
        for (int c = 0; c < 3; ++c)
            if (std::abs(rgb[c] - shot_at(sx, sy, c)) > 10)
                return *why = "colour at x " + std::to_string(sx) + ": channel " + std::to_string(c) +
                              " is " + std::to_string(rgb[c]) + ", snapshot " +
                              std::to_string(shot_at(sx, sy, c)),
                       false;
        ++checked;
    }
    if (checked < 4)
        return *why = "too few smooth points", false;
    return true;
}

// The paused picture reaches the window whole and in its colours, enlarged into the window and
// shrunk below its own size (the software output scales the two ways differently).
TEST_F(EnginePlayback, PausedPictureIsShownEnlargedAndShrunk) {
    const Rect enlarged = display_rect(0, 0, 1100, 700, 320, 240, av_make_q(1, 1));
    const Rect shrunk = display_rect(0, 0, 240, 180, 320, 240, av_make_q(1, 1));
    for (const auto& out : kOutputs) {
        SCOPED_TRACE(out.name);
        ScopedOutput scoped(out.path);
        bool big = false, small = false;
        std::string why_big, why_small;
        Play(fixtures::Path("clip3.mp4"), 0, [&](Window w) {
            ASSERT_TRUE(WaitFor([] { return Stats().shown >= 10; }, 10))
                << "timed out waiting for 10 pictures to be shown";
            EXPECT_EQ(engine_toggle_pause(), 1);
            ASSERT_TRUE(WaitForSteadyPosition(5)) << "timed out waiting for the position to stand still";
            EngineSnapshot shot{};
            ASSERT_EQ(engine_snapshot(&shot), 1);
            ASSERT_EQ(shot.width, 320);
            big = WaitFor(
                [&] {
                    return DrawnAt(1100, 700, enlarged) && WindowShowsSnapshot(w, enlarged, shot, &why_big);
                },
                5);
            ResizeWindow(w, 240, 180);
            small = WaitFor(
                [&] { return DrawnAt(240, 180, shrunk) && WindowShowsSnapshot(w, shrunk, shot, &why_small); },
                5);
            engine_snapshot_free(&shot);
            engine_request_stop();
        });
        EXPECT_TRUE(big) << why_big;
        EXPECT_TRUE(small) << why_small;
    }
}

// A run that cannot start is reported like a file that does not open, and returns.
TEST_F(EnginePlayback, FailuresToStartAreReportedLikeOpenFailures) {
    {
        SCOPED_TRACE("no video");
        ScopedEnv env("SDL_VIDEODRIVER", "no-such-driver");
        RunResult r = Play(fixtures::Path("clip3.mp4"), 100);
        EXPECT_EQ(engine_bridge_open_failed(), 1);
        EXPECT_LT(r.seconds, 5.0);
    }
    {
        SCOPED_TRACE("sound-only file without a sound device");
        DeviceSeam seam(NoDevice);
        RunResult r = Play(fixtures::Path("audio.mp3"), 100);
        EXPECT_EQ(engine_bridge_open_failed(), 1);
        EXPECT_LT(r.seconds, 5.0);
    }
    // The next run works again.
    RunResult r = Play(fixtures::Path("clip3.mp4"), 100, [](Window) {
        ASSERT_TRUE(WaitFor([] { return engine_get_position() > 0.3; }, 5))
            << "timed out waiting for the position to pass 0.3 s";
        engine_request_stop();
    });
    EXPECT_EQ(engine_bridge_open_failed(), 0);
    EXPECT_GT(r.stats.shown, 0);
}

// Paused, a seek in a file without pictures moves the position but keeps the playback paused.
TEST_F(EnginePlayback, SeekWhilePausedInASoundOnlyFileStaysPaused) {
    DiskAudio audio("seekpaused");
    double target = -1, p1 = -1, p2 = -2;
    bool paused_after = false;
    Play(fixtures::Path("audio.mp3"), 128, [&](Window) {
        ASSERT_TRUE(WaitFor([] { return engine_get_position() > 0.5; }, 5))
            << "timed out waiting for the position to pass 0.5 s";
        EXPECT_EQ(engine_toggle_pause(), 1);
        ASSERT_TRUE(WaitFor([] { return bridge.current_playback.load()->paused.load() == 1; }, 5))
            << "timed out waiting for the engine to pause";
        EXPECT_EQ(engine_seek_fraction(0.6), 1);
        // The demux thread carries the seek out and publishes its target.
        ASSERT_TRUE(WaitFor([] { return engine_bridge_seek_target_seconds() > 2.0; }, 5))
            << "timed out waiting for the seek target to be published";
        target = engine_bridge_seek_target_seconds();
        p1 = engine_get_position();
        // Time enough to have played on if it were to.
        SleepMs(1200);
        p2 = engine_get_position();
        paused_after = bridge.current_playback.load()->paused;
        engine_request_stop();
    });
    EXPECT_NEAR(target, 3.0, 0.2);
    EXPECT_EQ(p1, p2);
    EXPECT_TRUE(paused_after);
    // The sound ends in silence from the pause on (at least the second after the seek).
    std::vector<int16_t> s = audio.Samples();
    size_t trailing = 0;
    while (trailing < s.size() && s[s.size() - 1 - trailing] == 0)
        trailing++;
    EXPECT_GT(trailing, static_cast<size_t>(0.6 * 44100 * 2));
    EXPECT_GT(PeakOf(s), 15000); // it did play before the pause
}

// A decoder thread that stops on an error: the rest of the file still plays and the playback ends
// by itself.
TEST_F(EnginePlayback, ADecoderErrorEndsThePlayback) {
    static std::atomic<int> fail_kind{AVMEDIA_TYPE_UNKNOWN};
    decoder_error_fn = [](AVMediaType type, long long frames) { return type == fail_kind && frames == 10; };
    for (AVMediaType kind : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}) {
        SCOPED_TRACE(av_get_media_type_string(kind));
        fail_kind = kind;
        bool had_to_stop = false;
        RunResult r = Play(fixtures::Path("clip3.mp4"), 100, [&](Window) {
            if (!WaitFor([] { return !engine_bridge_has_playback(); }, 15)) {
                had_to_stop = true;
                engine_request_stop();
            }
        });
        EXPECT_FALSE(had_to_stop);
        EXPECT_EQ(engine_bridge_end_flag(), 1);
        EXPECT_LT(r.seconds, 8.0);
    }
    decoder_error_fn = nullptr;
}

// A stop while the input is still opening (here: a pipe nobody writes yet) says nothing about the
// file: it is not reported as failed.
TEST_F(EnginePlayback, AStopDuringASlowOpenDoesNotReportAFailure) {
    // The open waits, as on a slow disk, until the teardown asks it to give up, and then fails.
    static std::atomic<bool> aborting{false};
    aborting = false;
    open_input_fn = [](AVFormatContext**, const char*, AVDictionary**) {
        aborting = WaitFor(
            [] {
                VideoState* is = bridge.current_playback;
                return is && is->abort_request;
            },
            10);
        return AVERROR(EIO);
    };
    Play(fixtures::Path("clip3.mp4"), 100, [&](Window) {
        SleepMs(100);
        engine_request_stop();
    });
    open_input_fn = [](AVFormatContext** ic, const char* url, AVDictionary** options) {
        return avformat_open_input(ic, url, nullptr, options);
    };
    EXPECT_TRUE(aborting) << "timed out waiting for the stop to ask the open to give up";
    EXPECT_EQ(engine_bridge_open_failed(), 0);
}

// Damaged copies (made by velmo-mutate, as in the mutation stage) that once never ended: one whose
// last pictures waited for a sound clock that had stopped, one whose demuxer failed at the same
// place again and again. Each must end by itself.
TEST_F(EnginePlayback, DamagedFilesEnd) {
    struct Case {
        const char* fixture;
        const char* seed;
        const char* copy;
    } cases[] = {{"hevc_flac.mkv", "20261215", "hevc_flac.zero1.mkv"},
                 {"noaudio.mp4", "99", "noaudio.flip6.mp4"}};
    const std::string dir = fixtures::MediaDir() + "/damaged";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.copy);
        std::string cmd = std::string("'") + VELMO_MUTATE + "' --out '" + dir + "' --seed " + c.seed +
                          " --copies 10 '" + fixtures::Path(c.fixture) + "' >/dev/null";
        ASSERT_EQ(system(cmd.c_str()), 0);
        // Something to check: the copy exists (a changed seed or damage names another one) and it
        // plays, so that its end is the engine's doing and not a failed open.
        ASSERT_TRUE(std::filesystem::is_regular_file(dir + "/" + c.copy));
        bool had_to_stop = false;
        RunResult r = Play(dir + "/" + c.copy, 100, [&](Window) {
            if (!WaitFor([] { return !engine_bridge_has_playback(); }, 20)) {
                had_to_stop = true;
                engine_request_stop();
            }
        });
        EXPECT_GT(r.stats.shown, 0);
        EXPECT_FALSE(had_to_stop);
        EXPECT_LT(r.seconds, 15.0);
    }
}

// The harness program: plays to the end (or fails to open) and prints one summary line last.
TEST(EngineHarness, PrintsTheSummaryAsItsLastLine) {
    struct Case {
        const char* name;
        const char* open_failed;
    } cases[] = {
        {"clip3.mp4", "open_failed=0"}, {"noaudio.mp4", "open_failed=0"}, {"text.mp4", "open_failed=1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Leak checking stays with the in-process tests above: in the harness process, allocations of
        // the OpenGL driver that SDL unloads at exit show up as leaks of an unnamed module.
        std::string cmd =
            std::string("SDL_AUDIODRIVER=dummy ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" '") +
            VELMO_ENGINE_HARNESS + "' '" + fixtures::Path(c.name) + "' 2>/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out, last;
        char buf[512];
        while (fgets(buf, sizeof(buf), p))
            out += buf;
        int status = pclose(p);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        last = out.substr(out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1);
        double played = -1, max_av = -1, first = 0, last_position = -1;
        long long shown = -1, early = -1, late = -1;
        int failed = -1;
        ASSERT_EQ(sscanf(last.c_str(),
                         "played_s=%lf shown=%lld early_drops=%lld late_drops=%lld max_av_ms=%lf "
                         "first_picture_ms=%lf open_failed=%d last_position_s=%lf",
                         &played, &shown, &early, &late, &max_av, &first, &failed, &last_position),
                  8)
            << last;
        EXPECT_NE(last.find(c.open_failed), std::string::npos) << last;
        if (failed == 0) {
            EXPECT_GT(played, 2.5);
            EXPECT_GT(shown, 0);
            EXPECT_GT(first, 0);
            // Read shortly before the end of the 3 s file, with or without sound.
            EXPECT_GT(last_position, 2.0);
            EXPECT_LE(last_position, 3.1);
        } else {
            EXPECT_EQ(last_position, 0.0);
        }
    }
}

// Whether process `pid` has a handler of its own for `sig` (its caught-signals mask in /proc).
bool CatchesSignal(pid_t pid, int sig) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
    return false;
}

// The engine leaves signals to its host: the harness ends with code 123 on an interrupt or a
// termination, while a host's own handlers stay in place during and after a playback.
TEST(EngineSignals, TheHarnessEndsWithCode123AndTheEngineLeavesHandlersAlone) {
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execl(VELMO_ENGINE_HARNESS, VELMO_ENGINE_HARNESS, fixtures::Path("av40.mp4").c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // Once it has its handler (a sanitizer build on a busy machine takes seconds to get there)
        // and plays, stop it with the signal.
        EXPECT_TRUE(WaitFor([&] { return CatchesSignal(pid, sig); }, 30))
            << "timed out waiting for the harness to catch the signal";
        SleepMs(1500);
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 123) << status;
    }

    // A host with a handler of its own for SIGINT and the default disposition for SIGTERM: both
    // stay as they are while the engine runs (SDL would replace a default one by its own).
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    using Handler = void (*)(int);
    const Handler host = [](int) {};
    const Handler old_int = signal(SIGINT, host);
    const Handler old_term = signal(SIGTERM, SIG_DFL);
    auto unchanged = [&] {
        const Handler i = signal(SIGINT, host);
        const Handler t = signal(SIGTERM, SIG_DFL);
        return i == host && t == SIG_DFL;
    };
    bool during = false;
    Play(fixtures::Path("clip3.mp4"), 100, [&](Window) {
        ASSERT_TRUE(WaitFor([] { return engine_get_position() > 0.3; }, 5))
            << "timed out waiting for the position to pass 0.3 s";
        during = unchanged();
        engine_request_stop();
    });
    EXPECT_TRUE(during);
    EXPECT_TRUE(unchanged());
    signal(SIGINT, old_int);
    signal(SIGTERM, old_term);
}

} // namespace
