// Text subtitles (the choice of tracks is in tracks.cpp).
//
// FFmpeg's subtitle decoders turn SubRip, ASS/SSA, mov_text and WebVTT into ASS events; they go
// to libass instead of the subtitle picture queue (which keeps the bitmap subtitles). One libass
// track holds the events of the open subtitle stream (emptied when a seek starts a new packet
// serial, since the decoder numbers its events from 0 again), one more each subtitle file, read
// whole when it is loaded. At every draw the track that is shown is rendered by libass at the
// time of the picture being drawn, at the picture's size on the window, composed into one ARGB
// box and laid over the picture: as a texture on the OpenGL path, blended into the window image
// on the software path. Fonts come from fontconfig, and those a Matroska file carries as
// attachments are added first.
//
// Threads: READ opens the renderer (fontconfig may take a moment) and creates the tracks, SDEC
// adds events, PLAY renders; everything below sits behind `lock`, except the renderer's creation,
// which READ does alone before it publishes it.
#include <ass/ass.h>

#include <string>
#include <thread>
#include <vector>

#include "zhandler/internal.h"
#include "zhandler/subfile.h"

namespace zh {

namespace {

struct FileTrack {
    ASS_Track* track = nullptr;
    std::string path, language, charset;
};

struct TextState {
    std::mutex lock;
    ASS_Library* lib = nullptr;
    ASS_Renderer* rend = nullptr;
    std::thread fonts_thread;      // sets up the renderer (READ starts it, run end joins it)
    ASS_Track* embedded = nullptr; // events of the open text subtitle stream
    int embedded_stream = -1;
    int embedded_serial = -1;
    OverlapLimit embedded_overlap;
    std::vector<FileTrack> files;
    std::vector<std::pair<SubFile, std::string>> handed_over; // from engine_add_subtitle_file
    int active = ENGINE_TRACK_OFF;                            // text track shown: a stream index or a file id
    int64_t file_offset_ms = 0; // the input's start time: subtitle files count from it
    bool running = false;
    // The composed box of the last render (straight alpha ARGB), relative to the picture area.
    std::vector<uint32_t> pixels;
    int bx = 0, by = 0, bw = 0, bh = 0;
    int frame_w = 0, frame_h = 0;
    int rendered_track = -3;
    SDL_Texture* texture = nullptr; // PLAY
    int tex_w = 0, tex_h = 0;
    bool texture_stale = true;
    // Software path: the picture about to be drawn.
    double pic_pts = NAN;
    int pic_w = 0, pic_h = 0;
    std::string notice;
    bool no_sound_told = false; // this run's notice about the missing sound device went out
    Rect last_box{0, 0, 0, 0};
};

TextState ts;
std::atomic<long long> drawn_count{0};
std::atomic<int> text_enabled{1};
void set_notice_locked(const std::string& n) {
    if (!n.empty())
        ts.notice = n;
}

void libass_log(int level, const char* fmt, va_list args, void*) {
    if (level > 1) // errors only
        return;
    av_vlog(nullptr, AV_LOG_WARNING, fmt, args);
    av_log(nullptr, AV_LOG_WARNING, "\n");
}

// The renderer, set up on a thread of its own: fontconfig's set-up and the first look-up of the
// fallback fonts for Chinese text take a while, during which neither the demuxer nor the picture
// waits. Subtitles are drawn from when it is published on.
void setup_renderer(ASS_Library* lib) {
    ASS_Renderer* r = ass_renderer_init(lib);
    if (!r)
        return;
    ass_set_fonts(r, nullptr, "sans-serif", ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
    // Bounded caches: an absurd script costs time, never unbounded memory.
    ass_set_cache_limits(r, 500, 64);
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
    std::lock_guard<std::mutex> g(ts.lock);
    if (ts.running)
        ts.rend = r;
    else
        ass_renderer_done(r);
}

// READ: starts the renderer's set-up once per run.
void ensure_renderer() {
    std::lock_guard<std::mutex> g(ts.lock);
    if (ts.rend || !ts.lib || ts.fonts_thread.joinable())
        return;
    ts.fonts_thread = std::thread(setup_renderer, ts.lib);
}

ASS_Track* track_for(const SubFile& f) {
    ASS_Track* t = ass_new_track(ts.lib);
    if (!t)
        return nullptr;
    if (!f.header.empty()) {
        std::string h = f.header;
        ass_process_codec_private(t, &h[0], static_cast<int>(h.size()));
    }
    ass_set_check_readorder(t, 0);
    for (const auto& e : f.events) {
        std::string c = e.chunk;
        ass_process_chunk(t, &c[0], static_cast<int>(c.size()), e.start_ms, e.duration_ms);
    }
    return t;
}

// Caller holds the lock.
void add_file_locked(const SubFile& f, const std::string& path, const std::string& language) {
    ASS_Track* t = track_for(f);
    if (!t)
        return;
    size_t slash = path.find_last_of('/');
    FileTrack ft;
    ft.track = t;
    ft.path = slash == std::string::npos ? path : path.substr(slash + 1);
    ft.language = language;
    ft.charset = f.charset;
    ts.files.push_back(ft);
}

ASS_Track* shown_track_locked(bool* file) {
    *file = ts.active >= ENGINE_SUBTITLE_FILE_BASE;
    if (*file) {
        size_t n = static_cast<size_t>(ts.active - ENGINE_SUBTITLE_FILE_BASE);
        return n < ts.files.size() ? ts.files[n].track : nullptr;
    }
    return ts.active >= 0 && ts.active == ts.embedded_stream ? ts.embedded : nullptr;
}

// Renders the shown track at `pts` (seconds, picture time) for an area of w x h showing a picture
// of pic_w x pic_h; fills ts.pixels / box. False when nothing is to be drawn. Caller holds the lock.
bool compose_locked(double pts, int w, int h, int pic_w, int pic_h) {
    bool file = false;
    ASS_Track* t = shown_track_locked(&file);
    if (!t || !ts.rend || std::isnan(pts) || w <= 0 || h <= 0)
        return false;
    long long ms = std::llround(pts * 1000.0);
    if (file)
        ms -= ts.file_offset_ms;
    ass_set_frame_size(ts.rend, w, h);
    ass_set_storage_size(ts.rend, pic_w > 0 ? pic_w : w, pic_h > 0 ? pic_h : h);
    int changed = 0;
    ASS_Image* img = ass_render_frame(ts.rend, t, ms, &changed);
    if (!changed && ts.frame_w == w && ts.frame_h == h && ts.rendered_track == ts.active)
        return ts.bw > 0;
    ts.frame_w = w;
    ts.frame_h = h;
    ts.rendered_track = ts.active;
    ts.texture_stale = true;
    int x0 = w, y0 = h, x1 = 0, y1 = 0;
    for (ASS_Image* i = img; i; i = i->next) {
        if (i->w <= 0 || i->h <= 0)
            continue;
        x0 = std::min(x0, std::max(0, i->dst_x));
        y0 = std::min(y0, std::max(0, i->dst_y));
        x1 = std::max(x1, std::min(w, i->dst_x + i->w));
        y1 = std::max(y1, std::min(h, i->dst_y + i->h));
    }
    if (x1 <= x0 || y1 <= y0) {
        ts.bw = ts.bh = 0;
        return false;
    }
    ts.bx = x0;
    ts.by = y0;
    ts.bw = x1 - x0;
    ts.bh = y1 - y0;
    ts.pixels.assign(static_cast<size_t>(ts.bw) * ts.bh, 0);
    // Premultiplied "over", then back to straight alpha for SDL's blending.
    for (ASS_Image* i = img; i; i = i->next) {
        const uint32_t c = i->color;
        const uint32_t r = c >> 24, gg = (c >> 16) & 0xff, b = (c >> 8) & 0xff, opacity = 255 - (c & 0xff);
        for (int y = std::max(0, i->dst_y); y < std::min(h, i->dst_y + i->h); y++) {
            const uint8_t* src = i->bitmap + static_cast<ptrdiff_t>(y - i->dst_y) * i->stride;
            uint32_t* dst = &ts.pixels[static_cast<size_t>(y - ts.by) * ts.bw];
            for (int x = std::max(0, i->dst_x); x < std::min(w, i->dst_x + i->w); x++) {
                const uint32_t k = src[x - i->dst_x];
                if (!k)
                    continue;
                const uint32_t a = k * opacity / 255, na = 255 - a;
                uint32_t& d = dst[x - ts.bx];
                const uint32_t da = d >> 24, dr = (d >> 16) & 0xff, dg = (d >> 8) & 0xff, db = d & 0xff;
                d = ((a + da * na / 255) << 24) | ((r * a / 255 + dr * na / 255) << 16) |
                    ((gg * a / 255 + dg * na / 255) << 8) | (b * a / 255 + db * na / 255);
            }
        }
    }
    for (uint32_t& d : ts.pixels) {
        const uint32_t a = d >> 24;
        if (a == 0 || a == 255)
            continue;
        const uint32_t r = std::min(255u, ((d >> 16) & 0xff) * 255 / a);
        const uint32_t gg = std::min(255u, ((d >> 8) & 0xff) * 255 / a);
        const uint32_t b = std::min(255u, (d & 0xff) * 255 / a);
        d = (a << 24) | (r << 16) | (gg << 8) | b;
    }
    return true;
}

void note_drawn_locked(const Rect& area) {
    ts.last_box = Rect{area.x + ts.bx, area.y + ts.by, ts.bw, ts.bh};
    drawn_count++;
}

} // namespace

void textsubs_run_begin() {
    std::lock_guard<std::mutex> g(ts.lock);
    ts.lib = ass_library_init();
    if (ts.lib) {
        ass_set_message_cb(ts.lib, libass_log, nullptr);
        ass_set_extract_fonts(ts.lib, 0);
    }
    ts.active = ENGINE_TRACK_OFF;
    ts.notice.clear(); // what the last run left untold belongs to its file
    ts.no_sound_told = false;
    ts.embedded_stream = ts.embedded_serial = -1;
    ts.file_offset_ms = 0;
    ts.rendered_track = -3;
    ts.bw = ts.bh = 0;
    ts.frame_w = ts.frame_h = 0;
    ts.running = true;
    ts.last_box = Rect{0, 0, 0, 0};
}

void textsubs_run_end() {
    std::thread fonts;
    {
        std::lock_guard<std::mutex> g(ts.lock);
        ts.running = false;
        fonts.swap(ts.fonts_thread);
    }
    if (fonts.joinable())
        fonts.join();
    std::lock_guard<std::mutex> g(ts.lock);
    if (ts.embedded)
        ass_free_track(ts.embedded);
    ts.embedded = nullptr;
    for (auto& f : ts.files)
        ass_free_track(f.track);
    ts.files.clear();
    ts.handed_over.clear();
    if (ts.texture)
        SDL_DestroyTexture(ts.texture);
    ts.texture = nullptr;
    if (ts.rend)
        ass_renderer_done(ts.rend);
    ts.rend = nullptr;
    if (ts.lib)
        ass_library_done(ts.lib);
    ts.lib = nullptr;
    ts.pixels.clear();
    ts.pixels.shrink_to_fit();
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
            std::lock_guard<std::mutex> g(ts.lock);
            set_notice_locked(f.notice);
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
    if (avctx->subtitle_header && avctx->subtitle_header_size > 0) {
        std::string h(reinterpret_cast<const char*>(avctx->subtitle_header), avctx->subtitle_header_size);
        ass_process_codec_private(ts.embedded, &h[0], static_cast<int>(h.size()));
    }
    ass_set_check_readorder(ts.embedded, 0);
    ts.embedded_stream = stream_index;
    ts.embedded_serial = -1;
    ts.embedded_overlap.Reset();
    ts.active = stream_index;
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
        ass_process_chunk(ts.embedded, &c[0], static_cast<int>(c.size()), start, dur);
    }
    return true;
}

// ---- for the track choice (tracks.cpp) ----

std::vector<TextSubtitleFile> textsubs_files(int* shown) {
    std::lock_guard<std::mutex> g(ts.lock);
    if (shown)
        *shown = ts.active;
    std::vector<TextSubtitleFile> out;
    for (const auto& f : ts.files)
        out.push_back(TextSubtitleFile{f.path, f.language, f.charset});
    return out;
}

void textsubs_show(int track) {
    std::lock_guard<std::mutex> g(ts.lock);
    ts.active = track;
}

int textsubs_hand_over(SubFile&& f, const char* path, bool accept) {
    std::lock_guard<std::mutex> g(ts.lock);
    set_notice_locked(f.notice);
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

void textsubs_draw_gl(const Frame* vp, const Rect& area) {
    std::lock_guard<std::mutex> g(ts.lock);
    if (!compose_locked(vp->pts, area.w, area.h, vp->width, vp->height))
        return;
    if (!ts.texture || ts.tex_w != ts.bw || ts.tex_h != ts.bh) {
        if (ts.texture)
            SDL_DestroyTexture(ts.texture);
        ts.texture =
            SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, ts.bw, ts.bh);
        if (!ts.texture)
            return;
        SDL_SetTextureBlendMode(ts.texture, SDL_BLENDMODE_BLEND);
        ts.tex_w = ts.bw;
        ts.tex_h = ts.bh;
        ts.texture_stale = true;
    }
    if (ts.texture_stale) {
        SDL_UpdateTexture(ts.texture, nullptr, ts.pixels.data(), ts.bw * 4);
        ts.texture_stale = false;
    }
    SDL_Rect dst{area.x + ts.bx, area.y + ts.by, ts.bw, ts.bh};
    SDL_RenderCopy(renderer, ts.texture, nullptr, &dst);
    note_drawn_locked(area);
}

void textsubs_set_picture(const Frame* vp) {
    std::lock_guard<std::mutex> g(ts.lock);
    ts.pic_pts = vp ? vp->pts : NAN;
    ts.pic_w = vp ? vp->width : 0;
    ts.pic_h = vp ? vp->height : 0;
}

void textsubs_draw_software(SDL_Surface* s, const Rect& area) {
    std::lock_guard<std::mutex> g(ts.lock);
    if (!compose_locked(ts.pic_pts, area.w, area.h, ts.pic_w, ts.pic_h))
        return;
    SDL_Surface* box = SDL_CreateRGBSurfaceWithFormatFrom(ts.pixels.data(), ts.bw, ts.bh, 32, ts.bw * 4,
                                                          SDL_PIXELFORMAT_ARGB8888);
    if (!box)
        return;
    SDL_SetSurfaceBlendMode(box, SDL_BLENDMODE_BLEND);
    SDL_Rect dst{area.x + ts.bx, area.y + ts.by, ts.bw, ts.bh};
    SDL_BlitSurface(box, nullptr, s, &dst);
    SDL_FreeSurface(box);
    note_drawn_locked(area);
}

long long text_subtitles_drawn() {
    return drawn_count;
}

Rect last_text_subtitle_box() {
    std::lock_guard<std::mutex> g(ts.lock);
    return ts.last_box;
}

void notice_no_sound() {
    std::lock_guard<std::mutex> g(ts.lock);
    if (ts.no_sound_told)
        return;
    ts.no_sound_told = true;
    ts.notice = "没有可用的声音设备，无声播放";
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
    std::lock_guard<std::mutex> g(ts.lock);
    if (ts.notice.empty() || !buf || !size)
        return 0;
    av_strlcpy(buf, ts.notice.c_str(), size);
    size_t n = strlen(buf);
    ts.notice.clear();
    return n;
}
