// Text subtitles and the choice of tracks.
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

constexpr int NO_REQUEST = -2;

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
std::atomic<int> request_subtitle{NO_REQUEST}, request_audio{NO_REQUEST};

// The host's carried-over choices for the choice at the start of a run.
struct Preferences {
    std::mutex lock;
    bool subtitles_off = false;
    std::string subtitle_language, audio_language;
};
Preferences prefs;

std::string stream_language(const AVStream* st) {
    const AVDictionaryEntry* e = av_dict_get(st->metadata, "language", nullptr, 0);
    return e ? e->value : "";
}

bool is_text_codec(enum AVCodecID id) {
    const AVCodecDescriptor* d = avcodec_descriptor_get(id);
    return d && (d->props & AV_CODEC_PROP_TEXT_SUB);
}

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

// A seek to the current position (READ): the packets before it are read again for the new
// stream, and a paused picture is drawn again. Byte-seek inputs are not moved.
void seek_to_current(VideoState* is, double pos) {
    if (settings.seek_by_bytes == 1 || std::isnan(pos))
        return;
    std::lock_guard<std::mutex> g(is->seek_lock);
    if (is->seek_req)
        return;
    is->seek_pos = static_cast<int64_t>(pos * AV_TIME_BASE);
    is->seek_rel = 0;
    is->seek_flags &= ~AVSEEK_FLAG_BYTE;
    is->seek_req = 1;
}

int stream_count(VideoState* is, AVMediaType type, int id) {
    AVFormatContext* ic = is->ic;
    return ic && id >= 0 && id < static_cast<int>(ic->nb_streams) &&
           ic->streams[id]->codecpar->codec_type == type;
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
    ts.no_sound_told = false;
    ts.embedded_stream = ts.embedded_serial = -1;
    ts.file_offset_ms = 0;
    ts.rendered_track = -3;
    ts.bw = ts.bh = 0;
    ts.frame_w = ts.frame_h = 0;
    ts.running = true;
    ts.last_box = Rect{0, 0, 0, 0};
    request_subtitle = NO_REQUEST;
    request_audio = NO_REQUEST;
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

int textsubs_choose_stream(AVFormatContext* ic, int best) {
    const bool text_on = text_enabled;
    std::string wanted;
    {
        std::lock_guard<std::mutex> g(prefs.lock);
        if (prefs.subtitles_off)
            return -1; // turned off by the user: nothing is chosen by itself
        wanted = prefs.subtitle_language;
    }
    auto usable = [&](unsigned i) {
        AVCodecParameters* p = ic->streams[i]->codecpar;
        return p->codec_type == AVMEDIA_TYPE_SUBTITLE && avcodec_find_decoder(p->codec_id) &&
               (text_on || !is_text_codec(p->codec_id));
    };
    // A track in the language the user chose last goes first: a subtitle file of it, else a stream
    // of it (marked default or forced first); the one that fits best wins.
    if (!wanted.empty()) {
        int best_file = -1, best_stream = -1, file_fit = 0, stream_fit = 0;
        {
            std::lock_guard<std::mutex> g(ts.lock);
            for (size_t k = 0; text_on && k < ts.files.size(); k++) {
                const int fit = subfile_language_match(wanted, ts.files[k].language);
                if (fit > file_fit) {
                    file_fit = fit;
                    best_file = static_cast<int>(k);
                }
            }
        }
        for (int pass = 0; pass < 2; pass++)
            for (unsigned i = 0; i < ic->nb_streams; i++) {
                const bool marked =
                    ic->streams[i]->disposition & (AV_DISPOSITION_DEFAULT | AV_DISPOSITION_FORCED);
                if (!usable(i) || marked != (pass == 0))
                    continue;
                const int fit = subfile_language_match(wanted, stream_language(ic->streams[i]));
                if (fit > stream_fit) {
                    stream_fit = fit;
                    best_stream = static_cast<int>(i);
                }
            }
        if (best_file >= 0 && file_fit >= stream_fit) {
            std::lock_guard<std::mutex> g(ts.lock);
            ts.active = ENGINE_SUBTITLE_FILE_BASE + best_file;
            return -1;
        }
        if (best_stream >= 0)
            return best_stream;
    }
    {
        std::lock_guard<std::mutex> g(ts.lock);
        if (text_on && !ts.files.empty()) {
            ts.active = ENGINE_SUBTITLE_FILE_BASE;
            return -1;
        }
    }
    for (unsigned i = 0; i < ic->nb_streams; i++)
        if (usable(i) && (ic->streams[i]->disposition & (AV_DISPOSITION_DEFAULT | AV_DISPOSITION_FORCED)))
            return static_cast<int>(i);
    if (text_on)
        for (unsigned i = 0; i < ic->nb_streams; i++)
            if (usable(i) && is_text_codec(ic->streams[i]->codecpar->codec_id))
                return static_cast<int>(i);
    return best >= 0 && usable(static_cast<unsigned>(best)) ? best : -1;
}

int textsubs_choose_audio(AVFormatContext* ic, int best) {
    std::string wanted;
    {
        std::lock_guard<std::mutex> g(prefs.lock);
        wanted = prefs.audio_language;
    }
    if (wanted.empty())
        return best;
    int chosen = best,
        chosen_fit = best >= 0 ? subfile_language_match(wanted, stream_language(ic->streams[best])) : 0;
    for (int pass = 0; pass < 2; pass++)
        for (unsigned i = 0; i < ic->nb_streams; i++) {
            const AVStream* st = ic->streams[i];
            const bool marked = st->disposition & AV_DISPOSITION_DEFAULT;
            if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO || marked != (pass == 0) ||
                !avcodec_find_decoder(st->codecpar->codec_id))
                continue;
            const int fit = subfile_language_match(wanted, stream_language(st));
            if (fit > chosen_fit) {
                chosen_fit = fit;
                chosen = static_cast<int>(i);
            }
        }
    return chosen;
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

void apply_track_requests(VideoState* is) {
    std::vector<std::pair<SubFile, std::string>> handed;
    {
        std::lock_guard<std::mutex> g(ts.lock);
        handed.swap(ts.handed_over);
    }
    if (!handed.empty())
        ensure_renderer();
    int want_sub = request_subtitle.exchange(NO_REQUEST);
    if (!handed.empty()) {
        std::lock_guard<std::mutex> g(ts.lock);
        for (auto& h : handed) {
            add_file_locked(h.first, h.second, "");
            want_sub = ENGINE_SUBTITLE_FILE_BASE + static_cast<int>(ts.files.size()) - 1;
        }
    }
    const int want_audio = request_audio.exchange(NO_REQUEST);
    if (want_sub == NO_REQUEST && want_audio == NO_REQUEST)
        return;
    double pos = get_master_clock(is);
    if (std::isnan(pos))
        pos = get_clock(&is->vidclk);
    if (std::isnan(pos))
        pos = bridge.seek_target_seconds;
    bool seek = false;
    if (want_audio != NO_REQUEST && want_audio != is->audio_stream &&
        stream_count(is, AVMEDIA_TYPE_AUDIO, want_audio)) {
        if (is->audio_stream >= 0)
            stream_component_close(is, is->audio_stream);
        if (stream_component_open(is, want_audio) < 0)
            av_log(nullptr, AV_LOG_WARNING, "Could not open audio stream %d\n", want_audio);
        else
            SDL_PauseAudioDevice(audio_dev, 0); // mid-run the device plays on at once, as it did
        seek = true;
    }
    if (want_sub != NO_REQUEST) {
        const bool stream = want_sub >= 0 && want_sub < ENGINE_SUBTITLE_FILE_BASE;
        if (stream && want_sub == is->subtitle_stream) {
            // already open
        } else {
            if (is->subtitle_stream >= 0)
                stream_component_close(is, is->subtitle_stream);
            if (stream) {
                stream_component_open(is, want_sub);
                seek = true;
            } else {
                std::lock_guard<std::mutex> g(ts.lock);
                ts.active = want_sub;
            }
        }
        // A paused picture shows the new choice only when drawn again.
        seek = seek || is->paused;
    }
    if (seek)
        seek_to_current(is, pos);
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

int engine_get_tracks(EngineTrack* out, int max) {
    std::lock_guard<std::mutex> g(command_lock_for_tracks());
    VideoState* is = bridge.current_playback;
    AVFormatContext* ic = is ? is->ic.load() : nullptr;
    if (!ic)
        return 0;
    int n = 0;
    auto put = [&](const EngineTrack& t) {
        if (out && n < max)
            out[n] = t;
        n++;
    };
    const int audio = is->audio_stream, subtitle = is->subtitle_stream;
    std::lock_guard<std::mutex> gt(ts.lock);
    for (unsigned i = 0; i < ic->nb_streams; i++) {
        AVStream* st = ic->streams[i];
        const AVCodecParameters* p = st->codecpar;
        if (p->codec_type != AVMEDIA_TYPE_AUDIO && p->codec_type != AVMEDIA_TYPE_SUBTITLE)
            continue;
        EngineTrack t{};
        t.id = static_cast<int>(i);
        t.type = p->codec_type == AVMEDIA_TYPE_AUDIO ? ENGINE_TRACK_AUDIO : ENGINE_TRACK_SUBTITLE;
        t.is_default = !!(st->disposition & AV_DISPOSITION_DEFAULT);
        t.is_forced = !!(st->disposition & AV_DISPOSITION_FORCED);
        t.is_text = t.type == ENGINE_TRACK_SUBTITLE && is_text_codec(p->codec_id);
        t.channels = t.type == ENGINE_TRACK_AUDIO ? p->ch_layout.nb_channels : 0;
        t.selected =
            t.type == ENGINE_TRACK_AUDIO ? audio == t.id : (t.is_text ? ts.active == t.id : subtitle == t.id);
        if (const AVDictionaryEntry* e = av_dict_get(st->metadata, "language", nullptr, 0))
            av_strlcpy(t.language, e->value, sizeof(t.language));
        if (const AVDictionaryEntry* e = av_dict_get(st->metadata, "title", nullptr, 0))
            av_strlcpy(t.title, e->value, sizeof(t.title));
        av_strlcpy(t.codec, avcodec_get_name(p->codec_id), sizeof(t.codec));
        put(t);
    }
    for (size_t k = 0; k < ts.files.size(); k++) {
        EngineTrack t{};
        t.id = ENGINE_SUBTITLE_FILE_BASE + static_cast<int>(k);
        t.type = ENGINE_TRACK_SUBTITLE;
        t.is_text = 1;
        t.is_file = 1;
        t.selected = ts.active == t.id;
        av_strlcpy(t.language, ts.files[k].language.c_str(), sizeof(t.language));
        av_strlcpy(t.title, ts.files[k].path.c_str(), sizeof(t.title));
        av_strlcpy(t.codec, ts.files[k].charset.c_str(), sizeof(t.codec));
        put(t);
    }
    return n;
}

int engine_select_track(int type, int id) {
    std::lock_guard<std::mutex> g(command_lock_for_tracks());
    VideoState* is = bridge.current_playback;
    if (!is || !is->ic)
        return 0;
    if (type == ENGINE_TRACK_AUDIO) {
        if (!stream_count(is, AVMEDIA_TYPE_AUDIO, id))
            return 0;
        request_audio = id;
    } else if (type == ENGINE_TRACK_SUBTITLE) {
        if (id != ENGINE_TRACK_OFF && !stream_count(is, AVMEDIA_TYPE_SUBTITLE, id)) {
            std::lock_guard<std::mutex> gt(ts.lock);
            if (id < ENGINE_SUBTITLE_FILE_BASE ||
                static_cast<size_t>(id - ENGINE_SUBTITLE_FILE_BASE) >= ts.files.size())
                return 0;
        }
        request_subtitle = id;
    } else {
        return 0;
    }
    SDL_CondSignal(is->continue_read_thread);
    return 1;
}

int engine_add_subtitle_file(const char* path) {
    if (!path)
        return -1;
    SubFile f;
    const bool ok = subfile_load(path, &f);
    std::lock_guard<std::mutex> g(command_lock_for_tracks());
    std::lock_guard<std::mutex> gt(ts.lock);
    set_notice_locked(f.notice);
    VideoState* is = bridge.current_playback;
    if (!ok || !is || !ts.running)
        return -1;
    const int id = ENGINE_SUBTITLE_FILE_BASE + static_cast<int>(ts.files.size() + ts.handed_over.size());
    ts.handed_over.emplace_back(std::move(f), path);
    if (is->continue_read_thread)
        SDL_CondSignal(is->continue_read_thread);
    return id;
}

void engine_set_text_subtitles(int on) {
    text_enabled = on ? 1 : 0;
}

void engine_set_track_preferences(int subtitles_off, const char* subtitle_language,
                                  const char* audio_language) {
    std::lock_guard<std::mutex> g(prefs.lock);
    prefs.subtitles_off = subtitles_off != 0;
    prefs.subtitle_language = subtitle_language ? subtitle_language : "";
    prefs.audio_language = audio_language ? audio_language : "";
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
