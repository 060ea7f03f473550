// Bounds on subtitle scripts: ordinary scripts reach libass unchanged and are drawn exactly as
// without the bounds; scripts that ask for more than a screen can show are cut down to it.
#include <ass/ass.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/fixtures/fixtures.h"
#include "zhandler/subbounds.h"
#include "zhandler/subfile.h"

using namespace zh;

namespace {

const char kStyles[] =
    "\n[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, "
    "Italic, "
    "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
    "MarginR, MarginV, Encoding\n"
    "Style: Default,Noto Sans CJK "
    "SC,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,0,2,"
    "10,10,10,1\n"
    "Style: Sign,DejaVu Serif,64,&H0000FFFF,&H000000FF,&H00202020,&H80000000,-1,0,0,0,110,95,2,0,1,3.5,1.5,8,"
    "40,40,30,1\n";

std::string Header(int w, int h) {
    std::string info = "[Script Info]\nScriptType: v4.00+\nWrapStyle: 0\nScaledBorderAndShadow: yes\n";
    if (w)
        info += "PlayResX: " + std::to_string(w) + "\n";
    if (h)
        info += "PlayResY: " + std::to_string(h) + "\n";
    return info + kStyles;
}

std::string Chunk(const std::string& text, const char* style = "Default", const char* margins = "0,0,0") {
    return std::string("0,0,") + style + ",," + margins + ",," + text;
}

struct Ass {
    ASS_Library* lib = ass_library_init();
    ASS_Renderer* rend = nullptr;
    Ass() {
        rend = ass_renderer_init(lib);
        ass_set_fonts(rend, nullptr, "sans-serif", ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
    }
    ~Ass() {
        ass_renderer_done(rend);
        ass_library_done(lib);
    }
};

Ass& Libass() {
    static Ass a;
    return a;
}

// What libass draws: every image's place, colour and coverage, as one string.
std::string Drawn(ASS_Track* t, long long ms, int w, int h, int storage_w, int storage_h,
                  long long* area = nullptr) {
    ASS_Renderer* r = Libass().rend;
    ass_set_frame_size(r, w, h);
    ass_set_storage_size(r, storage_w, storage_h);
    std::string out;
    if (area)
        *area = 0;
    for (ASS_Image* i = ass_render_frame(r, t, ms, nullptr); i; i = i->next) {
        out += std::to_string(i->dst_x) + "," + std::to_string(i->dst_y) + " " + std::to_string(i->w) + "x" +
               std::to_string(i->h) + " " + std::to_string(i->color) + ":";
        for (int y = 0; y < i->h; y++)
            out.append(reinterpret_cast<const char*>(i->bitmap) + static_cast<ptrdiff_t>(y) * i->stride,
                       i->w);
        if (area)
            *area += static_cast<long long>(i->w) * i->h;
    }
    return out;
}

ASS_Track* RawTrack(const std::string& header, const std::vector<SubEvent>& events) {
    ASS_Track* t = ass_new_track(Libass().lib);
    std::string h = header;
    ass_process_codec_private(t, &h[0], static_cast<int>(h.size()));
    ass_set_check_readorder(t, 0);
    for (const auto& e : events) {
        std::string c = e.chunk;
        ass_process_chunk(t, &c[0], static_cast<int>(c.size()), e.start_ms, e.duration_ms);
    }
    return t;
}

std::string Bounded(const std::string& header, const std::string& chunk) {
    ScriptBounds b;
    subbounds_header(header, &b);
    std::string c = chunk;
    subbounds_event(b, &c);
    return c;
}

} // namespace

// Scripts as film and anime releases write them: karaoke, positioning and movement, rotation,
// vector drawings and clips, the fonts, borders, shadows and blurs of their styles. Nothing is
// changed, and libass draws the same pixels with and without the bounds, at several times and at
// the window's size as well as full screen.
TEST(SubtitleBounds, OrdinaryScriptsAreDrawnExactlyAsBefore) {
    struct Script {
        const char* name;
        int w, h;
        std::vector<std::string> texts;
    } scripts[] = {
        {"karaoke",
         1920,
         1080,
         {"{\\k20}你{\\k30}好{\\kf50}世{\\ko40}界 {\\t(0,500,\\fscx120\\fscy120\\blur3)}Velmo",
          "{\\an8\\fad(150,150)\\t(0,300,1.5,\\frz10\\1c&H00FF00&)\\k50}歌词{\\K60}卡拉OK"}},
        {"positioning",
         1920,
         1080,
         {"{\\an7\\pos(100,200)\\frz15}左上角", "{\\move(100,100,1500,900,0,2000)\\fad(200,200)}移动 moving",
          "{\\org(960,540)\\frx20\\fry10\\fs90}旋转",
          "{\\an5\\pos(960,540)\\fax0.3\\fscx150\\fscy80\\fsp6}Sheared"}},
        {"drawings and clips",
         1920,
         1080,
         {"{\\p1\\pos(960,540)\\bord2\\shad1\\1c&H3050A0&}m 0 0 l 400 0 400 200 0 200{\\p0}",
          "{\\clip(m 0 0 l 1920 0 1920 540 0 540)\\blur3\\fs120}剪切 clipped",
          "{\\clip(100,100,1800,900)\\pos(960,800)}矩形剪切",
          "{\\iclip(2,m 0 0 l 1600 0 1600 800 0 800)}inverse",
          "{\\an7\\pos(200,200)\\p2\\blur1}m 0 0 b 200 0 400 200 400 400 l 0 400{\\p0}",
          "{\\pos(300,900)\\p1\\fscx200\\fscy200}m 0 0 l 50 0 50 50 0 50"}},
        {"release styles",
         1280,
         720,
         {"{\\fnDejaVu Sans\\b1\\fs48\\bord4\\be1\\blur2\\c&H00FFFF&\\3c&H000000&}中文字幕 English",
          "{\\fs+5}相对大小{\\fs-3}smaller{\\r}reset", "{\\xbord3\\ybord1\\xshad2\\yshad-2\\rSign}招牌 sign",
          "{\\pbo10\\fsp-1\\shad3}底线 baseline\\N第二行 second line"}},
        {"SubRip default", 384, 288, {"你好，世界\\NVelmo {\\i1}斜体{\\i0}", "<font>plain</font> 1 < 2 > 0"}},
        {"resolution from one side", 1280, 0, {"{\\pos(640,500)\\bord2}一边 one side"}},
    };
    const long long times[] = {100, 450, 900, 1900};
    for (const auto& s : scripts) {
        SCOPED_TRACE(s.name);
        const std::string header = Header(s.w, s.h);
        ScriptBounds b;
        EXPECT_EQ(subbounds_header(header, &b), header);
        std::vector<SubEvent> events;
        for (size_t k = 0; k < s.texts.size(); k++) {
            const std::string chunk = Chunk(s.texts[k], k % 2 ? "Sign" : "Default", "10,20,30");
            std::string c = chunk;
            EXPECT_EQ(subbounds_event(b, &c), 0) << s.texts[k];
            EXPECT_EQ(c, chunk);
            events.push_back(SubEvent{static_cast<int64_t>(k) * 50, 2000, chunk});
        }
        ASS_Track* raw = RawTrack(header, events);
        ASS_Track* bounded = ass_new_track(Libass().lib);
        ScriptBounds fb;
        EXPECT_EQ(subbounds_fill_track(bounded, header, events, &fb), 0);
        const int sizes[][4] = {{1100, 700, 1920, 1080}, {1920, 1080, 1280, 720}};
        for (const auto& size : sizes)
            for (long long ms : times) {
                const std::string before = Drawn(raw, ms, size[0], size[1], size[2], size[3]);
                const std::string after = Drawn(bounded, ms, size[0], size[1], size[2], size[3]);
                EXPECT_FALSE(before.empty()) << ms;
                EXPECT_TRUE(before == after) << "at " << ms << " ms, " << size[0] << "x" << size[1];
            }
        ass_free_track(raw);
        ass_free_track(bounded);
    }
}

// Values a screen of the script's resolution cannot show are brought within it; the rest of the
// text stays as written.
TEST(SubtitleBounds, ValuesBeyondTheScreenAreBroughtWithinIt) {
    const std::string header = Header(384, 288); // border and blur up to 36, positions up to 3072
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"{\\fs40400}大", "{\\fs288}大"},
        {"{\\fs1e9\\fscx150.5}大", "{\\fs288\\fscx150.5}大"},
        {"{\\fs+10\\fs+10\\fs+10\\fs+10\\fs+10}x", "{\\fs+10\\fs+10\\fs+10\\fs288\\fs288}x"},
        {"{\\bord1e9\\blur-5\\be500\\xshad-900}x", "{\\bord36\\blur0\\be20\\xshad-72}x"},
        {"{\\t(\\t(\\t(\\fs30)))\\fs20}x", "{\\t()\\fs20}x"},
        {"{\\t(0,100,\\fscx120\\t(\\bord3))}x", "{\\t(0,100,\\fscx120)}x"},
        {"{\\pos(1e7,-5)\\move(0,0,-99999,5,0,100000)}x", "{\\pos(3072,-5)\\move(0,0,-3072,5,0,100000)}x"},
        {"{\\clip(-99999,0,99999,288)}x", "{\\clip(-384,0,768,288)}x"},
        {"{\\clip(m 0 0 l 99999 0 99999 99999)}x", "{\\clip(m 0 0 l 768 0 768 768)}x"},
        {"{\\p1}m 0 0 l 100000 0 100000 10{\\p0}", "{\\p1}m 0 0 l 768 0 768 10{\\p0}"},
        {"{\\p99}m 0 0 l 1 1", "{\\p16}m 0 0 l 1 1"},
        {"{\\fax30\\fsp99999}x", "{\\fax2\\fsp384}x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Bounded(header, Chunk(c.in)), Chunk(c.out)) << c.in;
    // Spacing within the bound that spreads a long line over many screens: drawn plainly.
    {
        ScriptBounds sb;
        subbounds_header(header, &sb);
        std::string wide = Chunk("{\\fsp300}" + std::string(100, 'x')),
                    narrow = Chunk("{\\fsp3}" + std::string(100, 'x'));
        EXPECT_EQ(subbounds_event(sb, &wide), SUBBOUNDS_PLAIN);
        EXPECT_EQ(subbounds_event(sb, &narrow), 0);
    }
    // Font names: libass looks up and keeps open every one; a script names a few.
    {
        ScriptBounds fb;
        subbounds_header(header, &fb);
        std::string names, kept;
        for (size_t k = 0; k < SUBTITLE_MAX_FONT_NAMES + 6; k++) {
            const std::string tag = "\\fnFont " + std::to_string(k % (SUBTITLE_MAX_FONT_NAMES + 3));
            names += tag;
            if (k % (SUBTITLE_MAX_FONT_NAMES + 3) < SUBTITLE_MAX_FONT_NAMES)
                kept += tag;
        }
        std::string chunk = Chunk("{" + names + "}x");
        EXPECT_EQ(subbounds_event(fb, &chunk), SUBBOUNDS_VALUES);
        EXPECT_EQ(chunk, Chunk("{" + kept + "}x"));
    }
    // Margins, on the event and in the styles; the resolution and its one-sided forms.
    EXPECT_EQ(Bounded(header, Chunk("x", "Default", "99999,-5,400")), Chunk("x", "Default", "384,0,288"));
    ScriptBounds b;
    std::string big = Header(384, 288);
    big.replace(big.find(",20,&H00FFFFFF"), 14, ",4000,&H00FFFFFF");
    EXPECT_NE(subbounds_header(big, &b).find("Style: Default,Noto Sans CJK SC,288,&H00FFFFFF"),
              std::string::npos);
    struct Res {
        int w, h;
        double bw, bh;
        const char* more; // a second info section after the styles (libass takes its values)
    } res[] = {{3, 0, 16, 16, ""},
               {0, 100000, 16384, 16384, ""},
               {0, 0, 384, 288, ""},
               {0, 720, 960, 720, ""},
               {20000, 9, 16384, 16, ""},
               {384, 288, 16, 288, "PlayResX: 3\n"},
               {3, 0, 1280, 1024, "PlayResX: 1280\n"}};
    for (const auto& r : res) {
        const std::string h = subbounds_header(Header(r.w, r.h) + "[Script Info]\n" + r.more, &b);
        EXPECT_EQ(b.play_w, r.bw) << r.w << "x" << r.h;
        EXPECT_EQ(b.play_h, r.bh) << r.w << "x" << r.h;
        // What libass reads is what the events were bounded against.
        ASS_Track* t = RawTrack(h, {SubEvent{0, 1000, Chunk("x")}});
        Drawn(t, 500, 640, 360, 640, 360); // libass settles the resolution at the first render
        EXPECT_EQ(t->PlayResX, static_cast<int>(r.bw));
        EXPECT_EQ(t->PlayResY, static_cast<int>(r.bh));
        ass_free_track(t);
    }
}

// What libass reads from a damaged header is bounded as well: fields named in another order, a
// Dialogue line left in the header by the demuxer (its time unreadable), sections repeated.
TEST(SubtitleBounds, DamagedHeadersAreBoundedAsLibassReadsThem) {
    std::string header = Header(3, 0) + "[Script Info]\nPlayResX: 3\n";
    header.replace(header.find("Format: Name, Fontname, Fontsize"), 32, "Format: Name, Fontname, Outline");
    header += "\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginV, Effect, Text\n"
              "Dialogue: 0,F:00:00.00,0:00:30.00,Default,,0,0,,{\\fs400\\bord50}header\n";
    ScriptBounds b;
    ASS_Track* t = ass_new_track(Libass().lib);
    subbounds_fill_track(t, header, {SubEvent{0, 30000, "0,0,Default,,0,0,,{\\fs400\\bord50}event"}}, &b);
    ASSERT_EQ(t->n_events, 1);
    // One margin field fewer: the text is the eighth field of the event, as libass reads it, and
    // five characters of a screen's height on a screen 16 wide are drawn plainly.
    EXPECT_EQ(std::string(t->events[0].Text), std::string(SUBBOUNDS_PLAIN_MARK) + "\\fs1.6}event");
    EXPECT_EQ(t->PlayResX, 16);
    EXPECT_EQ(t->PlayResY, 16);
    for (int k = 0; k < t->n_styles; k++) {
        EXPECT_LE(t->styles[k].FontSize, 16);
        EXPECT_LE(t->styles[k].Outline, 2);
    }
    long long area = 0;
    Drawn(t, 1000, 1100, 700, 640, 360, &area);
    EXPECT_LE(area, 16LL * 1100 * 700);
    ass_free_track(t);
}

// Text beyond the cap is cut on a character boundary and before a tag block it would split.
TEST(SubtitleBounds, LongTextIsCutWhereItStaysWhole) {
    const std::string header = Header(1920, 1080);
    ScriptBounds b;
    subbounds_header(header, &b);
    struct Case {
        std::string text;
        size_t kept;
    } cases[] = {
        {std::string(5000, 'a'), SUBTITLE_MAX_TEXT_BYTES},
        {[] {
             std::string s;
             for (int i = 0; i < 2000; i++)
                 s += "字";
             return s;
         }(),
         SUBTITLE_MAX_TEXT_BYTES / 3 * 3},
        {std::string(4090, 'a') + "{\\fs10\\bord2}b", 4090},
    };
    for (const auto& c : cases) {
        std::string chunk = Chunk(c.text);
        EXPECT_TRUE(subbounds_event(b, &chunk) & SUBBOUNDS_CUT);
        EXPECT_EQ(chunk, Chunk(c.text.substr(0, c.kept)));
    }
}

// The files that made libass take gigabytes and seconds per picture: read as the engine reads
// them, bounded, and drawn at the window's size, each covers a few screens at most.
TEST(SubtitleBounds, HostileFilesDrawAtMostAFewScreens) {
    const int w = 1100, h = 700;
    for (const auto& f : fixtures::HostileSubtitles()) {
        SCOPED_TRACE(f.first);
        SubFile sub;
        std::string charset;
        ASSERT_TRUE(subfile_parse(subfile_to_utf8(f.second.data(), f.second.size(), &charset),
                                  subfile_format_for(f.first), &sub));
        ASS_Track* t = ass_new_track(Libass().lib);
        ScriptBounds b;
        const int change = subbounds_fill_track(t, sub.header, sub.events, &b);
        EXPECT_NE(change, 0);
        EXPECT_EQ((change & SUBBOUNDS_CUT) != 0, f.second.size() > 100000);
        for (int k = 0; k < t->n_events; k++)
            EXPECT_LE(strlen(t->events[k].Text), SUBTITLE_MAX_TEXT_BYTES + 64);
        for (long long ms : {1000LL, 5000LL}) {
            long long area = 0;
            Drawn(t, ms, w, h, 640, 360, &area);
            // The text of the nested one lies beyond the cap, inside its one tag block.
            EXPECT_EQ(area > 0, f.first != "nested-t.ass");
            EXPECT_LE(area, 16LL * w * h);
        }
        ass_free_track(t);
    }
}
