// The demux thread "read_thread": opens the input, chooses and opens the streams, carries out
// seek requests, keeps the packet queues filled and ends the playback at the end of the file.
#include "zhandler/internal.h"

#include <sys/stat.h>

namespace zh {

std::atomic<OpenInputFn> open_input_fn{[](AVFormatContext** ic, const char* url, AVDictionary** options) {
    return avformat_open_input(ic, url, nullptr, options);
}};

std::atomic<FindStreamInfoFn> find_stream_info_fn{avformat_find_stream_info};

static int decode_interrupt_cb(void* ctx) {
    VideoState* is = static_cast<VideoState*>(ctx);
    return is->abort_request.load();
}

static int stream_has_enough_packets(AVStream* st, int stream_id, PacketQueue* queue, const Decoder* d) {
    if (stream_id < 0 || queue->abort_request || (st->disposition & AV_DISPOSITION_ATTACHED_PIC) || d->failed)
        return 1;
    int nb_packets = 0;
    int64_t duration = 0;
    packet_queue_stats(queue, &nb_packets, nullptr, &duration);
    return nb_packets > MIN_FRAMES && (!duration || av_q2d(st->time_base) * duration > 1.0);
}

static int is_realtime(AVFormatContext* s) {
    if (!strcmp(s->iformat->name, "rtp") || !strcmp(s->iformat->name, "rtsp") ||
        !strcmp(s->iformat->name, "sdp"))
        return 1;
    if (s->pb && (!strncmp(s->url, "rtp:", 4) || !strncmp(s->url, "udp:", 4)))
        return 1;
    return 0;
}

// Nothing more will come from this decoder on the queue's current serial.
static bool decoder_done(const Decoder* d, const PacketQueue* q) {
    return d->failed || d->finished == q->serial;
}

// Queues a packet for a stream's decoder; one whose decoder has failed gets nothing more.
static void put_packet(PacketQueue* q, const Decoder* d, AVPacket* pkt) {
    if (d->failed)
        av_packet_unref(pkt);
    else
        packet_queue_put(q, pkt);
}

// Damaged timestamps can leave the last pictures waiting for a time that never comes (the sound
// has ended and its clock stands still), or a decoder blocked behind them. Once the input has
// reached its end, a playback that makes no progress (no picture shown or dropped, no sound block
// played) for a few frame durations and a few seconds more has played out all it can.
struct StallWatch {
    long long progress = -1;
    double since = 0;
    double limit = 3.0;
};

static bool stalled_at_end(VideoState* is, StallWatch* w) {
    const double now = clock_now();
    const long long progress = is->progress;
    // The last picture on screen until its own time is up counts as progress.
    if (!is->eof || is->paused || progress != w->progress || now < is->picture_shown_until) {
        w->progress = progress;
        w->since = now;
        return false;
    }
    if (now - w->since <= w->limit)
        return false;
    av_log(nullptr, AV_LOG_WARNING, "No progress for %.1f s at the end of the input: ending the playback.\n",
           now - w->since);
    return true;
}

// Read errors in a row after which a file (not a real-time input) counts as ended.
constexpr int MAX_READ_FAILURES = 50;

static void wait_continue(VideoState* is, SDL_mutex* wait_mutex) {
    SDL_LockMutex(wait_mutex);
    SDL_CondWaitTimeout(is->continue_read_thread, wait_mutex, 10);
    SDL_UnlockMutex(wait_mutex);
}

int read_thread(void* arg) {
    VideoState* is = static_cast<VideoState*>(arg);
    AVFormatContext* ic = nullptr;
    int err, ret;
    int st_index[AVMEDIA_TYPE_NB];
    AVPacket* pkt = nullptr;
    SDL_mutex* wait_mutex = SDL_CreateMutex();
    int scan_all_pmts_set = 0;
    const AVDictionaryEntry* t;
    bool video_opened = false;
    StallWatch stall;
    int read_failures = 0; // read errors in a row

    if (!wait_mutex) {
        av_log(nullptr, AV_LOG_FATAL, "SDL_CreateMutex(): %s\n", SDL_GetError());
        ret = AVERROR(ENOMEM);
        goto fail;
    }
    memset(st_index, -1, sizeof(st_index));
    is->eof = 0;

    pkt = av_packet_alloc();
    if (!pkt) {
        av_log(nullptr, AV_LOG_FATAL, "Could not allocate packet.\n");
        ret = AVERROR(ENOMEM);
        goto fail;
    }
    ic = avformat_alloc_context();
    if (!ic) {
        av_log(nullptr, AV_LOG_FATAL, "Could not allocate context.\n");
        ret = AVERROR(ENOMEM);
        goto fail;
    }
    ic->interrupt_callback.callback = decode_interrupt_cb;
    ic->interrupt_callback.opaque = is;
    engine_guard_input(ic);
    if (!av_dict_get(format_opts, "scan_all_pmts", nullptr, AV_DICT_MATCH_CASE)) {
        av_dict_set(&format_opts, "scan_all_pmts", "1", AV_DICT_DONT_OVERWRITE);
        scan_all_pmts_set = 1;
    }
    if (engine_names_special_file(is->filename)) {
        av_log(nullptr, AV_LOG_ERROR, "%s: not a regular file\n", is->filename);
        if (!is->abort_request)
            bridge.open_failed = 1;
        ret = -1;
        goto fail;
    }
    av_dict_set(&format_opts, "protocol_whitelist", ENGINE_LOCAL_PROTOCOLS, 0);
    err = open_input_fn.load()(&ic, is->filename, &format_opts);
    if (err < 0) {
        char errbuf[128];
        const char* errbuf_ptr = errbuf;
        if (av_strerror(err, errbuf, sizeof(errbuf)) < 0)
            errbuf_ptr = strerror(AVUNERROR(err));
        av_log(nullptr, AV_LOG_ERROR, "%s: %s\n", is->filename, errbuf_ptr);
        // An open cut short by a stop or close says nothing about the file.
        if (!is->abort_request)
            bridge.open_failed = 1;
        ret = -1;
        goto fail;
    }
    if (scan_all_pmts_set)
        av_dict_set(&format_opts, "scan_all_pmts", nullptr, AV_DICT_MATCH_CASE);
    if ((t = av_dict_get(format_opts, "", nullptr, AV_DICT_IGNORE_SUFFIX))) {
        av_log(nullptr, AV_LOG_ERROR, "Option %s not found.\n", t->key);
        ret = AVERROR_OPTION_NOT_FOUND;
        goto fail;
    }
    if (settings.genpts)
        ic->flags |= AVFMT_FLAG_GENPTS;
    av_format_inject_global_side_data(ic);

    if (settings.find_stream_info) {
        AVDictionary** opts = setup_find_stream_info_opts(ic, codec_opts);
        int orig_nb_streams = ic->nb_streams;
        err = find_stream_info_fn.load()(ic, opts);
        for (int i = 0; i < orig_nb_streams; i++)
            av_dict_free(&opts[i]);
        av_freep(&opts);
        if (err < 0) {
            av_log(nullptr, AV_LOG_WARNING, "%s: could not find codec parameters\n", is->filename);
            if (!is->abort_request)
                bridge.open_failed = 1;
            ret = -1;
            goto fail;
        }
    }
    if (ic->pb)
        ic->pb->eof_reached = 0;
    if (settings.seek_by_bytes < 0)
        settings.seek_by_bytes =
            !!(ic->iformat->flags & AVFMT_TS_DISCONT) && strcmp("ogg", ic->iformat->name);
    is->max_frame_duration = (ic->iformat->flags & AVFMT_TS_DISCONT) ? 10.0 : 3600.0;
    if (!settings.window_title) {
        const AVDictionaryEntry* te = av_dict_get(ic->metadata, "title", nullptr, 0);
        if (te)
            settings.window_title = av_asprintf("%s - %s", te->value, input_filename);
    }
    // Facts the command functions need, copied so that they never touch the format context.
    is->input_duration = ic->duration;
    is->input_start_time = ic->start_time;
    is->input_size = ic->pb ? avio_size(ic->pb) : -1;
    is->ic = ic; // published
    is->realtime = is_realtime(ic);
    if (settings.show_status)
        av_dump_format(ic, 0, is->filename, 0);
    textsubs_input_opened(is, ic);

    for (unsigned i = 0; i < ic->nb_streams; i++)
        ic->streams[i]->discard = AVDISCARD_ALL;
    if (!settings.video_disable)
        st_index[AVMEDIA_TYPE_VIDEO] =
            av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, st_index[AVMEDIA_TYPE_VIDEO], -1, nullptr, 0);
    if (!settings.audio_disable)
        st_index[AVMEDIA_TYPE_AUDIO] = av_find_best_stream(
            ic, AVMEDIA_TYPE_AUDIO, st_index[AVMEDIA_TYPE_AUDIO], st_index[AVMEDIA_TYPE_VIDEO], nullptr, 0);
    if (st_index[AVMEDIA_TYPE_AUDIO] >= 0)
        st_index[AVMEDIA_TYPE_AUDIO] = choose_audio_stream(ic, st_index[AVMEDIA_TYPE_AUDIO]);
    else if (settings.no_sound_device && av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0)
        notice_no_sound(); // the file has sound that cannot be played
    if (!settings.video_disable && !settings.subtitle_disable)
        st_index[AVMEDIA_TYPE_SUBTITLE] = av_find_best_stream(
            ic, AVMEDIA_TYPE_SUBTITLE, st_index[AVMEDIA_TYPE_SUBTITLE],
            (st_index[AVMEDIA_TYPE_AUDIO] >= 0 ? st_index[AVMEDIA_TYPE_AUDIO] : st_index[AVMEDIA_TYPE_VIDEO]),
            nullptr, 0);
    if (!settings.video_disable && !settings.subtitle_disable)
        st_index[AVMEDIA_TYPE_SUBTITLE] = choose_subtitle_stream(ic, st_index[AVMEDIA_TYPE_SUBTITLE]);

    is->show_mode = SHOW_MODE_NONE; // decided below, once the components are open
    if (st_index[AVMEDIA_TYPE_VIDEO] >= 0) {
        AVStream* st = ic->streams[st_index[AVMEDIA_TYPE_VIDEO]];
        AVCodecParameters* codecpar = st->codecpar;
        AVRational sar = av_guess_sample_aspect_ratio(ic, st, nullptr);
        if (codecpar->width)
            set_default_window_size(codecpar->width, codecpar->height, sar);
    }
    if (st_index[AVMEDIA_TYPE_AUDIO] >= 0)
        stream_component_open(is, st_index[AVMEDIA_TYPE_AUDIO]);
    if (st_index[AVMEDIA_TYPE_VIDEO] >= 0)
        video_opened = stream_component_open(is, st_index[AVMEDIA_TYPE_VIDEO]) >= 0;
    is->show_mode = video_opened ? SHOW_MODE_VIDEO : SHOW_MODE_BG_PICTURE;
    if (st_index[AVMEDIA_TYPE_SUBTITLE] >= 0)
        stream_component_open(is, st_index[AVMEDIA_TYPE_SUBTITLE]);

    if (is->video_stream < 0 && is->audio_stream < 0) {
        av_log(nullptr, AV_LOG_FATAL, "Failed to open file '%s' or configure filtergraph\n", is->filename);
        // Nothing of the file can be played (no decoder, or the sound device failed for a file that
        // has only sound): the host treats it like a file that does not open.
        if (!is->abort_request)
            bridge.open_failed = 1;
        ret = -1;
        goto fail;
    }
    if (settings.infinite_buffer < 0 && is->realtime)
        settings.infinite_buffer = 1;
    if (AVStream* vst = is->video_st) {
        AVRational fr = av_guess_frame_rate(ic, vst, nullptr);
        if (fr.num > 0 && fr.den > 0)
            stall.limit += 3.0 * FFMIN(av_q2d(av_inv_q(fr)), 10.0);
    }

    for (;;) {
        if (is->abort_request)
            break;
        if (is->paused != is->last_paused) {
            is->last_paused = is->paused;
            if (is->paused)
                is->read_pause_return = av_read_pause(ic);
            else
                av_read_play(ic);
        }
        apply_track_requests(is);
        int seek_req, seek_flags;
        int64_t seek_target, seek_rel;
        {
            std::lock_guard<std::mutex> g(is->seek_lock);
            seek_req = is->seek_req;
            if (seek_req)
                is->seek_flags |= AVSEEK_FLAG_BACKWARD;
            seek_flags = is->seek_flags;
            seek_target = is->seek_pos;
            seek_rel = is->seek_rel;
        }
        if (seek_req) {
            int64_t seek_min = seek_rel > 0 ? seek_target - seek_rel + 2 : INT64_MIN;
            int64_t seek_max = seek_rel < 0 ? seek_target - seek_rel - 2 : INT64_MAX;
            ret = avformat_seek_file(is->ic, -1, seek_min, seek_target, seek_max, seek_flags);
            run_stats.seeks++;
            if (ret < 0) {
                av_log(nullptr, AV_LOG_ERROR, "%s: error while seeking\n", is->ic.load()->url);
            } else {
                if (is->audio_stream >= 0) {
                    packet_queue_flush(&is->audioq);
                    packet_queue_put(&is->audioq, flush_pkt);
                }
                if (is->subtitle_stream >= 0) {
                    packet_queue_flush(&is->subtitleq);
                    packet_queue_put(&is->subtitleq, flush_pkt);
                }
                if (is->video_stream >= 0) {
                    packet_queue_flush(&is->videoq);
                    packet_queue_put(&is->videoq, flush_pkt);
                }
                if (seek_flags & AVSEEK_FLAG_BYTE)
                    set_clock(&is->extclk, NAN, 0);
                else
                    set_clock(&is->extclk, seek_target / static_cast<double>(AV_TIME_BASE), 0);
            }
            if (settings.seek_by_bytes != 1)
                bridge.seek_target_seconds = seek_target / static_cast<double>(AV_TIME_BASE);
            is->audio_pending = 1;
            is->video_pending = 1;
            is->subtitle_pending = 1;
            bridge.first_audio_after_seek = 1;
            {
                std::lock_guard<std::mutex> g(is->seek_lock);
                is->seek_req = 0;
            }
            is->queue_attachments_req = 1;
            is->eof = 0;
            read_failures = 0;
            // Paused with pictures: show the picture at the new position, then pause again (frame
            // step). Without pictures nothing would pause again: stay paused.
            if (is->paused && is->video_st) {
                std::lock_guard<std::mutex> g(is->play_lock);
                step_to_next_frame(is);
            }
        }
        if (is->queue_attachments_req) {
            AVStream* vst = is->video_st;
            if (vst && (vst->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                if ((ret = av_packet_ref(pkt, &vst->attached_pic)) < 0)
                    goto fail;
                packet_queue_put(&is->videoq, pkt);
                packet_queue_put_nullpacket(&is->videoq, pkt, is->video_stream);
            }
            is->queue_attachments_req = 0;
        }

        const bool played_out = (!is->audio_st || (decoder_done(&is->auddec, &is->audioq) &&
                                                   frame_queue_nb_remaining(&is->sampq) == 0)) &&
                                (!is->video_st || (decoder_done(&is->viddec, &is->videoq) &&
                                                   frame_queue_nb_remaining(&is->pictq) == 0 &&
                                                   clock_now() >= is->picture_shown_until));
        if (!is->paused && (played_out || stalled_at_end(is, &stall))) {
            // Played out. The file is played once and the run ends at its end.
            if (played_out)
                run_stats.end_clock = get_master_clock(is);
            else
                run_stats.ended_stalled = 1;
            bridge.end_flag = 1;
            ret = AVERROR_EOF;
            goto fail;
        }
        int aq_size = 0, vq_size = 0, sq_size = 0;
        packet_queue_stats(&is->audioq, nullptr, &aq_size, nullptr);
        packet_queue_stats(&is->videoq, nullptr, &vq_size, nullptr);
        packet_queue_stats(&is->subtitleq, nullptr, &sq_size, nullptr);
        if (settings.infinite_buffer < 1 &&
            (aq_size + vq_size + sq_size > MAX_QUEUE_SIZE ||
             (stream_has_enough_packets(is->audio_st, is->audio_stream, &is->audioq, &is->auddec) &&
              stream_has_enough_packets(is->video_st, is->video_stream, &is->videoq, &is->viddec) &&
              stream_has_enough_packets(is->subtitle_st, is->subtitle_stream, &is->subtitleq,
                                        &is->subdec)))) {
            wait_continue(is, wait_mutex);
            continue;
        }
        ret = av_read_frame(ic, pkt);
        if (ret < 0) {
            // The end of the input, or an I/O error (which ends the input just the same), or a file
            // whose demuxer keeps failing at the same place (a damaged index can ask for a packet
            // that cannot be allocated, again and again): the decoders drain what they have, and
            // the playback ends once it has been played out. A real-time input may recover.
            const bool io_error = ic->pb && ic->pb->error;
            if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF)
                read_failures++;
            const bool stuck = !is->realtime && read_failures >= MAX_READ_FAILURES;
            if ((ret == AVERROR_EOF || avio_feof(ic->pb) || io_error || stuck) && !is->eof) {
                if (is->video_stream >= 0)
                    packet_queue_put_nullpacket(&is->videoq, pkt, is->video_stream);
                if (is->audio_stream >= 0)
                    packet_queue_put_nullpacket(&is->audioq, pkt, is->audio_stream);
                if (is->subtitle_stream >= 0)
                    packet_queue_put_nullpacket(&is->subtitleq, pkt, is->subtitle_stream);
                is->eof = 1;
            }
            wait_continue(is, wait_mutex);
            continue;
        }
        is->eof = 0;
        read_failures = 0;
        AVStream* vst = is->video_st;
        if (pkt->stream_index == is->audio_stream) {
            put_packet(&is->audioq, &is->auddec, pkt);
        } else if (pkt->stream_index == is->video_stream && vst &&
                   !(vst->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            put_packet(&is->videoq, &is->viddec, pkt);
        } else if (pkt->stream_index == is->subtitle_stream) {
            put_packet(&is->subtitleq, &is->subdec, pkt);
        } else {
            av_packet_unref(pkt);
        }
    }
    ret = 0;
fail:
    if (ic && !is->ic)
        avformat_close_input(&ic);
    av_packet_free(&pkt);
    if (ret != 0) {
        SDL_Event event{};
        event.type = FF_QUIT_EVENT;
        event.user.data1 = is;
        SDL_PushEvent(&event);
    }
    if (wait_mutex)
        SDL_DestroyMutex(wait_mutex);
    return 0;
}

} // namespace zh

int engine_names_special_file(const char* path) {
    const char* local = path;
    av_strstart(path, "file:", &local);
    struct stat st;
    return stat(local, &st) == 0 && !S_ISREG(st.st_mode) ? 1 : 0;
}

namespace {

// The local path FFmpeg's file protocol would open for `url`, also inside the crypto protocol
// ("crypto:/dir/a.ts", "crypto+file:..."); null for every other protocol.
const char* local_file_of(const char* url) {
    for (;;) {
        const char* proto = avio_find_protocol_name(url);
        if (!proto)
            return nullptr;
        if (!strcmp(proto, "file"))
            return url;
        if (strcmp(proto, "crypto") ||
            (!av_strstart(url, "crypto+", &url) && !av_strstart(url, "crypto:", &url)))
            return nullptr;
    }
}

// Every open an input makes, the input itself and what its playlists (HLS segments and keys) or
// references name: a local file must be a regular one, with the context's protocol lists kept.
int guarded_io_open(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
                    AVDictionary** options) {
    const char* local = local_file_of(url);
    if (local && engine_names_special_file(local)) {
        av_log(s, AV_LOG_ERROR, "%s: not a regular file\n", url);
        return AVERROR(EPERM);
    }
    AVDictionary* none = nullptr;
    AVDictionary** opts = options ? options : &none;
    int err = av_dict_set(opts, "protocol_whitelist", s->protocol_whitelist, 0);
    if (err >= 0)
        err = av_dict_set(opts, "protocol_blacklist", s->protocol_blacklist, 0);
    if (err >= 0)
        err = avio_open2(pb, url, flags, &s->interrupt_callback, opts);
    av_dict_free(&none);
    return err;
}

// Every demuxer but "concat": its lists name further files that it opens with its own input
// contexts, past `io_open`, so that a FIFO named there would block the open.
const char* guarded_formats() {
    static const std::string list = [] {
        std::string names;
        void* it = nullptr;
        while (const AVInputFormat* f = av_demuxer_iterate(&it)) {
            if (strcmp(f->name, "concat") == 0)
                continue;
            if (!names.empty())
                names += ',';
            names += f->name;
        }
        return names;
    }();
    return list.c_str();
}

} // namespace

void engine_guard_input(AVFormatContext* ic) {
    ic->io_open = guarded_io_open;
    av_opt_set(ic, "format_whitelist", guarded_formats(), 0);
}
