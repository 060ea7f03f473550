// Unit tests of the engine's building blocks: queue serial rules, clock rules, the picture fitting
// rule, the sound device fallback order and the volume mixing.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "zhandler/internal.h"

using namespace zh;

namespace {

struct SdlInit {
    SdlInit() {
        SDL_Init(0);
        init_flush_packet();
    }
};
SdlInit sdl_init;

AVPacket* DataPacket(int size) {
    AVPacket* p = av_packet_alloc();
    av_new_packet(p, size);
    return p;
}

TEST(PacketQueue, SerialRules) {
    PacketQueue q;
    ASSERT_EQ(packet_queue_init(&q), 0);
    AVPacket* p = DataPacket(10);
    // A new queue is stopped: it refuses packets until started (and releases the packet's data).
    EXPECT_EQ(packet_queue_put(&q, p), -1);
    EXPECT_EQ(p->data, nullptr);
    av_packet_free(&p);
    // Start puts the flush packet, so the first serial a decoder sees is 1.
    packet_queue_start(&q);
    EXPECT_EQ(q.serial, 1);
    AVPacket* out = av_packet_alloc();
    int serial = -1;
    ASSERT_EQ(packet_queue_get(&q, out, &serial), 1);
    EXPECT_TRUE(is_flush_packet(out));
    EXPECT_EQ(serial, 1);

    p = DataPacket(100);
    p->duration = 7;
    ASSERT_EQ(packet_queue_put(&q, p), 0);
    av_packet_free(&p);
    int n = 0, size = 0;
    int64_t dur = 0;
    packet_queue_stats(&q, &n, &size, &dur);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(size, 100 + static_cast<int>(sizeof(PacketNode)));
    EXPECT_EQ(dur, 7);

    // Flushing drops packets but keeps the serial; only the flush packet moves it on.
    packet_queue_flush(&q);
    packet_queue_stats(&q, &n, &size, &dur);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(q.serial, 1);
    packet_queue_put(&q, flush_pkt);
    p = DataPacket(5);
    packet_queue_put(&q, p);
    av_packet_free(&p);
    EXPECT_EQ(q.serial, 2);
    ASSERT_EQ(packet_queue_get(&q, out, &serial), 1);
    EXPECT_TRUE(is_flush_packet(out));
    ASSERT_EQ(packet_queue_get(&q, out, &serial), 1);
    EXPECT_EQ(out->size, 5);
    EXPECT_EQ(serial, 2);
    av_packet_unref(out);

    // Aborting wakes a getter that waits on an empty queue.
    int got = 0;
    std::thread getter([&] { got = packet_queue_get(&q, out, &serial); });
    SDL_Delay(50);
    packet_queue_abort(&q);
    getter.join();
    EXPECT_EQ(got, -1);
    p = DataPacket(5);
    EXPECT_EQ(packet_queue_put(&q, p), -1);
    av_packet_free(&p);
    av_packet_free(&out);
    packet_queue_destroy(&q);
}

TEST(FrameQueue, SizeCapAndKeepLast) {
    PacketQueue q;
    ASSERT_EQ(packet_queue_init(&q), 0);
    packet_queue_start(&q);
    FrameQueue big;
    ASSERT_EQ(frame_queue_init(&big, &q, 40, 0), 0);
    EXPECT_EQ(big.max_size, 16);
    frame_queue_destroy(&big);

    FrameQueue f;
    ASSERT_EQ(frame_queue_init(&f, &q, 3, 1), 0);
    Frame* w = frame_queue_peek_writable(&f);
    ASSERT_NE(w, nullptr);
    w->pts = 1.5;
    frame_queue_push(&f);
    EXPECT_EQ(frame_queue_nb_remaining(&f), 1);
    Frame* r = frame_queue_peek_readable(&f);
    EXPECT_EQ(r->pts, 1.5);
    frame_queue_next(&f); // shown: kept as the last picture
    EXPECT_EQ(frame_queue_nb_remaining(&f), 0);
    EXPECT_EQ(frame_queue_peek_last(&f)->pts, 1.5);
    // The producer can fill the other slots while the last one stays readable.
    for (int i = 0; i < 2; i++) {
        ASSERT_NE(frame_queue_peek_writable(&f), nullptr);
        frame_queue_push(&f);
    }
    EXPECT_EQ(frame_queue_nb_remaining(&f), 2);
    // Aborting the packet queue releases a producer waiting for a free slot.
    Frame* got = reinterpret_cast<Frame*>(1);
    std::thread producer([&] { got = frame_queue_peek_writable(&f); });
    SDL_Delay(50);
    packet_queue_abort(&q);
    frame_queue_signal(&f);
    producer.join();
    EXPECT_EQ(got, nullptr);
    frame_queue_destroy(&f);
    packet_queue_destroy(&q);
}

// Checks a running clock that was set to `base` at a moment between `set0` and `set1`
// (clock_now() seconds): it has moved on by exactly the time passed since, as measured around the
// read, however long the machine took.
void ExpectRunningClock(Clock* c, double base, double set0, double set1) {
    const double r0 = clock_now();
    const double v = get_clock(c);
    const double r1 = clock_now();
    EXPECT_GE(v, base + (r0 - set1) - 1e-6);
    EXPECT_LE(v, base + (r1 - set0) + 1e-6);
}

TEST(Clock, SerialPauseAndSpeed) {
    std::atomic<int> serial{1};
    Clock c;
    init_clock(&c, &serial);
    EXPECT_TRUE(std::isnan(get_clock(&c)));
    double t0 = clock_now();
    set_clock(&c, 10.0, 1);
    double t1 = clock_now();
    ExpectRunningClock(&c, 10.0, t0, t1);
    SDL_Delay(100);
    ExpectRunningClock(&c, 10.0, t0, t1);
    // A paused clock reads the same however much time passes.
    set_clock(&c, 20.0, 1);
    set_clock_paused(&c, 1);
    SDL_Delay(60);
    EXPECT_EQ(get_clock(&c), 20.0);
    set_clock_paused(&c, 0);
    // Data from before a seek: the queue serial moved on, the clock reads NaN.
    serial = 2;
    EXPECT_TRUE(std::isnan(get_clock(&c)));
    // Sync to slave: takes the slave's value when unknown or more than 10 s apart.
    std::atomic<int> s2{5};
    Clock slave;
    init_clock(&slave, &s2);
    // A clock that takes the slave's value loses the time between reading the slave and setting
    // itself: at most the time the sync call took, which widens the window of the set.
    auto sync = [&](double* lost) {
        const double s0 = clock_now();
        sync_clock_to_slave(&c, &slave);
        *lost = clock_now() - s0;
    };
    double lost = 0;
    t0 = clock_now();
    set_clock(&slave, 3.0, 5);
    t1 = clock_now();
    sync(&lost);
    EXPECT_EQ(clock_serial(&c), 5);
    serial = 5;
    ExpectRunningClock(&c, 3.0, t0, t1 + lost);
    set_clock(&slave, 8.0, 5); // 5 s apart: kept
    sync_clock_to_slave(&c, &slave);
    ExpectRunningClock(&c, 3.0, t0, t1 + lost);
    t0 = clock_now();
    set_clock(&slave, 30.0, 5);
    t1 = clock_now();
    sync(&lost);
    ExpectRunningClock(&c, 30.0, t0, t1 + lost);
}

// A record with an audio stream (audio master) whose clocks are set by hand.
struct SyncFixture : ::testing::Test {
    VideoState* is = new VideoState();
    AVStream fake_stream{};
    void SetUp() override {
        init_clock(&is->vidclk, &is->videoq.serial);
        init_clock(&is->audclk, &is->audioq.serial);
        init_clock(&is->extclk, nullptr);
        is->videoq.serial = 1;
        is->audioq.serial = 1;
        is->audio_st = &fake_stream;
        is->max_frame_duration = 10.0;
        is->av_aligned_serial = 1; // past the start: the usual thresholds
        settings.seek_by_bytes = 0;
        bridge.audio_origin = -1.0;
        bridge.video_origin = -1.0;
    }
    void TearDown() override { delete is; }
    void SetDiff(double video_minus_audio) {
        double now = clock_now();
        set_clock_at(&is->audclk, 0.0, 1, now);
        set_clock_at(&is->vidclk, video_minus_audio, 1, now);
        set_clock_paused(&is->audclk, 1);
        set_clock_paused(&is->vidclk, 1);
    }
};

TEST_F(SyncFixture, MasterChoice) {
    EXPECT_EQ(get_master_sync_type(is), AV_SYNC_AUDIO_MASTER);
    is->audio_st = nullptr;
    EXPECT_EQ(get_master_sync_type(is), AV_SYNC_EXTERNAL_CLOCK);
}

// Without sound the external clock is the master: once the first picture has set it, it reads the
// picture's time and runs on (it has no queue whose serial could make it stale).
TEST_F(SyncFixture, ExternalClockRunsWithoutSound) {
    is->audio_st = nullptr;
    EXPECT_TRUE(std::isnan(get_master_clock(is)));
    update_video_pts(is, 2.0, 0, 1);
    EXPECT_NEAR(get_master_clock(is), 2.0, 0.02);
    SDL_Delay(60);
    EXPECT_GT(get_master_clock(is), 2.04);
    // A seek sets it to the target with serial 0; it still reads that time.
    set_clock(&is->extclk, 7.0, 0);
    EXPECT_NEAR(get_master_clock(is), 7.0, 0.02);
}

TEST_F(SyncFixture, TargetDelay) {
    struct Case {
        double d, diff, want;
    } cases[] = {
        {0.04, 0.0, 0.04},   // in sync
        {0.04, -0.2, 0.0},   // video late: shortened, not below 0
        {0.04, -0.02, 0.04}, // late but inside the threshold
        {0.04, 0.04, 0.08},  // early by exactly the threshold, short frame: shown twice as long
        {0.2, 0.1, 0.3},     // early by exactly the threshold, long frame: waits d + diff
        {0.04, 20.0, 0.04},  // beyond max_frame_duration: not corrected
    };
    for (const auto& c : cases) {
        SetDiff(c.diff);
        EXPECT_NEAR(compute_target_delay(c.d, is), c.want, 1e-9) << "d=" << c.d << " diff=" << c.diff;
    }
    // Right after a seek the video clock is NaN and the delay stays as it is.
    set_clock(&is->vidclk, NAN, -1);
    EXPECT_EQ(compute_target_delay(0.04, is), 0.04);
}

// At the start and after a seek the pictures catch up with the sound completely, also inside the
// threshold, until they are within 10 ms of it; then the thresholds hold again. At 2x a media
// distance takes half the time on the screen.
TEST_F(SyncFixture, PicturesLineUpWithTheSoundAtTheStartAndAfterASeek) {
    struct Case {
        double speed, diff, want;
    } cases[] = {
        {1.0, 0.03, 0.07},  // early inside the threshold: waits the whole distance
        {1.0, -0.03, 0.01}, // late inside the threshold: shortened by it
        {2.0, 0.06, 0.07},  // 60 ms of media at 2x: 30 ms of waiting
        {1.0, 0.005, 0.04}, // within 10 ms: lined up...
        {1.0, 0.03, 0.04},  // ...and from then on inside the threshold is left alone
    };
    is->av_aligned_serial = -1;
    for (const auto& c : cases) {
        is->speed = c.speed;
        SetDiff(c.diff);
        EXPECT_NEAR(compute_target_delay(0.04, is), c.want, 1e-9)
            << "speed " << c.speed << " diff " << c.diff;
    }
    // A seek: the new position lines up again.
    is->videoq.serial = 2;
    is->audioq.serial = 2;
    is->speed = 1.0;
    double now = clock_now();
    set_clock_at(&is->audclk, 0.0, 2, now);
    set_clock_at(&is->vidclk, 0.03, 2, now);
    set_clock_paused(&is->audclk, 1);
    set_clock_paused(&is->vidclk, 1);
    EXPECT_NEAR(compute_target_delay(0.04, is), 0.07, 1e-9);
}

TEST_F(SyncFixture, ByteSeekOriginCorrection) {
    settings.seek_by_bytes = 1;
    SetDiff(0.5);               // video clock 0.5 s ahead in raw timestamps...
    bridge.audio_origin = -1.0; // ...origin unknown: no correction, video is early
    EXPECT_NEAR(compute_target_delay(0.04, is), 0.08, 1e-9);
    bridge.audio_origin = 1.0; // ...but video timestamps start 0.5 s later: in sync
    bridge.video_origin = 1.5;
    EXPECT_NEAR(compute_target_delay(0.04, is), 0.04, 1e-9);
    settings.seek_by_bytes = -1;
}

TEST_F(SyncFixture, PauseFreezesClocksAndFrameTimer) {
    set_clock(&is->vidclk, 5.0, 1);
    set_clock(&is->audclk, 5.0, 1);
    stream_toggle_pause(is);
    EXPECT_EQ(is->paused, 1);
    double a = get_clock(&is->audclk);
    SDL_Delay(50);
    EXPECT_EQ(get_clock(&is->audclk), a);
    double timer = is->frame_timer;
    stream_toggle_pause(is);
    EXPECT_EQ(is->paused, 0);
    EXPECT_GE(is->frame_timer - timer, 0.04); // the frame timer skips the paused time
}

TEST(DisplayRect, Fitting) {
    struct Case {
        int area_w, area_h, pic_w, pic_h;
        AVRational sar;
        Rect want;
    } cases[] = {
        {1280, 720, 690, 690, {1, 1}, {280, 0, 720, 720}}, // background square in a wide window
        {1100, 700, 320, 240, {1, 1}, {84, 0, 932, 700}},  // 4:3 in a wide area, width even
        {400, 700, 320, 240, {0, 1}, {0, 200, 400, 300}},  // tall area: width-limited; sar 0 = 1:1
        {1100, 700, 240, 320, {1, 1}, {288, 0, 524, 700}}, // portrait (rotated) picture
        {720, 576, 720, 576, {16, 15}, {0, 18, 720, 540}}, // non-square pixels
        {1, 1, 1920, 1080, {1, 1}, {0, 0, 1, 1}},          // never smaller than 1x1
    };
    for (const auto& c : cases) {
        Rect r = display_rect(0, 0, c.area_w, c.area_h, c.pic_w, c.pic_h, c.sar);
        EXPECT_EQ(r.x, c.want.x) << c.area_w << "x" << c.area_h << " pic " << c.pic_w << "x" << c.pic_h;
        EXPECT_EQ(r.y, c.want.y);
        EXPECT_EQ(r.w, c.want.w);
        EXPECT_EQ(r.h, c.want.h);
    }
    // Damaged files: absurd ratios and sizes give a rectangle inside the area, about 1:100 at the most
    // (even sizes round).
    struct Absurd {
        int area_w, area_h, pic_w, pic_h;
        AVRational sar;
    } absurd[] = {
        {1100, 700, 320, 0, {1, 1}},
        {1100, 700, 0, 240, {1, 1}},
        {1100, 700, 320, 240, {INT_MAX, 1}},
        {1100, 700, 320, 240, {1, INT_MAX}},
        {1100, 700, 320, 240, {1, 0}},
        {1100, 700, INT_MAX, 1, {INT_MAX, 1}},
        {INT_MAX, 240, 320, 240, {1, INT_MAX}},
        {INT_MAX, 240, 320, 0, {3, 1}},
        {1100, 700, 1, INT_MAX, {1, INT_MAX}},
    };
    for (const auto& c : absurd) {
        SCOPED_TRACE(std::to_string(c.pic_w) + "x" + std::to_string(c.pic_h) + " sar " +
                     std::to_string(c.sar.num) + "/" + std::to_string(c.sar.den) + " in " +
                     std::to_string(c.area_w));
        Rect r = display_rect(0, 0, c.area_w, c.area_h, c.pic_w, c.pic_h, c.sar);
        EXPECT_GE(r.x, 0);
        EXPECT_GE(r.y, 0);
        EXPECT_GE(r.w, 1);
        EXPECT_GE(r.h, 1);
        EXPECT_LE(static_cast<int64_t>(r.x) + r.w, c.area_w);
        EXPECT_LE(static_cast<int64_t>(r.y) + r.h, c.area_h);
        EXPECT_LE(static_cast<int64_t>(r.w), 120LL * std::max(r.h, 2));
        EXPECT_LE(static_cast<int64_t>(r.h), 120LL * std::max(r.w, 2));
    }
    Rect off = display_rect(10, 20, 1280, 720, 690, 690, {1, 1});
    EXPECT_EQ(off.x, 290);
    EXPECT_EQ(off.y, 20);
}

// ---- Sound device fallback, through the device-open seam ----

std::vector<std::pair<int, int>> attempts; // (channels, rate)
int accept_channels = 0;                   // 0 = refuse everything

SDL_AudioDeviceID FakeOpen(const char*, int, const SDL_AudioSpec* desired, SDL_AudioSpec* obtained, int) {
    attempts.emplace_back(desired->channels, desired->freq);
    if (!accept_channels) {
        SDL_SetError("no device");
        return 0;
    }
    *obtained = *desired;
    obtained->channels = static_cast<Uint8>(accept_channels);
    obtained->size = desired->samples * 2 * accept_channels;
    return 42;
}

struct DeviceFixture : ::testing::Test {
    void SetUp() override {
        attempts.clear();
        open_audio_device_fn = FakeOpen;
        unsetenv("SDL_AUDIO_CHANNELS");
    }
    void TearDown() override { open_audio_device_fn = SDL_OpenAudioDevice; }
};

TEST_F(DeviceFixture, FallbackOrderUntilGivingUp) {
    accept_channels = 0;
    AVChannelLayout l51 = AV_CHANNEL_LAYOUT_5POINT1;
    AudioParams tgt;
    EXPECT_EQ(open_audio_device(nullptr, &l51, 6, 48000, &tgt), -1);
    std::vector<std::pair<int, int>> want = {{6, 48000}, {4, 48000}, {2, 48000}, {1, 48000},
                                             {6, 44100}, {4, 44100}, {2, 44100}, {1, 44100}};
    EXPECT_EQ(attempts, want);
}

TEST_F(DeviceFixture, StereoDeviceGetsDefaultStereoLayout) {
    accept_channels = 2;
    AVChannelLayout l51 = AV_CHANNEL_LAYOUT_5POINT1;
    AudioParams tgt;
    int size = open_audio_device(nullptr, &l51, 6, 48000, &tgt);
    EXPECT_GT(size, 0);
    EXPECT_EQ(attempts.size(), 1u);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    EXPECT_EQ(av_channel_layout_compare(&tgt.ch_layout, &stereo), 0);
    EXPECT_EQ(tgt.fmt, AV_SAMPLE_FMT_S16);
    EXPECT_EQ(tgt.freq, 48000);
    EXPECT_EQ(tgt.frame_size, 4);
    EXPECT_EQ(tgt.bytes_per_sec, 48000 * 4);
    // Buffer: max(512, 2 << floor(log2(rate / 30))) sample frames.
    EXPECT_EQ(size, 2048 * 4);
    av_channel_layout_uninit(&tgt.ch_layout);
}

TEST_F(DeviceFixture, InvalidRequest) {
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    AudioParams tgt;
    EXPECT_EQ(open_audio_device(nullptr, &stereo, 2, 0, &tgt), -1);
    EXPECT_TRUE(attempts.empty());
}

TEST(AudioMix, VolumeAndUiPause) {
    std::vector<int16_t> src(256);
    for (size_t i = 0; i < src.size(); i++)
        src[i] = static_cast<int16_t>((i * 977) % 30000 - 15000);
    const int len = static_cast<int>(src.size() * 2);
    std::vector<int16_t> out(src.size(), 123);
    auto bytes = [](std::vector<int16_t>& v) { return reinterpret_cast<Uint8*>(v.data()); };
    audio_mix_block(bytes(out), bytes(src), len, 128, 0);
    EXPECT_EQ(out, src); // 128 passes samples unchanged
    audio_mix_block(bytes(out), bytes(src), len, 0, 0);
    EXPECT_EQ(out, std::vector<int16_t>(src.size(), 0));
    audio_mix_block(bytes(out), bytes(src), len, 128, 1);
    EXPECT_EQ(out, std::vector<int16_t>(src.size(), 0)); // ui_paused: silent at once
    audio_mix_block(bytes(out), nullptr, len, 128, 0);
    EXPECT_EQ(out, std::vector<int16_t>(src.size(), 0));
    audio_mix_block(bytes(out), bytes(src), len, 64, 0);
    for (size_t i = 0; i < src.size(); i++)
        EXPECT_NEAR(out[i], src[i] / 2, 1);
}

// The seek command against a record whose demux thread is not running: the request stays pending.
TEST(Commands, SeekRequestsAndPendingRule) {
    VideoState* is = new VideoState();
    is->continue_read_thread = SDL_CreateCond();
    is->ic = reinterpret_cast<AVFormatContext*>(1); // published; never dereferenced by commands
    is->input_duration = 40 * AV_TIME_BASE;
    is->input_start_time = 0;
    is->input_size = 1000000;
    settings.seek_by_bytes = 0;
    bridge.end_flag = 0;
    bridge.current_playback = is;

    EXPECT_EQ(engine_seek_fraction(0.75), 1);
    EXPECT_EQ(is->seek_req, 1);
    EXPECT_EQ(is->seek_pos, 30 * AV_TIME_BASE);
    EXPECT_EQ(is->seek_flags & AVSEEK_FLAG_BYTE, 0);
    // A second request while the first is pending is dropped, but still reported as requested.
    EXPECT_EQ(engine_seek_fraction(1.0), 1);
    EXPECT_EQ(is->seek_pos, 30 * AV_TIME_BASE);
    EXPECT_EQ(engine_bridge_end_flag(), 0);

    // Seeking to the very end marks the end; the position then reads 0.
    is->seek_req = 0;
    EXPECT_EQ(engine_seek_fraction(1.0), 1);
    EXPECT_EQ(engine_bridge_end_flag(), 1);
    EXPECT_EQ(engine_get_position(), 0.0);

    // Byte mode: byte position, and the target in seconds is updated even while pending.
    is->seek_req = 0;
    settings.seek_by_bytes = 1;
    EXPECT_EQ(engine_seek_fraction(0.5), 1);
    EXPECT_EQ(is->seek_pos, 500000);
    EXPECT_NE(is->seek_flags & AVSEEK_FLAG_BYTE, 0);
    EXPECT_EQ(engine_bridge_end_flag(), 0);
    EXPECT_EQ(engine_seek_fraction(0.25), 1);
    EXPECT_EQ(is->seek_pos, 500000);
    EXPECT_EQ(engine_bridge_seek_target_seconds(), 10.0);

    engine_set_volume(500);
    EXPECT_EQ(is->audio_volume, 128);
    engine_set_volume(-3);
    EXPECT_EQ(is->audio_volume, 0);

    bridge.current_playback = nullptr;
    settings.seek_by_bytes = -1;
    bridge.end_flag = 0;
    bridge.seek_target_seconds = 0;
    SDL_DestroyCond(is->continue_read_thread);
    is->ic = nullptr;
    delete is;
}

// SDL reads the ALSA buffer hint when its sound starts; the engine sets it once when the program
// starts, never from the play thread while other threads may read the environment.
TEST(Process, SoundBufferHintIsSetBeforeAnyRun) {
    const char* hint = getenv("SDL_AUDIO_ALSA_SET_BUFFER_SIZE");
    ASSERT_NE(hint, nullptr);
    EXPECT_STREQ(hint, "1");
}

TEST(Commands, NothingHappensWithoutPlayback) {
    EXPECT_EQ(engine_request_stop(), 0);
    EXPECT_EQ(engine_toggle_pause(), 0);
    EXPECT_EQ(engine_seek_fraction(0.5), 0);
    EXPECT_EQ(engine_get_position(), 0.0);
    EXPECT_EQ(engine_get_audio_position(), 0.0);
    engine_force_end();
    engine_set_volume(50);
    EXPECT_EQ(engine_bridge_has_playback(), 0);
    std::string longpath(800, 'a');
    engine_bridge_set_bg_picture_path(longpath.c_str());
    char buf[600];
    EXPECT_EQ(engine_bridge_bg_picture_path(buf, sizeof(buf)), 499u);
    engine_bridge_set_bg_picture_path("");
}

} // namespace
