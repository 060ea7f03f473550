// Engine start-up, the playback record's life, the event loop and the command functions.
#include "zhandler/internal.h"
#include "zhandler/subfile.h"
#include <cstdlib>

namespace zh {

PlaybackSettings settings;
AVDictionary *format_opts = nullptr, *codec_opts = nullptr, *swr_opts = nullptr, *sws_dict = nullptr;
const char* input_filename = nullptr;
EngineBridgeState bridge;
EngineRunStats run_stats;

// Serialises the command functions against the release of the playback record: a command holds
// it for its whole duration, and playback_close takes it before it unpublishes and frees the
// record. Never held by the play thread while it waits for anything the commands wait for.
static std::mutex command_lock;

// SDL's ALSA driver keeps its buffer at the size asked for with this hint (a value set by the user
// stays). Set once while the program starts, before any other thread can read the environment.
[[maybe_unused]] static const bool alsa_buffer_hint_set = [] {
    setenv("SDL_AUDIO_ALSA_SET_BUFFER_SIZE", "1", 0);
    return true;
}();

// Drop counts of the last closed playback, for engine_get_stats.
static std::atomic<long long> last_early_drops{0}, last_late_drops{0};

static int cursor_hidden = 0;
static int64_t cursor_last_shown = 0;

void stats_note_max(std::atomic<double>& v, double x) {
    double cur = v.load();
    while (x > cur && !v.compare_exchange_weak(cur, x)) {
    }
}

static std::atomic<int> untimed_runs{0}; // engine_set_untimed

static void reset_settings() {
    settings.audio_disable = settings.video_disable = settings.subtitle_disable = 0;
    settings.no_sound_device = false;
    settings.display_disable = 0;
    settings.seek_by_bytes = -1;
    settings.show_status = 1;
    settings.decoder_reorder_pts = -1;
    settings.framedrop = -1;
    settings.infinite_buffer = -1;
    settings.autorotate = 1;
    settings.find_stream_info = 1;
    settings.filter_threads = 0;
    settings.genpts = settings.fast = settings.lowres = 0;
    settings.av_sync_type = AV_SYNC_AUDIO_MASTER;
    settings.show_mode = SHOW_MODE_NONE;
    settings.picture_refresh_interval = 0.02;
    settings.default_width = 640;
    settings.default_height = 480;
    settings.screen_width = 0;
    settings.screen_height = 0;
    settings.window_left = SDL_WINDOWPOS_CENTERED;
    settings.window_top = SDL_WINDOWPOS_CENTERED;
    av_freep(&settings.window_title);
    settings.loop_count = 1;
    settings.start_time = AV_NOPTS_VALUE;
    settings.play_duration = AV_NOPTS_VALUE;
    // Untimed: no sound to follow, and no picture dropped for being late.
    settings.untimed = untimed_runs;
    if (settings.untimed) {
        settings.audio_disable = 1;
        settings.framedrop = 0;
    }
    // end_at_eof is set once at load and never reset.
}

static void reset_bridge() {
    bridge.current_playback = nullptr;
    bridge.end_flag = 0;
    bridge.seek_target_seconds = 0;
    bridge.audio_origin = -1.0;
    bridge.video_origin = -1.0;
    bridge.video_reached = 0;
    bridge.open_failed = 0;
    bridge.first_audio_after_seek = 0;
    bridge.engine_exited = 0;
    bridge.bg_picture_failed = 0;
    // ui_paused and bg_picture_path belong to the host and are not reset.
}

static void reset_stats() {
    run_stats.played_s = 0;
    run_stats.shown = 0;
    run_stats.max_av_ms = 0;
    run_stats.max_av_screen_ms = 0;
    run_stats.start_time = clock_now();
    run_stats.first_picture_ms = -1;
    run_stats.seek_request_time = -1;
    run_stats.last_seek_to_picture_ms = -1;
    run_stats.first_picture_pts = NAN;
    run_stats.first_audio_pts = NAN;
    run_stats.want_first_picture = 1;
    run_stats.want_first_audio = 1;
    run_stats.seeks = 0;
    run_stats.seek_requests = 0;
    run_stats.last_picture_pts = NAN;
    run_stats.last_picture_ms = -1;
    run_stats.last_picture_end = NAN;
    run_stats.end_clock = NAN;
    run_stats.ended_stalled = 0;
    std::lock_guard<std::mutex> g(run_stats.draw_lock);
    run_stats.area_w = run_stats.area_h = 0;
    run_stats.picture = Rect{0, 0, 0, 0};
    run_stats.draws = 0;
}

static void playback_close(VideoState* is) {
    is->abort_request = 1;
    // Wake the demux thread if it idles, so that it sees the abort at once.
    if (is->continue_read_thread)
        SDL_CondSignal(is->continue_read_thread);
    SDL_WaitThread(is->read_tid, nullptr);
    is->read_tid = nullptr;
    AVFormatContext* ic = is->ic;
    if (ic) {
        if (is->audio_stream >= 0)
            stream_component_close(is, is->audio_stream);
        if (is->video_stream >= 0)
            stream_component_close(is, is->video_stream);
        if (is->subtitle_stream >= 0)
            stream_component_close(is, is->subtitle_stream);
    }
    textsubs_run_end();
    last_early_drops = is->frame_drops_early;
    last_late_drops = is->frame_drops_late;
    {
        // From here on no command can reach the record.
        std::lock_guard<std::mutex> g(command_lock);
        bridge.current_playback = nullptr;
    }
    if (ic) {
        is->ic = nullptr;
        avformat_close_input(&ic);
    }
    packet_queue_destroy(&is->videoq);
    packet_queue_destroy(&is->audioq);
    packet_queue_destroy(&is->subtitleq);
    frame_queue_destroy(&is->pictq);
    frame_queue_destroy(&is->sampq);
    frame_queue_destroy(&is->subpq);
    if (is->continue_read_thread)
        SDL_DestroyCond(is->continue_read_thread);
    sws_freeContext(is->img_convert_ctx);
    sws_freeContext(is->img_scale_ctx);
    av_frame_free(&is->img_scaled);
    sws_freeContext(is->sub_convert_ctx);
    av_free(is->filename);
    if (is->vid_texture)
        SDL_DestroyTexture(is->vid_texture);
    if (is->sub_texture)
        SDL_DestroyTexture(is->sub_texture);
    if (is->sub_surface)
        SDL_FreeSurface(is->sub_surface);
    free_bg_picture();
    av_channel_layout_uninit(&is->audio_src.ch_layout);
    av_channel_layout_uninit(&is->audio_filter_src.ch_layout);
    av_channel_layout_uninit(&is->audio_tgt.ch_layout);
    delete is;
}

static void engine_shutdown(VideoState* is) {
    bridge.engine_exited = 1;
    if (is)
        playback_close(is);
    destroy_output();
    av_dict_free(&swr_opts);
    av_dict_free(&sws_dict);
    av_dict_free(&format_opts);
    av_dict_free(&codec_opts);
    avformat_network_deinit();
    if (settings.show_status && av_log_get_level() >= AV_LOG_INFO)
        printf("\n");
    SDL_Quit();
    av_log(nullptr, AV_LOG_QUIET, "%s", "");
}

static VideoState* playback_open(int volume) {
    VideoState* is = new (std::nothrow) VideoState();
    if (!is)
        return nullptr;
    is->last_video_stream = is->video_stream = -1;
    is->last_audio_stream = is->audio_stream = -1;
    is->last_subtitle_stream = is->subtitle_stream = -1;
    is->filename = av_strdup(input_filename);
    if (!is->filename)
        goto fail;
    is->ytop = 0;
    is->xleft = 0;
    // The packet queues are created first so that the frame queues and clocks can refer to them.
    if (packet_queue_init(&is->videoq) < 0 || packet_queue_init(&is->audioq) < 0 ||
        packet_queue_init(&is->subtitleq) < 0)
        goto fail;
    if (frame_queue_init(&is->pictq, &is->videoq, VIDEO_PICTURE_QUEUE_SIZE, 1) < 0)
        goto fail;
    if (frame_queue_init(&is->subpq, &is->subtitleq, SUBPICTURE_QUEUE_SIZE, 0) < 0)
        goto fail;
    if (frame_queue_init(&is->sampq, &is->audioq, SAMPLE_QUEUE_SIZE, 1) < 0)
        goto fail;
    if (!(is->continue_read_thread = SDL_CreateCond())) {
        av_log(nullptr, AV_LOG_FATAL, "SDL_CreateCond(): %s\n", SDL_GetError());
        goto fail;
    }
    init_clock(&is->vidclk, &is->videoq.serial);
    init_clock(&is->audclk, &is->audioq.serial);
    init_clock(&is->extclk, nullptr);
    is->speed = requested_speed.load();
    set_clock_speed(&is->vidclk, is->speed);
    set_clock_speed(&is->extclk, is->speed);
    is->audio_clock_serial = -1;
    is->audio_volume = volume;
    is->muted = 0;
    is->av_sync_type = settings.av_sync_type;
    textsubs_run_begin();
    tracks_run_begin();
    is->read_tid = SDL_CreateThread(read_thread, "read_thread", is);
    if (!is->read_tid) {
        av_log(nullptr, AV_LOG_FATAL, "SDL_CreateThread(): %s\n", SDL_GetError());
        goto fail;
    }
    return is;
fail:
    playback_close(is);
    return nullptr;
}

} // namespace zh

using namespace zh;

// ---- Commands (callers hold command_lock) ----------------------------------------------------

static void request_seek(VideoState* is, int64_t pos, int by_bytes, int end_value) {
    std::lock_guard<std::mutex> g(is->seek_lock);
    if (is->seek_req)
        return;
    is->seek_pos = pos;
    is->seek_rel = 0;
    is->seek_flags &= ~AVSEEK_FLAG_BYTE;
    if (by_bytes)
        is->seek_flags |= AVSEEK_FLAG_BYTE;
    is->seek_req = 1;
    run_stats.seek_requests++;
    SDL_CondSignal(is->continue_read_thread);
    bridge.end_flag = end_value;
}

static int seek_fraction_locked(VideoState* is, double f) {
    if (!is || !is->ic)
        return 0;
    int64_t duration = is->input_duration;
    if (settings.seek_by_bytes == 0 && duration != AV_NOPTS_VALUE && duration > 0) {
        int64_t ts = static_cast<int64_t>(duration * f);
        int64_t start = is->input_start_time;
        if (start != AV_NOPTS_VALUE)
            ts += start;
        request_seek(is, ts, 0, f == 1.0);
        return 1;
    }
    int64_t size = is->input_size;
    {
        std::lock_guard<std::mutex> g(is->seek_lock);
        if (!is->seek_req) {
            is->seek_flags |= AVSEEK_FLAG_BYTE;
            is->seek_pos = static_cast<int64_t>(size * f);
            is->seek_rel = 0;
            is->seek_req = 1;
            run_stats.seek_requests++;
            SDL_CondSignal(is->continue_read_thread);
            bridge.end_flag = (f == 1.0);
        }
    }
    double dur_s = (duration != AV_NOPTS_VALUE && duration > 0) ? duration / 1000000.0 : 0.0;
    bridge.seek_target_seconds = dur_s * f;
    return 1;
}

static int seek_pending(VideoState* is) {
    std::lock_guard<std::mutex> g(is->seek_lock);
    return is->seek_req;
}

static void force_end_locked(VideoState* is) {
    {
        std::lock_guard<std::mutex> g(is->play_lock);
        if (is->paused)
            stream_toggle_pause(is);
        is->step = 0;
    }
    bridge.end_flag = 1;
}

int engine_request_stop(void) {
    std::lock_guard<std::mutex> g(command_lock);
    VideoState* is = bridge.current_playback;
    if (!is)
        return 0;
    if (settings.seek_by_bytes == 1 && bridge.end_flag) {
        seek_fraction_locked(is, 0.0);
        // Wait (bounded) for the video decoder to take up the start again.
        const double deadline = clock_now() + 2.0;
        do {
            av_usleep(AUDIO_PENDING_POLL_US);
        } while (is->video_st && video_decoder_is_running() && !is->abort_request &&
                 (is->video_pending || seek_pending(is)) && clock_now() < deadline);
    }
    bridge.end_flag = 1;
    SDL_Event event{};
    event.type = FF_QUIT_EVENT;
    event.user.data1 = is;
    return SDL_PushEvent(&event);
}

int engine_toggle_pause(void) {
    std::lock_guard<std::mutex> g(command_lock);
    if (!bridge.current_playback)
        return 0;
    SDL_Event event{};
    event.type = FF_PAUSE_EVENT;
    return SDL_PushEvent(&event);
}

int engine_seek_fraction(double fraction) {
    std::lock_guard<std::mutex> g(command_lock);
    VideoState* is = bridge.current_playback;
    int r = seek_fraction_locked(is, fraction);
    if (r) {
        run_stats.last_seek_to_picture_ms = -1;
        run_stats.seek_request_time = clock_now();
        run_stats.want_first_picture = 1;
    }
    return r;
}

// The master clock's time of the file's start: positions are read from it, as seeks count from
// it. In byte-seek mode the first frame of the stream that drives the master clock (NaN until it
// is known); else the file's start time.
static double position_origin(VideoState* is) {
    if (settings.seek_by_bytes == 1) {
        const double origin = get_master_sync_type(is) == AV_SYNC_AUDIO_MASTER
                                  ? static_cast<double>(bridge.audio_origin)
                                  : static_cast<double>(bridge.video_origin);
        return origin < 0 ? NAN : origin;
    }
    const int64_t start = is->input_start_time;
    return start != AV_NOPTS_VALUE ? start / static_cast<double>(AV_TIME_BASE) : 0.0;
}

double engine_get_position(void) {
    std::lock_guard<std::mutex> g(command_lock);
    VideoState* is = bridge.current_playback;
    if (!is || bridge.end_flag)
        return 0.0;
    const double origin = position_origin(is);
    const double p = get_master_clock(is) - origin;
    const bool by_bytes = settings.seek_by_bytes == 1;
    if (p >= 0 || by_bytes)
        return p;
    return FFMAX(bridge.seek_target_seconds - origin, 0.0);
}

double engine_get_audio_position(void) {
    std::lock_guard<std::mutex> g(command_lock);
    VideoState* is = bridge.current_playback;
    if (!is)
        return 0.0;
    double origin = bridge.audio_origin;
    if (settings.seek_by_bytes != 1 || bridge.ui_paused || origin == -1.0)
        return 0.0;
    // The sound clock belongs to the current position only once the sound of the last seek plays:
    // until then it holds the place before the seek, which must not read as standing still.
    if (is->audio_clock_serial != is->audioq.serial || is->audio_pending || seek_pending(is))
        return NAN;
    return is->audio_clock - origin;
}

double engine_get_master_clock(void) {
    std::lock_guard<std::mutex> g(command_lock);
    VideoState* is = bridge.current_playback;
    if (!is)
        return 0.0;
    return get_master_clock(is) - position_origin(is);
}

void engine_force_end(void) {
    std::lock_guard<std::mutex> g(command_lock);
    VideoState* is = bridge.current_playback;
    if (is)
        force_end_locked(is);
}

int engine_set_volume(int volume) {
    std::lock_guard<std::mutex> g(command_lock);
    VideoState* is = bridge.current_playback;
    if (!is)
        return 0;
    static_assert(ENGINE_VOLUME_MAX == SDL_MIX_MAXVOLUME, "the volume's limit is SDL's mixing maximum");
    is->audio_volume = av_clip(volume, 0, ENGINE_VOLUME_MAX);
    return 1;
}

int engine_get_tracks(EngineTrack* out, int max) {
    std::lock_guard<std::mutex> g(command_lock);
    return tracks_list(bridge.current_playback, out, max);
}

int engine_select_track(int type, int id) {
    std::lock_guard<std::mutex> g(command_lock);
    return tracks_select(bridge.current_playback, type, id);
}

int engine_add_subtitle_file(const char* path) {
    if (!path)
        return -1;
    // Read before the lock: a long file takes a while, and the other commands do not wait for it.
    SubFile f;
    const bool loaded = subfile_load(path, &f);
    std::lock_guard<std::mutex> g(command_lock);
    return tracks_add_file(bridge.current_playback, std::move(f), loaded, path);
}

void engine_set_untimed(int on) {
    untimed_runs = on ? 1 : 0;
}

double engine_set_speed(double speed) {
    if (std::isnan(speed))
        return requested_speed;
    speed = FFMIN(SPEED_MAX, FFMAX(SPEED_MIN, speed));
    requested_speed = speed;
    std::lock_guard<std::mutex> g(command_lock);
    VideoState* is = bridge.current_playback;
    if (is && !is->realtime) {
        // The audio clock takes the new speed with the first sound made for it (audio callback).
        is->speed = speed;
        set_clock_speed(&is->vidclk, speed);
        set_clock_speed(&is->extclk, speed);
    }
    return speed;
}

double engine_get_speed(void) {
    return requested_speed;
}

int engine_snapshot(EngineSnapshot* out) {
    if (!out)
        return 0;
    *out = EngineSnapshot{};
    AVFrame* copy = av_frame_alloc();
    if (!copy)
        return -2;
    AVRational sar{0, 1};
    double pts = NAN;
    int r = 0;
    {
        std::lock_guard<std::mutex> g(command_lock);
        VideoState* is = bridge.current_playback;
        AVStream* vst = is ? is->video_st.load() : nullptr;
        if (!is) {
            r = 0;
        } else if (!vst || (vst->disposition & AV_DISPOSITION_ATTACHED_PIC) ||
                   is->show_mode != SHOW_MODE_VIDEO) {
            r = is->ic && is->show_mode != SHOW_MODE_NONE ? -1 : 0;
        } else {
            // The shown picture stays in the queue until the next one is shown (PLAY, under
            // play_lock); the decoder never writes into it.
            std::lock_guard<std::mutex> p(is->play_lock);
            SDL_LockMutex(is->pictq.mutex);
            if (is->pictq.rindex_shown) {
                Frame* vp = frame_queue_peek_last(&is->pictq);
                if (vp->frame && vp->frame->buf[0] && av_frame_ref(copy, vp->frame) >= 0) {
                    sar = vp->sar;
                    pts = vp->pts;
                    int64_t start = is->input_start_time;
                    if (settings.seek_by_bytes == 1 && bridge.video_origin >= 0)
                        pts -= bridge.video_origin;
                    else if (start != AV_NOPTS_VALUE && !std::isnan(pts))
                        pts -= start / 1000000.0;
                    r = 1;
                }
            }
            SDL_UnlockMutex(is->pictq.mutex);
        }
    }
    if (r == 1) {
        if (snapshot_convert(copy, sar, out) < 0)
            r = -2;
        else
            out->pts = std::isnan(pts) ? 0.0 : FFMAX(0.0, pts);
    }
    av_frame_free(&copy);
    return r;
}

void engine_set_log_quiet(int quiet) {
    av_log_set_level(quiet ? AV_LOG_QUIET : AV_LOG_INFO);
}

// ---- Statistics --------------------------------------------------------------------------------

void engine_get_stats(EngineStats* out) {
    if (!out)
        return;
    out->played_s = run_stats.played_s;
    out->shown = run_stats.shown;
    VideoState* is = nullptr;
    {
        std::lock_guard<std::mutex> g(command_lock);
        is = bridge.current_playback;
        if (is) {
            out->early_drops = is->frame_drops_early;
            out->late_drops = is->frame_drops_late;
        } else {
            out->early_drops = last_early_drops;
            out->late_drops = last_late_drops;
        }
    }
    out->max_av_ms = run_stats.max_av_ms;
    out->max_av_screen_ms = run_stats.max_av_screen_ms;
    out->first_picture_ms = run_stats.first_picture_ms;
    out->last_seek_to_picture_ms = run_stats.last_seek_to_picture_ms;
    out->first_picture_pts = run_stats.first_picture_pts;
    out->first_audio_pts = run_stats.first_audio_pts;
    out->last_picture_pts = run_stats.last_picture_pts;
    out->last_picture_ms = run_stats.last_picture_ms;
    out->last_picture_end = run_stats.last_picture_end;
    out->end_clock = run_stats.end_clock;
    out->ended_stalled = run_stats.ended_stalled;
    std::lock_guard<std::mutex> g(run_stats.draw_lock);
    out->area_w = run_stats.area_w;
    out->area_h = run_stats.area_h;
    out->picture_x = run_stats.picture.x;
    out->picture_y = run_stats.picture.y;
    out->picture_w = run_stats.picture.w;
    out->picture_h = run_stats.picture.h;
    out->draws = run_stats.draws;
    out->seeks = run_stats.seeks;
    out->seek_requests = run_stats.seek_requests;
}

// ---- Event loop --------------------------------------------------------------------------------

// The start position is applied once, as soon as the demux thread has published the input: the
// host's window may deliver no event at all before the end of a short file.
// A run from the beginning needs no seek: the streams are opened after the input is published, so
// a seek to 0 could land after the sound has started and play the start twice.
static void apply_start_position(VideoState* is, double start_fraction, bool* start_applied) {
    if (!*start_applied && start_fraction <= 0.0)
        *start_applied = true;
    if (*start_applied || !is->ic)
        return;
    std::lock_guard<std::mutex> g(command_lock);
    if (seek_fraction_locked(is, start_fraction) == 1)
        *start_applied = true;
}

static void refresh_loop_wait_event(VideoState* is, SDL_Event* event, double start_fraction,
                                    bool* start_applied) {
    double remaining_time = 0.0;
    SDL_PumpEvents();
    while (!SDL_PeepEvents(event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT)) {
        apply_start_position(is, start_fraction, start_applied);
        if (!cursor_hidden && av_gettime_relative() - cursor_last_shown > 1000000) {
            SDL_ShowCursor(0);
            cursor_hidden = 1;
        }
        if (remaining_time > 0.0)
            av_usleep(static_cast<int64_t>(remaining_time * 1000000.0));
        remaining_time = settings.untimed ? UNTIMED_REFRESH_RATE : REFRESH_RATE;
        if (textsubs_take_redraw())
            is->force_refresh = 1;
        if (is->show_mode != SHOW_MODE_NONE && (!is->paused || is->force_refresh)) {
            std::lock_guard<std::mutex> g(is->play_lock);
            video_refresh(is, &remaining_time);
        }
        SDL_PumpEvents();
    }
}

static void run_event_loop(VideoState* is, double start_fraction) {
    SDL_Event event;
    bool start_applied = false;
    if (bridge.engine_exited)
        return;
    for (;;) {
        if (is->abort_request)
            return;
        refresh_loop_wait_event(is, &event, start_fraction, &start_applied);
        if (event.type != SDL_QUIT && event.type != FF_QUIT_EVENT)
            apply_start_position(is, start_fraction, &start_applied);
        switch (event.type) {
        case SDL_QUIT:
        case FF_QUIT_EVENT:
            engine_shutdown(is);
            break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                settings.screen_width = is->width = event.window.data1;
                settings.screen_height = is->height = event.window.data2;
                is->force_refresh = 1;
                is->full_redraw = 1;
                break;
            case SDL_WINDOWEVENT_EXPOSED:
                is->force_refresh = 1;
                is->full_redraw = 1;
                break;
            default:
                break;
            }
            break;
        case FF_PAUSE_EVENT: {
            std::lock_guard<std::mutex> g(is->play_lock);
            stream_toggle_pause(is);
            is->step = 0;
            break;
        }
        default:
            break;
        }
        if (bridge.engine_exited)
            return;
    }
}

// ---- Start-up ----------------------------------------------------------------------------------

int engine_play_file(const char* path, uintptr_t surface, double start_fraction, int volume) {
    reset_bridge();
    reset_settings();
    reset_stats();
    last_early_drops = 0;
    last_late_drops = 0;
    cursor_hidden = 0;
    cursor_last_shown = 0;

    av_log_set_flags(AV_LOG_SKIP_REPEATED);
    avformat_network_init();
    av_dict_set(&sws_dict, "flags", "bicubic", 0);

    input_filename = path;

    // Signals belong to the host: SDL would otherwise turn SIGINT and SIGTERM into a quit event that
    // ends only the playback, while the host expects its own handling (or the default: ending).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Without video nothing can be shown: the run fails like a file that does not open, and the host
    // goes on. Without sound the file still plays, silently (an audio-only file then has nothing to
    // play and fails the same way).
    // The screensaver is the host's business (held off only while a video plays): SDL must not
    // disable it for the whole run, paused or not.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER)) {
        av_log(nullptr, AV_LOG_FATAL, "Could not initialize SDL - %s\n", SDL_GetError());
        av_log(nullptr, AV_LOG_FATAL, "(Did you set the DISPLAY variable?)\n");
        bridge.open_failed = 1;
        engine_shutdown(nullptr);
        return 0;
    }
    if (!settings.audio_disable) {
        quiet_sound_library();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO)) {
            av_log(nullptr, AV_LOG_WARNING, "Could not initialize SDL audio - %s; playing without sound\n",
                   SDL_GetError());
            settings.audio_disable = 1;
            settings.no_sound_device = true;
        }
    }
    SDL_EventState(SDL_SYSWMEVENT, SDL_IGNORE);
    SDL_EventState(SDL_USEREVENT, SDL_IGNORE);

    init_flush_packet();

    // The host's window is drawn into with an OpenGL renderer where a GPU renders, else straight
    // into the window's image.
    if (create_output(surface) < 0) {
        av_log(nullptr, AV_LOG_FATAL, "Failed to create window or renderer: %s", SDL_GetError());
        bridge.open_failed = 1;
        engine_shutdown(nullptr);
        return 0;
    }

    VideoState* is = playback_open(volume);
    if (!is) {
        av_log(nullptr, AV_LOG_FATAL, "Failed to initialize VideoState!\n");
        engine_shutdown(nullptr);
        return 0;
    }
    bridge.current_playback = is;
    run_event_loop(is, start_fraction);
    return 0;
}
