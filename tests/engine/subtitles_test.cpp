// Text subtitles, subtitle files and the choice of tracks: the file reader on its own, and real
// playback into an X11 window (under Xvfb) on both output paths, through the public header.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/fixtures.h"
#include "tests/support/keep_gl.h"
#include "tests/support/wait.h"
#include "tests/support/xwindow.h"
#include "zhandler/engine.h"
#include "zhandler/internal.h"
#include "zhandler/subfile.h"

using namespace zh;

// Xlib last: its macros (None, Bool, Status) clash with other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using testwait::SleepMs;
using testwait::WaitFor;

using SteadyClock = std::chrono::steady_clock;

const std::string kHello = "你好，世界";

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Srt(const std::string& text, const char* from = "00:00:00,500", const char* to = "00:00:01,500") {
    return std::string("1\r\n") + from + " --> " + to + "\r\n" + text + "\r\n\r\n";
}

// UTF-16 with a byte-order mark, from ASCII and BMP text given as UTF-8.
std::string Utf16(const std::string& utf8, bool little) {
    std::string out = little ? "\xff\xfe" : "\xfe\xff";
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = utf8[i];
        unsigned cp;
        if (c < 0x80) {
            cp = c;
            i += 1;
        } else if ((c >> 5) == 6) {
            cp = ((c & 0x1f) << 6) | (utf8[i + 1] & 0x3f);
            i += 2;
        } else {
            cp = ((c & 0x0f) << 12) | ((utf8[i + 1] & 0x3f) << 6) | (utf8[i + 2] & 0x3f);
            i += 3;
        }
        char lo = static_cast<char>(cp & 0xff), hi = static_cast<char>(cp >> 8);
        out += little ? std::string{lo, hi} : std::string{hi, lo};
    }
    return out;
}

// "你好，世界" in GBK and in Big5 (你好，世界 is written the same in both scripts).
const std::string kHelloGbk = "\xc4\xe3\xba\xc3\xa3\xac\xca\xc0\xbd\xe7";
const std::string kHelloBig5 = "\xa7\x41\xa6\x6e\xa1\x41\xa5\x40\xac\xc9";

std::string TempDir() {
    char tmpl[] = "/tmp/velmo-subs-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

TEST(SubtitleFiles, TextInEveryCommonCharsetBecomesTheSameUtf8) {
    // A cue long enough for the guess, as real files are.
    const std::string cue = kHello + "，" + kHello + "。";
    const std::string cue_gbk = kHelloGbk + "\xa3\xac" + kHelloGbk + "\xa1\xa3";
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"UTF-8", Srt(cue)},
        {"UTF-8 with BOM", "\xef\xbb\xbf" + Srt(cue)},
        {"UTF-16LE", Utf16(Srt(cue), true)},
        {"UTF-16BE", Utf16(Srt(cue), false)},
        {"GBK", Srt(cue_gbk)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string charset;
        std::string text = subfile_to_utf8(c.bytes.data(), c.bytes.size(), &charset);
        EXPECT_NE(text.find(cue), std::string::npos) << charset;
        SubFile f;
        ASSERT_TRUE(subfile_parse(text, "srt", &f));
        ASSERT_EQ(f.events.size(), 1u);
        EXPECT_EQ(f.events[0].start_ms, 500);
        EXPECT_EQ(f.events[0].duration_ms, 1000);
        EXPECT_NE(f.events[0].chunk.find(cue), std::string::npos);
    }
    // Big5 text is not valid GB18030 everywhere; the guess or the order of the fallbacks finds it.
    std::string charset;
    const std::string big5 = Srt(kHelloBig5 + "\xa1\x41" + kHelloBig5);
    std::string text = subfile_to_utf8(big5.data(), big5.size(), &charset);
    EXPECT_EQ(text.find("\xc3"), std::string::npos) << "no Latin-1 mojibake: " << charset;
}

TEST(SubtitleFiles, FilesBesideTheVideoAreFoundChineseFirst) {
    const std::string dir = TempDir();
    for (const char* name : {"film.mp4", "film.srt", "film.en.srt", "film.zh.ass", "film.简体.srt",
                             "film.x.y.srt", "film2.srt", "film.txt", "other.srt", "film.chs.vtt"})
        WriteFile(dir + "/" + name, "");
    std::vector<std::string> want = {dir + "/film.chs.vtt", dir + "/film.zh.ass", dir + "/film.简体.srt",
                                     dir + "/film.srt", dir + "/film.en.srt"};
    EXPECT_EQ(subfile_find_beside(dir + "/film.mp4"), want);
    EXPECT_EQ(subfile_language_part(dir + "/film.mp4", dir + "/film.简体.srt"), "简体");
    EXPECT_EQ(subfile_language_part(dir + "/film.mp4", dir + "/film.srt"), "");
}

TEST(SubtitleFiles, LanguagesMatchAcrossTheirCodesAndWords) {
    // 2 the same language, 1 another form of Chinese, 0 none.
    const struct {
        const char *wanted, *tag;
        int fit;
    } cases[] = {
        {"chi", "zh", 2},  {"chi", "中文", 2}, {"chs", "简体", 2}, {"zh-TW", "繁体", 2},
        {"cht", "chi", 1}, {"chs", "big5", 1}, {"eng", "en", 2},   {"eng", "en-US", 2},
        {"fre", "fra", 2}, {"JPN", "ja", 2},   {"eng", "chi", 0},  {"eng", "", 0},
        {"", "eng", 0},    {"und", "und", 0},  {"ger", "deu", 2},  {"kor", "korean", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(subfile_language_match(c.wanted, c.tag), c.fit) << c.wanted << " / " << c.tag;
}

TEST(SubtitleFiles, BadAndHugeFilesAreCappedAndSaySo) {
    const std::string dir = TempDir();
    // 10 MB of garbage: read up to the cap, nothing usable, a notice.
    std::string garbage(10u << 20, '\0');
    uint32_t x = 12345;
    for (char& c : garbage) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    WriteFile(dir + "/garbage.srt", garbage);
    SubFile g;
    auto t0 = SteadyClock::now();
    EXPECT_FALSE(subfile_load(dir + "/garbage.srt", &g));
    EXPECT_FALSE(g.notice.empty());
    // A million-line SubRip file: the events stop at the cap, with a notice; overlapping and
    // negative times are taken as they come.
    std::string big;
    big.reserve(12u << 20);
    for (int i = 0; i < 250000; ++i) {
        char line[128];
        const int s = i % 3 == 0 ? -1 : i; // some negative, all overlapping their neighbours
        snprintf(line, sizeof line, "%d\n%s00:%02d:%02d,000 --> 00:%02d:%02d,500\nline %d\n\n", i + 1,
                 s < 0 ? "-" : "", (i / 60) % 60, i % 60, ((i + 2) / 60) % 60, (i + 2) % 60, i);
        big += line;
    }
    WriteFile(dir + "/big.srt", big);
    SubFile b;
    EXPECT_TRUE(subfile_load(dir + "/big.srt", &b));
    EXPECT_LE(b.events.size(), SUBFILE_MAX_EVENTS);
    EXPECT_FALSE(b.notice.empty());
    // Thousands of cues at the same time would hold up every picture (libass draws them all):
    // only the first few are kept.
    std::string same;
    for (int i = 0; i < 5000; ++i)
        same += std::to_string(i + 1) + "\n00:00:00,000 --> 00:00:03,000\n重叠 " + std::to_string(i) + "\n\n";
    same += "5001\n00:00:04,000 --> 00:00:05,000\nlater\n\n";
    WriteFile(dir + "/same.srt", same);
    SubFile o;
    EXPECT_TRUE(subfile_load(dir + "/same.srt", &o));
    ASSERT_EQ(o.events.size(), SUBTITLE_MAX_OVERLAP + 1);
    EXPECT_NE(o.events.back().chunk.find("later"), std::string::npos);
    EXPECT_FALSE(o.notice.empty());
    EXPECT_LT(std::chrono::duration<double>(SteadyClock::now() - t0).count(), 60.0);
}

// ---- Playback ------------------------------------------------------------------------------

// Pixels of the window's rectangle `r` that are white on all three channels: the test pictures
// are always tinted, text subtitles are white.
int WhitePixels(Window w, const Rect& r) {
    Display* d = XOpenDisplay(nullptr);
    XImage* img = XGetImage(d, w, r.x, r.y, r.w, r.h, AllPlanes, ZPixmap);
    int n = 0;
    if (img) {
        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x) {
                unsigned long p = XGetPixel(img, x, y);
                if (((p >> 16) & 0xff) >= 245 && ((p >> 8) & 0xff) >= 245 && (p & 0xff) >= 245)
                    ++n;
            }
        XDestroyImage(img);
    }
    XCloseDisplay(d);
    return n;
}

void Play(const std::string& path, const std::function<void(Window)>& during) {
    XWindow w;
    ASSERT_NE(w.dpy, nullptr);
    std::atomic<bool> done{false};
    std::thread helper([&] {
        EXPECT_TRUE(WaitFor([&] { return engine_bridge_has_playback() || done; }, 10))
            << "timed out waiting for the run to publish its playback record or end";
        during(w.win);
        while (!done) {
            engine_request_stop();
            SleepMs(50);
        }
    });
    engine_play_file(path.c_str(), static_cast<uintptr_t>(w.win), 0.0, 100);
    done = true;
    helper.join();
}

bool Paused() {
    VideoState* is = bridge.current_playback;
    return is && is->paused;
}

// Seeks while paused and waits until the paused picture at the target has been drawn.
void SeekPaused(double fraction, double seconds) {
    engine_seek_fraction(fraction);
    EXPECT_TRUE(WaitFor([&] { return std::fabs(engine_get_position() - seconds) < 0.3 && Paused(); }, 8))
        << "timed out waiting for the paused picture at the seek target";
    SleepMs(400);
}

struct OutputPath {
    int path;
    const char* name;
};
const OutputPath kOutputs[] = {{OUTPUT_GL, "OpenGL output"}, {OUTPUT_SOFTWARE, "software output"}};

struct ScopedOutput {
    explicit ScopedOutput(int path) { output_override = path; }
    ~ScopedOutput() { output_override = OUTPUT_AUTO; }
};

class Subtitles : public ::testing::Test {
  protected:
    void SetUp() override {
        av_log_set_level(AV_LOG_ERROR);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        engine_bridge_set_ui_paused(0);
        engine_set_text_subtitles(1);
    }
};

// A copy of clip3.mp4 (3 s) in a folder of its own with a subtitle file beside it.
std::string VideoWithFile(const std::string& sub_name, const std::string& bytes) {
    const std::string dir = TempDir();
    const std::string video = dir + "/clip.mp4";
    std::ifstream in(fixtures::Path("clip3.mp4"), std::ios::binary);
    std::ofstream(video, std::ios::binary) << in.rdbuf();
    WriteFile(dir + "/" + sub_name, bytes);
    return video;
}

TEST_F(Subtitles, TextAppearsAtItsTimeAndLeavesAtItsEndOnBothOutputs) {
    // Cues from 0.5 s; in the 3 s files the embedded ones end at 2.5 s, the files' at 1.5 s.
    const std::string cue = kHello + " Velmo";
    struct Case {
        const char* name;
        std::string path;
        bool text;      // drawn by libass (else a bitmap subtitle)
        double gone_at; // a time after the cue's end
    } cases[] = {
        {"embedded SubRip", fixtures::Path("textsub.mkv"), true, 2.75},
        {"embedded ASS", fixtures::Path("asssub.mkv"), true, 2.75},
        {"embedded mov_text", fixtures::Path("movtext.mp4"), true, 2.75},
        {"UTF-8 file", VideoWithFile("clip.srt", Srt(cue)), true, 2.0},
        {"GBK file", VideoWithFile("clip.zh.srt", Srt(kHelloGbk + " Velmo " + kHelloGbk)), true, 2.0},
        {"UTF-16 file", VideoWithFile("clip.简体.srt", Utf16(Srt(cue), true)), true, 2.0},
        {"bitmap", fixtures::Path("dvdsub.mkv"), false, 2.75},
    };
    const Rect pic = display_rect(0, 0, 1100, 700, 320, 240, av_make_q(1, 1));
    const Rect lower{pic.x, pic.y + pic.h * 2 / 3, pic.w, pic.h / 3};
    for (const auto& out : kOutputs) {
        ScopedOutput scoped(out.path);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(out.name) + ", " + c.name);
            const long long text_before = text_subtitles_drawn(), bitmap_before = subtitles_drawn();
            int shown = 0, paused_shown = 0, gone = -1, back = 0;
            Rect box{};
            Play(c.path, [&](Window w) {
                // Once drawn (the fonts are set up beside the playback, a moment after the start).
                ASSERT_TRUE(WaitFor([&] { return engine_get_position() > 0.9; }, 10))
                    << "timed out waiting for the position to pass 0.9 s";
                EXPECT_TRUE(WaitFor(
                    [&] {
                        return c.text ? text_subtitles_drawn() > text_before + 2
                                      : subtitles_drawn() > bitmap_before + 2;
                    },
                    10))
                    << "timed out waiting for the subtitle to be drawn";
                EXPECT_LT(engine_get_position(), 2.2);
                EXPECT_EQ(engine_toggle_pause(), 1);
                ASSERT_TRUE(WaitFor([] { return Paused(); }, 5))
                    << "timed out waiting for the engine to pause";
                SleepMs(300);
                shown = WhitePixels(w, lower);
                box = last_text_subtitle_box();
                // Seeks while paused: past the end of the cue, and back into it. The paused
                // picture is drawn again a moment after the seek (later on a loaded machine).
                SeekPaused(c.gone_at / 3.0, c.gone_at);
                EXPECT_TRUE(WaitFor([&] { return (gone = WhitePixels(w, lower)) == 0; }, 3))
                    << "timed out waiting for the subtitle to go after the seek past its end";
                SeekPaused(1.2 / 3.0, 1.2);
                if (c.text) {
                    EXPECT_TRUE(WaitFor([&] { return (back = WhitePixels(w, lower)) > 40; }, 3))
                        << "timed out waiting for the subtitle to come back after the seek into its cue";
                } else {
                    back = WhitePixels(w, lower);
                }
                paused_shown = Paused();
            });
            EXPECT_GT(shown, 40);
            EXPECT_EQ(gone, 0);
            // A bitmap cue that began before a seek's target is not shown again (as before).
            if (c.text) {
                EXPECT_GT(back, 40);
            }
            EXPECT_TRUE(paused_shown);
            EXPECT_EQ(text_subtitles_drawn() > text_before, c.text);
            EXPECT_EQ(subtitles_drawn() > bitmap_before, !c.text);
            if (c.text) {
                // Within the picture, in its lower part, and scaled with it (not 16 px tall).
                EXPECT_GE(box.x, pic.x);
                EXPECT_LE(box.x + box.w, pic.x + pic.w);
                EXPECT_GE(box.y, pic.y + pic.h / 2);
                EXPECT_LE(box.y + box.h, pic.y + pic.h);
                EXPECT_GT(box.h, 30);
            }
        }
    }
}

std::vector<EngineTrack> Tracks() {
    std::vector<EngineTrack> t(16);
    int n = engine_get_tracks(t.data(), 16);
    t.resize(std::min(n, 16));
    return t;
}

int Find(const std::vector<EngineTrack>& t, int type, const char* language) {
    for (const auto& x : t)
        if (x.type == type && std::string(x.language) == language)
            return x.id;
    return -100;
}

int Selected(int type) {
    for (const auto& x : Tracks())
        if (x.type == type && x.selected)
            return x.id;
    return ENGINE_TRACK_OFF;
}

TEST_F(Subtitles, TracksAreListedAndChosenAndOffTurnsThemOff) {
    const std::vector<EngineTrack> none = Tracks();
    EXPECT_TRUE(none.empty());
    std::vector<EngineTrack> tracks;
    int default_sub = -100, after_switch = -100, after_off = -100, white_off = -1;
    int file_id = -1, after_file = -100;
    const std::string dir = TempDir();
    WriteFile(dir + "/dropped.srt", Srt(kHello, "00:00:00,000", "00:00:06,000"));
    const Rect pic = display_rect(0, 0, 1100, 700, 320, 240, av_make_q(1, 1));
    const Rect lower{pic.x, pic.y + pic.h * 2 / 3, pic.w, pic.h / 3};
    Play(fixtures::Path("tracks.mkv"), [&](Window w) {
        ASSERT_TRUE(WaitFor([] { return engine_get_position() > 0.7; }, 10))
            << "timed out waiting for the position to pass 0.7 s";
        tracks = Tracks();
        default_sub = Selected(ENGINE_TRACK_SUBTITLE);
        const int eng = Find(tracks, ENGINE_TRACK_SUBTITLE, "eng");
        EXPECT_EQ(engine_select_track(ENGINE_TRACK_SUBTITLE, eng), 1);
        ASSERT_TRUE(WaitFor([&] { return Selected(ENGINE_TRACK_SUBTITLE) == eng; }, 5))
            << "timed out waiting for the English subtitle stream to be chosen";
        after_switch = Selected(ENGINE_TRACK_SUBTITLE);
        EXPECT_EQ(engine_select_track(ENGINE_TRACK_SUBTITLE, ENGINE_TRACK_OFF), 1);
        ASSERT_TRUE(WaitFor([&] { return Selected(ENGINE_TRACK_SUBTITLE) == ENGINE_TRACK_OFF; }, 5))
            << "timed out waiting for the subtitles to be off";
        after_off = Selected(ENGINE_TRACK_SUBTITLE);
        SleepMs(400);
        white_off = WhitePixels(w, lower);
        file_id = engine_add_subtitle_file((dir + "/dropped.srt").c_str());
        ASSERT_TRUE(WaitFor([&] { return Selected(ENGINE_TRACK_SUBTITLE) == file_id; }, 5))
            << "timed out waiting for the added subtitle file to be chosen";
        after_file = Selected(ENGINE_TRACK_SUBTITLE);
        EXPECT_EQ(engine_select_track(ENGINE_TRACK_SUBTITLE, 77), 0);
        EXPECT_EQ(engine_select_track(ENGINE_TRACK_AUDIO, Find(tracks, ENGINE_TRACK_SUBTITLE, "eng")), 0);
    });
    ASSERT_EQ(tracks.size(), 4u);
    EXPECT_EQ(Find(tracks, ENGINE_TRACK_AUDIO, "eng"), 1);
    EXPECT_EQ(Find(tracks, ENGINE_TRACK_AUDIO, "chi"), 2);
    EXPECT_EQ(tracks[0].channels, 2);
    EXPECT_STREQ(tracks[0].codec, "aac");
    EXPECT_TRUE(tracks[0].selected);
    // The subtitle marked default is chosen over the first one.
    EXPECT_EQ(default_sub, Find(tracks, ENGINE_TRACK_SUBTITLE, "chi"));
    EXPECT_EQ(after_switch, Find(tracks, ENGINE_TRACK_SUBTITLE, "eng"));
    EXPECT_EQ(after_off, ENGINE_TRACK_OFF);
    EXPECT_EQ(white_off, 0);
    EXPECT_EQ(file_id, ENGINE_SUBTITLE_FILE_BASE);
    EXPECT_EQ(after_file, ENGINE_SUBTITLE_FILE_BASE);

    // With text subtitles turned off nothing is chosen by itself.
    engine_set_text_subtitles(0);
    int chosen = -100;
    Play(fixtures::Path("tracks.mkv"), [&](Window) {
        ASSERT_TRUE(WaitFor([] { return engine_get_position() > 0.7; }, 10))
            << "timed out waiting for the position to pass 0.7 s";
        chosen = Selected(ENGINE_TRACK_SUBTITLE);
    });
    engine_set_text_subtitles(1);
    EXPECT_EQ(chosen, ENGINE_TRACK_OFF);

    // Languages the host carries over go first: the English file over the Chinese one that leads by
    // itself (and over the English stream), the Chinese sound over the first track.
    const std::string film = dir + "/film.mkv";
    std::filesystem::copy_file(fixtures::Path("tracks.mkv"), film);
    WriteFile(dir + "/film.zh.srt", Srt(kHello));
    WriteFile(dir + "/film.en.srt", Srt("Hello"));
    engine_set_track_preferences(0, "en", "chi");
    int audio = -100;
    chosen = -100;
    std::vector<EngineTrack> listed;
    Play(film, [&](Window) {
        ASSERT_TRUE(WaitFor([] { return engine_get_position() > 0.5; }, 10))
            << "timed out waiting for the position to pass 0.5 s";
        listed = Tracks();
        chosen = Selected(ENGINE_TRACK_SUBTITLE);
        audio = Selected(ENGINE_TRACK_AUDIO);
    });
    engine_set_track_preferences(0, nullptr, nullptr);
    EXPECT_EQ(audio, 2);
    EXPECT_EQ(chosen, Find(listed, ENGINE_TRACK_SUBTITLE, "en"));
    EXPECT_GE(chosen, ENGINE_SUBTITLE_FILE_BASE);
}

// Sound written by SDL's disk driver: signed 16-bit stereo at 44.1 kHz.
std::vector<int16_t> ReadRaw(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> s(bytes.size() / 2);
    memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

// Frequency of the left channel over samples [from, to) (frames), by its rising zero crossings.
double Frequency(const std::vector<int16_t>& s, size_t from, size_t to) {
    int crossings = 0;
    for (size_t i = from + 1; i < to && 2 * i + 1 < s.size(); ++i)
        if (s[2 * (i - 1)] < 0 && s[2 * i] >= 0)
            ++crossings;
    return crossings * 44100.0 / static_cast<double>(to - from);
}

TEST_F(Subtitles, AudioTrackSwitchKeepsThePositionAndThePause) {
    // SDL's disk driver writes the sound of each opening of the device from the start of its file:
    // a switch opens the device again for the new track's format.
    const std::string raw = fixtures::MediaDir() + "/subtitles_test_switch.raw";
    std::remove(raw.c_str());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    double before = -1, after = -1, paused_before = -1, paused_after = -1;
    double tone_before = 0, tone_after = 0;
    bool still_paused = false;
    // Frequency of the last 0.3 s written.
    auto tone_now = [&] {
        const std::vector<int16_t> s = ReadRaw(raw);
        const size_t frames = s.size() / 2;
        return frames > 13230 ? Frequency(s, frames - 13230, frames) : 0.0;
    };
    Play(fixtures::Path("tracks.mkv"), [&](Window) {
        ASSERT_TRUE(WaitFor([] { return engine_get_position() > 1.5; }, 10))
            << "timed out waiting for the position to pass 1.5 s";
        tone_before = tone_now();
        before = engine_get_position();
        EXPECT_EQ(engine_select_track(ENGINE_TRACK_AUDIO, 2), 1);
        ASSERT_TRUE(WaitFor([] { return Selected(ENGINE_TRACK_AUDIO) == 2; }, 5))
            << "timed out waiting for the second audio track to be chosen";
        ASSERT_TRUE(WaitFor([&] { return engine_get_position() > before + 0.6; }, 5))
            << "timed out waiting for the position to move on after the switch";
        after = engine_get_position();
        tone_after = tone_now();
        // While paused: the switch keeps the pause and the position.
        engine_toggle_pause();
        ASSERT_TRUE(WaitFor([] { return Paused(); }, 5)) << "timed out waiting for the engine to pause";
        SleepMs(200);
        paused_before = engine_get_position();
        engine_select_track(ENGINE_TRACK_AUDIO, 1);
        ASSERT_TRUE(WaitFor([] { return Selected(ENGINE_TRACK_AUDIO) == 1; }, 5))
            << "timed out waiting for the first audio track to be chosen again";
        // The picture at the position is shown by a frame step, after which it pauses again.
        SleepMs(300);
        still_paused = WaitFor([] { return Paused(); }, 5);
        SleepMs(300);
        still_paused = still_paused && Paused();
        paused_after = engine_get_position();
    });
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_NEAR(tone_before, 440, 30);
    EXPECT_NEAR(tone_after, 880, 40);
    // Goes on from where it was: no jump back to the start, none ahead by the buffered packets.
    EXPECT_GT(after, before + 0.5);
    EXPECT_LT(after, before + 1.5);
    EXPECT_TRUE(still_paused) << "the engine did not stay paused across the switch";
    // The paused seek shows the picture at the position by a frame step, in which the clock may
    // run for one sound block (8192 samples).
    EXPECT_NEAR(paused_after, paused_before, 0.25);
}

// ---- Files that ask for more than a screen can show -----------------------------------------

// Peak resident memory since the last ResetPeakMemory, in KiB (VmHWM).
long PeakMemoryKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Sets the peak back to the memory resident now; false where the kernel does not allow it.
bool ResetPeakMemory() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

struct EndedRun {
    EngineStats stats{};
    bool ended = false;
    long peak_growth_kib = -1; // -1: not measurable here
    long long text_drawn = 0;
    std::vector<std::string> notices;
};

// Plays `path` to its end (no command is given) in the test's window; takes the notices as the
// player does while it plays.
EndedRun PlayToTheEnd(const std::string& path) {
    EndedRun r;
    XWindow w;
    EXPECT_NE(w.dpy, nullptr);
    const bool peak = ResetPeakMemory();
    const long before = PeakMemoryKiB();
    const long long drawn = text_subtitles_drawn();
    std::atomic<bool> done{false};
    std::thread notices([&] {
        char buf[256];
        while (!done) {
            if (engine_take_notice(buf, sizeof buf))
                r.notices.push_back(buf);
            SleepMs(20);
        }
    });
    engine_play_file(path.c_str(), static_cast<uintptr_t>(w.win), 0.0, 100);
    done = true;
    notices.join();
    char buf[256];
    if (engine_take_notice(buf, sizeof buf))
        r.notices.push_back(buf);
    engine_get_stats(&r.stats);
    r.ended = engine_bridge_end_flag() == 1;
    if (peak && before > 0)
        r.peak_growth_kib = PeakMemoryKiB() - before;
    r.text_drawn = text_subtitles_drawn() - drawn;
    return r;
}

// Each file beside the 3 s clip: the clip plays to its end on its clock (media time), the
// subtitles that remain are drawn, and the run's peak memory is that of the clip without them
// and a little more.
TEST_F(Subtitles, FilesAskingForTooMuchBesideAClipPlayItToItsEnd) {
    const EndedRun plain = PlayToTheEnd(VideoWithFile("unrelated.txt", ""));
    ASSERT_TRUE(plain.ended);
    for (const auto& f : fixtures::HostileSubtitles()) {
        SCOPED_TRACE(f.first);
        const std::string ext = f.first.substr(f.first.rfind('.'));
        const EndedRun r = PlayToTheEnd(VideoWithFile("clip" + ext, f.second));
        EXPECT_TRUE(r.ended);
        EXPECT_GT(r.stats.played_s, 3.0 - 0.4);
        // The text of the nested one lies beyond the cap, inside its one tag block.
        EXPECT_EQ(r.text_drawn > 0, f.first != "nested-t.ass");
        const bool cut = f.second.size() > 100000;
        EXPECT_EQ(std::count(r.notices.begin(), r.notices.end(), "字幕文本过长，已截断"), cut ? 1 : 0);
        if (r.peak_growth_kib >= 0 && plain.peak_growth_kib >= 0) {
            EXPECT_LT(r.peak_growth_kib, plain.peak_growth_kib + 64 * 1024);
        }
    }
}

// A render over its budget is not shown; its events are drawn plainly, then left out, with one
// notice; the picture goes on to the end meanwhile. (The budget set to nothing makes every
// render too slow.)
TEST_F(Subtitles, RendersOverTheBudgetAreLeftOutWithOneNotice) {
    struct Budget {
        Budget() { text_render_budget_s = 0.0; }
        ~Budget() { text_render_budget_s = 0.25; }
    } budget;
    const EndedRun r =
        PlayToTheEnd(VideoWithFile("clip.srt", Srt(kHello) + Srt("second", "00:00:01,600", "00:00:02,500")));
    EXPECT_TRUE(r.ended);
    EXPECT_GT(r.stats.played_s, 3.0 - 0.4);
    EXPECT_EQ(r.text_drawn, 0);
    EXPECT_EQ(r.notices, std::vector<std::string>{"字幕过于复杂，已简化显示"});
}

} // namespace
