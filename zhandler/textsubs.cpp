// Text subtitles (the choice of tracks is in tracks.cpp).
//
// FFmpeg's subtitle decoders turn SubRip, ASS/SSA, mov_text and WebVTT into ASS events; they go
// to libass instead of the subtitle picture queue (which keeps the bitmap subtitles). One libass
// track holds the events of the open subtitle stream (emptied when a seek starts a new packet
// serial, since the decoder numbers its events from 0 again), one more each subtitle file, read
// whole when it is loaded. Every header and event is bounded first (subbounds.h): scripts are
// outside input, and libass draws whatever size it is asked for.
//
// Drawing never waits for libass. A render thread of the run draws the shown track at the times
// of the picture being shown and of the next ones in the picture queue, at the picture's size on
// the window, each composed into one ARGB box; the picture takes the box finished for its time
// (or, while that one is on its way, the one of the picture before, and is drawn again once it is
// there) and lays it over itself: as a texture on the OpenGL path, blended into the window image
// on the software path. A slow script so delays only its subtitles. One render that takes longer
// than text_render_budget_s of processor time is not shown: the events it drew are drawn plainly from
// then on (without tags and effects), and left out if even that is too slow, with one notice per
// track. libass's caches are capped, and the bounds keep one render's memory to a few screens.
// Fonts come from fontconfig, and those a Matroska file carries as attachments are added first.
//
// Threads: READ creates the tracks and starts the render thread, which sets up the renderer
// (fontconfig may take a moment) before its first render; SDEC adds events; PLAY asks for and
// takes the boxes. Tracks and renderer sit behind `ts.lock`, which the render thread holds while
// libass draws; PLAY takes only `out.lock`.
#include <ass/ass.h>
#include <time.h>

#include <condition_variable>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zhandler/internal.h"
#include "zhandler/subbounds.h"
#include "zhandler/subfile.h"

namespace zh {

namespace {

// libass's caches: glyph outlines, and megabytes of glyph and composed bitmaps.
constexpr int CACHE_GLYPHS = 500, CACHE_BITMAP_MB = 24;

const char NOTICE_CUT[] = "字幕文本过长，已截断";
const char NOTICE_SLOW[] = "字幕过于复杂，已简化显示";

struct FileTrack {
    ASS_Track* track = nullptr;
    std::string path, language, charset;
    ScriptBounds bounds;
    bool slow_noticed = false;
};

// One composed box (straight alpha ARGB), relative to the picture area.
struct Composed {
    std::vector<uint32_t> pixels;
    int bx = 0, by = 0, bw = 0, bh = 0;
};

// What a render is for: the picture's time and its size on the window and of its own.
struct Request {
    double pts = NAN;
    int w = 0, h = 0, pic_w = 0, pic_h = 0;
    bool same_size(const Request& o) const {
        return w == o.w && h == o.h && pic_w == o.pic_w && pic_h == o.pic_h;
    }
    bool operator==(const Request& o) const { return same_size(o) && pts == o.pts; }
};

struct Finished {
    Request key;
    uint64_t generation = 0;
    long long seq = -1;                    // order of finishing; -1 empty
    std::shared_ptr<const Composed> image; // null: nothing to draw
};

struct TextState {
    std::mutex lock;
    ASS_Library* lib = nullptr;
    ASS_Renderer* rend = nullptr;
    std::thread render_thread;     // READ starts it, run end joins it
    ASS_Track* embedded = nullptr; // events of the open text subtitle stream
    ScriptBounds embedded_bounds;
    int embedded_stream = -1;
    int embedded_serial = -1;
    bool embedded_cut_noticed = false, embedded_slow_noticed = false;
    OverlapLimit embedded_overlap;
    std::vector<FileTrack> files;
    std::vector<std::pair<SubFile, std::string>> handed_over; // from engine_add_subtitle_file
    int active = ENGINE_TRACK_OFF;                            // text track shown: a stream index or a file id
    int64_t file_offset_ms = 0; // the input's start time: subtitle files count from it
    bool running = false;
    // The render thread's last composition, kept while libass reports no change.
    std::shared_ptr<const Composed> last;
    Request last_key;
    int last_track = -3;
};

// Between PLAY and the render thread.
struct Output {
    std::mutex lock;
    std::condition_variable wake;
    std::vector<Request> wanted; // the shown picture first, then the next ones
    Finished done[6];
    long long seq = 0;
    Request shown;
    std::shared_ptr<const Composed> shown_image; // what the shown picture was drawn with
    bool stop = false;
};

TextState ts;
Output out;
// Bumped whenever what the shown track would draw changes: finished boxes of older generations
// are drawn only while the new ones are on their way.
std::atomic<uint64_t> generation{0};
std::atomic<bool> redraw_wanted{false};
std::mutex notice_lock;
std::string notice;         // behind notice_lock
bool no_sound_told = false; // behind notice_lock: this run's notice about the sound device went out

// PLAY only: the picture about to be drawn and the texture of the OpenGL path.
struct PlayState {
    Request picture;
    std::vector<double> upcoming;
    SDL_Texture* texture = nullptr;
    int tex_w = 0, tex_h = 0;
    const Composed* uploaded = nullptr;
    Rect last_box{0, 0, 0, 0};
    std::mutex box_lock; // last_box is read by tests
};
PlayState play;

std::atomic<long long> drawn_count{0};
std::atomic<int> text_enabled{1};

void set_notice(const std::string& n) {
    if (n.empty())
        return;
    std::lock_guard<std::mutex> g(notice_lock);
    notice = n;
}

void libass_log(int level, const char* fmt, va_list args, void*) {
    if (level > 1) // errors only
        return;
    av_vlog(nullptr, AV_LOG_WARNING, fmt, args);
    av_log(nullptr, AV_LOG_WARNING, "\n");
}

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// The renderer: fontconfig's set-up and the first look-up of the fallback fonts for Chinese text
// take a while, during which neither the demuxer nor the picture waits.
ASS_Renderer* setup_renderer(ASS_Library* lib) {
    ASS_Renderer* r = ass_renderer_init(lib);
    if (!r)
        return nullptr;
    ass_set_fonts(r, nullptr, "sans-serif", ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
    ass_set_cache_limits(r, CACHE_GLYPHS, CACHE_BITMAP_MB);
    // One render of Latin and Chinese text loads the fonts the first subtitle needs.
    if (ASS_Track* t = ass_new_track(lib)) {
        static const char header[] =
            "[Script Info]\nScriptType: v4.00+\nPlayResX: 384\nPlayResY: 288\n\n[V4+ Styles]\n"
            "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
            "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, "
            "Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
            "Style: Default,Arial,16,&Hffffff,&Hffffff,&H0,&H0,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,0\n";
        std::string h = header;
        ass_process_codec_private(t, &h[0], static_cast<int>(h.size()));
        std::string line = "0,0,Default,,0,0,0,,Velmo 你好，世界 字幕";
        ass_process_chunk(t, &line[0], static_cast<int>(line.size()), 0, 1000);
        ass_set_frame_size(r, 640, 360);
        ass_set_storage_size(r, 640, 360);
        ass_render_frame(r, t, 500, nullptr);
        ass_free_track(t);
    }
    return r;
}

// Caller holds ts.lock (taken before out.lock). Makes whatever is drawn from now on count as new,
// and wakes the render thread for the boxes of the pictures asked for.
void bump_generation_locked() {
    {
        std::lock_guard<std::mutex> g(out.lock);
        generation++;
    }
    out.wake.notify_one();
}

// Caller holds the lock.
void add_file_locked(const SubFile& f, const std::string& path, const std::string& language) {
    FileTrack ft;
    ft.track = ass_new_track(ts.lib);
    if (!ft.track)
        return;
    if (subbounds_fill_track(ft.track, f.header, f.events, &ft.bounds) & SUBBOUNDS_CUT)
        set_notice(NOTICE_CUT);
    size_t slash = path.find_last_of('/');
    ft.path = slash == std::string::npos ? path : path.substr(slash + 1);
    ft.language = language;
    ft.charset = f.charset;
    ts.files.push_back(std::move(ft));
    bump_generation_locked();
}

void set_active_locked(int track) {
    if (ts.active != track)
        bump_generation_locked();
    ts.active = track;
}

ASS_Track* shown_track_locked(bool* file) {
    *file = ts.active >= ENGINE_SUBTITLE_FILE_BASE;
    if (*file) {
        size_t n = static_cast<size_t>(ts.active - ENGINE_SUBTITLE_FILE_BASE);
        return n < ts.files.size() ? ts.files[n].track : nullptr;
    }
    return ts.active >= 0 && ts.active == ts.embedded_stream ? ts.embedded : nullptr;
}

// Composes libass's images for an area of w x h into one box; null when they cover nothing.
std::shared_ptr<const Composed> compose_images(const ASS_Image* img, int w, int h) {
    int x0 = w, y0 = h, x1 = 0, y1 = 0;
    for (const ASS_Image* i = img; i; i = i->next) {
        if (i->w <= 0 || i->h <= 0)
            continue;
        x0 = std::min(x0, std::max(0, i->dst_x));
        y0 = std::min(y0, std::max(0, i->dst_y));
        x1 = std::max(x1, std::min(w, i->dst_x + i->w));
        y1 = std::max(y1, std::min(h, i->dst_y + i->h));
    }
    if (x1 <= x0 || y1 <= y0)
        return nullptr;
    auto c = std::make_shared<Composed>();
    c->bx = x0;
    c->by = y0;
    c->bw = x1 - x0;
    c->bh = y1 - y0;
    c->pixels.assign(static_cast<size_t>(c->bw) * c->bh, 0);
    // Premultiplied "over", then back to straight alpha for SDL's blending.
    for (const ASS_Image* i = img; i; i = i->next) {
        const uint32_t col = i->color;
        const uint32_t r = col >> 24, gg = (col >> 16) & 0xff, b = (col >> 8) & 0xff,
                       opacity = 255 - (col & 0xff);
        for (int y = std::max(0, i->dst_y); y < std::min(h, i->dst_y + i->h); y++) {
            const uint8_t* src = i->bitmap + static_cast<ptrdiff_t>(y - i->dst_y) * i->stride;
            uint32_t* dst = &c->pixels[static_cast<size_t>(y - c->by) * c->bw];
            for (int x = std::max(0, i->dst_x); x < std::min(w, i->dst_x + i->w); x++) {
                const uint32_t k = src[x - i->dst_x];
                if (!k)
                    continue;
                const uint32_t a = k * opacity / 255, na = 255 - a;
                uint32_t& d = dst[x - c->bx];
                const uint32_t da = d >> 24, dr = (d >> 16) & 0xff, dg = (d >> 8) & 0xff, db = d & 0xff;
                d = ((a + da * na / 255) << 24) | ((r * a / 255 + dr * na / 255) << 16) |
                    ((gg * a / 255 + dg * na / 255) << 8) | (b * a / 255 + db * na / 255);
            }
        }
    }
    for (uint32_t& d : c->pixels) {
        const uint32_t a = d >> 24;
        if (a == 0 || a == 255)
            continue;
        const uint32_t r = std::min(255u, ((d >> 16) & 0xff) * 255 / a);
        const uint32_t gg = std::min(255u, ((d >> 8) & 0xff) * 255 / a);
        const uint32_t b = std::min(255u, (d & 0xff) * 255 / a);
        d = (a << 24) | (r << 16) | (gg << 8) | b;
    }
    return c;
}

// A render over its budget: the events it drew are drawn plainly from now on, or left out when
// they already were. Caller holds the lock.
void slow_render_locked(ASS_Track* t, long long ms) {
    const ScriptBounds* bounds = &ts.embedded_bounds;
    bool* noticed = &ts.embedded_slow_noticed;
    if (ts.active >= ENGINE_SUBTITLE_FILE_BASE) {
        FileTrack& f = ts.files[static_cast<size_t>(ts.active - ENGINE_SUBTITLE_FILE_BASE)];
        bounds = &f.bounds;
        noticed = &f.slow_noticed;
    }
    bool changed = false;
    for (int k = 0; k < t->n_events; k++) {
        ASS_Event& e = t->events[k];
        if (!e.Text || !e.Text[0] || ms < e.Start || ms >= e.Start + e.Duration)
            continue;
        const bool plain = strncmp(e.Text, SUBBOUNDS_PLAIN_MARK, strlen(SUBBOUNDS_PLAIN_MARK)) == 0;
        const std::string style =
            e.Style >= 0 && e.Style < t->n_styles && t->styles[e.Style].Name ? t->styles[e.Style].Name : "";
        const std::string text = plain ? "" : subbounds_plain(*bounds, style, e.Text);
        // libass owns the text and frees it with free().
        char* copy = strdup(text.c_str());
        if (!copy)
            continue;
        free(e.Text);
        e.Text = copy;
        changed = true;
    }
    if (!changed)
        return;
    if (!*noticed) {
        *noticed = true;
        set_notice(NOTICE_SLOW);
        av_log(nullptr, AV_LOG_WARNING, "Subtitles at %lld ms took too long to draw; drawn plainly\n", ms);
    }
    bump_generation_locked();
}

// Renders the shown track for `key`. Null when nothing is to be drawn.
std::shared_ptr<const Composed> render_locked(const Request& key) {
    bool file = false;
    ASS_Track* t = shown_track_locked(&file);
    if (!t || !ts.rend || std::isnan(key.pts) || key.w <= 0 || key.h <= 0)
        return nullptr;
    long long ms = std::llround(key.pts * 1000.0);
    if (file)
        ms -= ts.file_offset_ms;
    const double start = thread_cpu_seconds();
    ass_set_frame_size(ts.rend, key.w, key.h);
    ass_set_storage_size(ts.rend, key.pic_w > 0 ? key.pic_w : key.w, key.pic_h > 0 ? key.pic_h : key.h);
    int changed = 0;
    ASS_Image* img = ass_render_frame(ts.rend, t, ms, &changed);
    std::shared_ptr<const Composed> result;
    if (!changed && ts.last_key.same_size(key) && ts.last_track == ts.active)
        result = ts.last;
    else
        result = compose_images(img, key.w, key.h);
    const bool slow = thread_cpu_seconds() - start > text_render_budget_s;
    if (slow) {
        slow_render_locked(t, ms);
        result = nullptr;
    }
    ts.last = result;
    ts.last_key = key;
    ts.last_track = slow ? -3 : ts.active;
    return result;
}

// The next request without a box of the current generation, or false.
bool next_job_locked(Request* job) {
    const uint64_t gen = generation;
    for (const Request& r : out.wanted) {
        bool have = false;
        for (const Finished& f : out.done)
            if (f.seq >= 0 && f.generation == gen && f.key == r)
                have = true;
        if (!have) {
            *job = r;
            return true;
        }
    }
    return false;
}

void render_main(ASS_Library* lib) {
    ASS_Renderer* r = setup_renderer(lib);
    {
        std::lock_guard<std::mutex> g(ts.lock);
        ts.rend = r;
        bump_generation_locked();
    }
    if (!r)
        return;
    for (;;) {
        Request job;
        {
            std::unique_lock<std::mutex> g(out.lock);
            out.wake.wait(g, [&] { return out.stop || next_job_locked(&job); });
            if (out.stop)
                return;
        }
        std::shared_ptr<const Composed> image;
        uint64_t gen;
        {
            std::lock_guard<std::mutex> g(ts.lock);
            gen = generation;
            image = render_locked(job);
        }
        std::lock_guard<std::mutex> g(out.lock);
        Finished* slot = &out.done[0];
        for (Finished& f : out.done)
            if (f.seq < slot->seq)
                slot = &f;
        *slot = Finished{job, gen, out.seq++, image};
        // The shown picture was drawn with another box (the one before, or one of an older
        // generation): draw it again.
        if (job == out.shown && gen == generation && image != out.shown_image) {
            out.shown_image = image;
            redraw_wanted = true;
        }
    }
}

// READ: starts the render thread once per run.
void ensure_renderer() {
    std::lock_guard<std::mutex> g(ts.lock);
    if (ts.rend || !ts.lib || ts.render_thread.joinable())
        return;
    ts.render_thread = std::thread(render_main, ts.lib);
}

// PLAY: the box to draw over the picture set with textsubs_set_picture at an area of w x h, and
// asks for the boxes of the next pictures.
std::shared_ptr<const Composed> take_box(int w, int h) {
    Request key = play.picture;
    key.w = w;
    key.h = h;
    std::lock_guard<std::mutex> g(out.lock);
    out.wanted.assign(1, key);
    for (double pts : play.upcoming) {
        Request next = key;
        next.pts = pts;
        out.wanted.push_back(next);
    }
    const uint64_t gen = generation;
    const Finished* exact = nullptr;
    const Finished* before = nullptr;
    for (const Finished& f : out.done) {
        if (f.seq < 0 || !f.key.same_size(key))
            continue;
        if (f.key == key && f.generation == gen)
            exact = &f;
        // While the box of this picture is on its way: the latest of the pictures just before.
        if (f.key.pts <= key.pts && key.pts - f.key.pts < 0.5 && (!before || f.seq > before->seq))
            before = &f;
    }
    out.shown = key;
    out.shown_image = exact ? exact->image : before ? before->image : nullptr;
    out.wake.notify_one();
    return out.shown_image;
}

void note_drawn(const Rect& area, const Composed& c) {
    std::lock_guard<std::mutex> g(play.box_lock);
    play.last_box = Rect{area.x + c.bx, area.y + c.by, c.bw, c.bh};
    drawn_count++;
}

} // namespace

std::atomic<double> text_render_budget_s{0.25};

void textsubs_run_begin() {
    std::lock_guard<std::mutex> g(ts.lock);
    ts.lib = ass_library_init();
    if (ts.lib) {
        ass_set_message_cb(ts.lib, libass_log, nullptr);
        ass_set_extract_fonts(ts.lib, 0);
    }
    ts.active = ENGINE_TRACK_OFF;
    {
        std::lock_guard<std::mutex> gn(notice_lock);
        notice.clear(); // what the last run left untold belongs to its file
        no_sound_told = false;
    }
    ts.embedded_stream = ts.embedded_serial = -1;
    ts.file_offset_ms = 0;
    ts.last = nullptr;
    ts.last_track = -3;
    ts.running = true;
    {
        std::lock_guard<std::mutex> go(out.lock);
        out.wanted.clear();
        for (Finished& f : out.done)
            f = Finished{};
        out.shown = Request{};
        out.shown_image = nullptr;
        out.stop = false;
    }
    bump_generation_locked();
    redraw_wanted = false;
    {
        std::lock_guard<std::mutex> gb(play.box_lock);
        play.last_box = Rect{0, 0, 0, 0};
    }
    play.uploaded = nullptr;
}

void textsubs_run_end() {
    std::thread render;
    {
        std::lock_guard<std::mutex> g(ts.lock);
        ts.running = false;
        render.swap(ts.render_thread);
    }
    {
        std::lock_guard<std::mutex> g(out.lock);
        out.stop = true;
        out.wake.notify_all();
    }
    if (render.joinable())
        render.join();
    std::lock_guard<std::mutex> g(ts.lock);
    if (ts.embedded)
        ass_free_track(ts.embedded);
    ts.embedded = nullptr;
    for (auto& f : ts.files)
        ass_free_track(f.track);
    ts.files.clear();
    ts.handed_over.clear();
    if (play.texture)
        SDL_DestroyTexture(play.texture);
    play.texture = nullptr;
    play.uploaded = nullptr;
    {
        std::lock_guard<std::mutex> go(out.lock);
        out.wanted.clear();
        for (Finished& f : out.done)
            f = Finished{};
        out.shown_image = nullptr;
    }
    ts.last = nullptr;
    if (ts.rend)
        ass_renderer_done(ts.rend);
    ts.rend = nullptr;
    if (ts.lib)
        ass_library_done(ts.lib);
    ts.lib = nullptr;
}

void textsubs_input_opened(VideoState* is, AVFormatContext* ic) {
    bool has_text = false;
    {
        std::lock_guard<std::mutex> g(ts.lock);
        if (!ts.lib)
            return;
        ts.file_offset_ms = ic->start_time != AV_NOPTS_VALUE ? ic->start_time / 1000 : 0;
        for (unsigned i = 0; i < ic->nb_streams; i++) {
            AVStream* st = ic->streams[i];
            if (st->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE && is_text_codec(st->codecpar->codec_id))
                has_text = true;
            if (st->codecpar->codec_type != AVMEDIA_TYPE_ATTACHMENT || !st->codecpar->extradata_size)
                continue;
            const AVDictionaryEntry* name = av_dict_get(st->metadata, "filename", nullptr, 0);
            const AVDictionaryEntry* mime = av_dict_get(st->metadata, "mimetype", nullptr, 0);
            const bool font = st->codecpar->codec_id == AV_CODEC_ID_TTF ||
                              st->codecpar->codec_id == AV_CODEC_ID_OTF ||
                              (mime && (strstr(mime->value, "font") || strstr(mime->value, "truetype")));
            if (font)
                ass_add_font(ts.lib, name ? name->value : "attachment",
                             reinterpret_cast<const char*>(st->codecpar->extradata),
                             st->codecpar->extradata_size);
        }
    }
    bool files = false;
    if (text_enabled && is->filename && strstr(is->filename, "://") == nullptr) {
        for (const auto& path : subfile_find_beside(is->filename)) {
            SubFile f;
            const bool ok = subfile_load(path, &f);
            set_notice(f.notice);
            std::lock_guard<std::mutex> g(ts.lock);
            if (ok) {
                add_file_locked(f, path, subfile_language_part(is->filename, path));
                files = true;
            }
        }
    }
    if (has_text || files)
        ensure_renderer();
}

void textsubs_stream_opened(AVCodecContext* avctx, int stream_index) {
    if (!is_text_codec(avctx->codec_id))
        return;
    ensure_renderer();
    std::lock_guard<std::mutex> g(ts.lock);
    if (!ts.lib)
        return;
    if (ts.embedded)
        ass_free_track(ts.embedded);
    ts.embedded = ass_new_track(ts.lib);
    if (!ts.embedded)
        return;
    std::string h;
    if (avctx->subtitle_header && avctx->subtitle_header_size > 0)
        h.assign(reinterpret_cast<const char*>(avctx->subtitle_header), avctx->subtitle_header_size);
    subbounds_fill_track(ts.embedded, h, {}, &ts.embedded_bounds);
    ts.embedded_stream = stream_index;
    ts.embedded_serial = -1;
    ts.embedded_cut_noticed = ts.embedded_slow_noticed = false;
    ts.embedded_overlap.Reset();
    ts.active = stream_index;
    bump_generation_locked();
}

void textsubs_stream_closed(int stream_index) {
    std::lock_guard<std::mutex> g(ts.lock);
    if (ts.embedded_stream != stream_index)
        return;
    if (ts.embedded)
        ass_free_track(ts.embedded);
    ts.embedded = nullptr;
    ts.embedded_stream = -1;
    if (ts.active == stream_index)
        ts.active = ENGINE_TRACK_OFF;
    bump_generation_locked();
}

bool textsubs_take(const AVSubtitle* sub, int serial) {
    if (sub->format == 0)
        return false;
    std::lock_guard<std::mutex> g(ts.lock);
    if (!ts.embedded)
        return true;
    if (serial != ts.embedded_serial) {
        ass_flush_events(ts.embedded);
        ts.embedded_overlap.Reset();
        ts.embedded_serial = serial;
        bump_generation_locked();
    }
    int64_t start = (sub->pts != AV_NOPTS_VALUE ? sub->pts / 1000 : 0) + sub->start_display_time;
    int64_t dur = static_cast<int64_t>(sub->end_display_time) - sub->start_display_time;
    if (sub->end_display_time == UINT32_MAX || dur <= 0)
        dur = 5000;
    for (unsigned i = 0; i < sub->num_rects; i++) {
        const AVSubtitleRect* r = sub->rects[i];
        if (r->type != SUBTITLE_ASS || !r->ass || !ts.embedded_overlap.Take(start, dur))
            continue;
        std::string c = r->ass;
        if ((subbounds_event(ts.embedded_bounds, &c) & SUBBOUNDS_CUT) && !ts.embedded_cut_noticed) {
            ts.embedded_cut_noticed = true;
            set_notice(NOTICE_CUT);
        }
        ass_process_chunk(ts.embedded, &c[0], static_cast<int>(c.size()), start, dur);
        bump_generation_locked();
    }
    return true;
}

// ---- for the track choice (tracks.cpp) ----

std::vector<TextSubtitleFile> textsubs_files(int* shown) {
    std::lock_guard<std::mutex> g(ts.lock);
    if (shown)
        *shown = ts.active;
    std::vector<TextSubtitleFile> files;
    for (const auto& f : ts.files)
        files.push_back(TextSubtitleFile{f.path, f.language, f.charset});
    return files;
}

void textsubs_show(int track) {
    std::lock_guard<std::mutex> g(ts.lock);
    set_active_locked(track);
}

int textsubs_hand_over(SubFile&& f, const char* path, bool accept) {
    set_notice(f.notice);
    std::lock_guard<std::mutex> g(ts.lock);
    if (!accept || !ts.running)
        return -1;
    const int id = ENGINE_SUBTITLE_FILE_BASE + static_cast<int>(ts.files.size() + ts.handed_over.size());
    ts.handed_over.emplace_back(std::move(f), path);
    return id;
}

int textsubs_take_handed_over() {
    std::vector<std::pair<SubFile, std::string>> handed;
    {
        std::lock_guard<std::mutex> g(ts.lock);
        handed.swap(ts.handed_over);
    }
    if (handed.empty())
        return -1;
    ensure_renderer();
    std::lock_guard<std::mutex> g(ts.lock);
    for (auto& h : handed)
        add_file_locked(h.first, h.second, "");
    return ENGINE_SUBTITLE_FILE_BASE + static_cast<int>(ts.files.size()) - 1;
}

void textsubs_set_picture(VideoState* is, const Frame* vp) {
    play.picture = Request{};
    play.upcoming.clear();
    if (!vp)
        return;
    play.picture.pts = vp->pts;
    play.picture.pic_w = vp->width;
    play.picture.pic_h = vp->height;
    // The next pictures of the queue, for their boxes to be ready when they are due.
    const int n = frame_queue_nb_remaining(&is->pictq);
    if (n >= 1) {
        const Frame* f = frame_queue_peek(&is->pictq);
        if (f != vp && !std::isnan(f->pts))
            play.upcoming.push_back(f->pts);
        if (n >= 2) {
            const Frame* g = frame_queue_peek_next(&is->pictq);
            if (g != vp && !std::isnan(g->pts))
                play.upcoming.push_back(g->pts);
        }
    }
}

void textsubs_draw_gl(const Rect& area) {
    std::shared_ptr<const Composed> c = take_box(area.w, area.h);
    if (!c)
        return;
    if (!play.texture || play.tex_w != c->bw || play.tex_h != c->bh) {
        if (play.texture)
            SDL_DestroyTexture(play.texture);
        play.texture =
            SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, c->bw, c->bh);
        play.uploaded = nullptr;
        if (!play.texture)
            return;
        SDL_SetTextureBlendMode(play.texture, SDL_BLENDMODE_BLEND);
        play.tex_w = c->bw;
        play.tex_h = c->bh;
    }
    if (play.uploaded != c.get()) {
        SDL_UpdateTexture(play.texture, nullptr, c->pixels.data(), c->bw * 4);
        play.uploaded = c.get();
    }
    SDL_Rect dst{area.x + c->bx, area.y + c->by, c->bw, c->bh};
    SDL_RenderCopy(renderer, play.texture, nullptr, &dst);
    note_drawn(area, *c);
}

void textsubs_draw_software(SDL_Surface* s, const Rect& area) {
    std::shared_ptr<const Composed> c = take_box(area.w, area.h);
    if (!c)
        return;
    SDL_Surface* box = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(c->pixels.data()), c->bw,
                                                          c->bh, 32, c->bw * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!box)
        return;
    SDL_SetSurfaceBlendMode(box, SDL_BLENDMODE_BLEND);
    SDL_Rect dst{area.x + c->bx, area.y + c->by, c->bw, c->bh};
    SDL_BlitSurface(box, nullptr, s, &dst);
    SDL_FreeSurface(box);
    note_drawn(area, *c);
}

bool textsubs_take_redraw() {
    return redraw_wanted.exchange(false);
}

long long text_subtitles_drawn() {
    return drawn_count;
}

Rect last_text_subtitle_box() {
    std::lock_guard<std::mutex> g(play.box_lock);
    return play.last_box;
}

void notice_no_sound() {
    std::lock_guard<std::mutex> g(notice_lock);
    if (no_sound_told)
        return;
    no_sound_told = true;
    notice = "没有可用的声音设备，无声播放";
}

} // namespace zh

using namespace zh;

void engine_set_text_subtitles(int on) {
    text_enabled = on ? 1 : 0;
}

int engine_text_subtitles(void) {
    return text_enabled;
}

size_t engine_take_notice(char* buf, size_t size) {
    std::lock_guard<std::mutex> g(notice_lock);
    if (notice.empty() || !buf || !size)
        return 0;
    av_strlcpy(buf, notice.c_str(), size);
    size_t n = strlen(buf);
    notice.clear();
    return n;
}
