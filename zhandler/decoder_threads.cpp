// The decoder threads. Each takes packets from its packet queue through the shared decode loop,
// passes video and audio through its filter graph and writes frames into its frame queue. After
// every seek each thread discards what lies before the seek target.
#include "zhandler/internal.h"

namespace zh {

std::atomic<DecoderErrorFn> decoder_error_fn{nullptr};

// True when the test seam asks this thread to fail now.
static bool injected_error(AVMediaType type, long long* frames) {
    DecoderErrorFn fn = decoder_error_fn;
    return fn && fn(type, ++*frames);
}

// Set while the video decoder thread runs; the audio thread's byte-seek wait depends on it.
static std::atomic<int> video_decoder_running{0};

// A decoder thread leaving while its queue still runs has failed: its stream will deliver nothing
// more. Mark it, and wake the demux thread, which then counts the stream as played out.
static void note_decoder_exit(VideoState* is, Decoder* d) {
    if (d->queue->abort_request)
        return;
    av_log(nullptr, AV_LOG_WARNING, "The %s decoder stopped on an error.\n",
           d->avctx ? av_get_media_type_string(d->avctx->codec_type) : "?");
    d->failed = 1;
    SDL_CondSignal(is->continue_read_thread);
}

static int cmp_audio_fmts(enum AVSampleFormat fmt1, int64_t channel_count1, enum AVSampleFormat fmt2,
                          int64_t channel_count2) {
    if (channel_count1 == 1 && channel_count2 == 1)
        return av_get_packed_sample_fmt(fmt1) != av_get_packed_sample_fmt(fmt2);
    return channel_count1 != channel_count2 || fmt1 != fmt2;
}

// Byte-seek mode: audio waits until the video side has taken up the target of the last seek, so
// that both start at the same place. Only while a video decoder runs that can get there (not for a
// cover picture, a played-out or failed video stream), and at most a bound once per seek
// (`given_up_serial` remembers the packet serial for which the bound ran out).
static void wait_for_video_target(VideoState* is, int* given_up_serial) {
    constexpr double kMaxWait = 2.0;
    const double deadline = clock_now() + kMaxWait;
    if (*given_up_serial == is->auddec.pkt_serial)
        return;
    for (;;) {
        // The video stream opens after the audio one: look it up every time.
        AVStream* vst = is->video_st;
        if (bridge.video_reached == bridge.seek_target_seconds || !vst ||
            (vst->disposition & AV_DISPOSITION_ATTACHED_PIC) || !video_decoder_running || is->viddec.failed ||
            is->viddec.finished == is->videoq.serial || is->audioq.abort_request)
            return;
        if (clock_now() > deadline) {
            *given_up_serial = is->auddec.pkt_serial;
            return;
        }
        av_usleep(AUDIO_PENDING_POLL_US);
    }
}

// Sound queued ahead before the sound device starts. Started before any sound is decoded, the
// device plays the first frame as soon as it comes and then silence until the demux thread has
// read the next packets (a gap in the first tenth of a second on a busy machine).
constexpr double kSoundAheadAtStart = 0.2;

void start_sound_device_if_ready(VideoState* is, bool no_wait) {
    if (is->sound_device_started || is->audioq.abort_request || is->sound_ready_at < 0)
        return;
    if (!no_wait && is->video_st && !is->pictures_ready && !is->viddec.failed &&
        is->viddec.finished != is->videoq.serial)
        return;
    if (is->sound_device_started.exchange(true))
        return;
    SDL_PauseAudioDevice(audio_dev, 0);
}

void sound_ready(VideoState* is) {
    double unset = -1;
    is->sound_ready_at.compare_exchange_strong(unset, clock_now());
    start_sound_device_if_ready(is, false);
}

// The sound is ready once: when enough sound is queued, or when nothing more comes for now (the
// end of the stream, the decoder gone).
static void start_sound_device(VideoState* is, bool* started) {
    if (*started)
        return;
    *started = true;
    sound_ready(is);
}

int audio_thread(void* arg) {
    VideoState* is = static_cast<VideoState*>(arg);
    AVFrame* frame = av_frame_alloc();
    int last_serial = -1;
    int wait_given_up_serial = -1;
    long long frames_decoded = 0;
    int ret = 0;
    // At another speed the graph's output is stretched: its samples get media times counted from
    // the first input frame since the graph was built.
    double tempo_origin = NAN;
    int64_t tempo_samples_out = 0;
    bool device_started = false;
    double queued_s = 0; // sound queued before the device started, of `queued_serial`
    int queued_serial = -1;
    if (!frame) {
        note_decoder_exit(is, &is->auddec);
        start_sound_device(is, &device_started);
        start_sound_device_if_ready(is, true);
        return AVERROR(ENOMEM);
    }
    do {
        int got_frame = decoder_decode_frame(&is->auddec, frame, nullptr);
        if (got_frame < 0)
            goto the_end;
        if (!got_frame)
            start_sound_device(is, &device_started); // the stream has ended
        if (got_frame && injected_error(AVMEDIA_TYPE_AUDIO, &frames_decoded)) {
            ret = AVERROR_INVALIDDATA;
            goto the_end;
        }
        if (got_frame) {
            int reconfigure =
                cmp_audio_fmts(is->audio_filter_src.fmt, is->audio_filter_src.ch_layout.nb_channels,
                               static_cast<AVSampleFormat>(frame->format), frame->ch_layout.nb_channels) ||
                av_channel_layout_compare(&is->audio_filter_src.ch_layout, &frame->ch_layout) ||
                is->audio_filter_src.freq != frame->sample_rate || is->auddec.pkt_serial != last_serial ||
                is->speed != is->audio_graph_speed;
            if (reconfigure) {
                char buf1[1024], buf2[1024];
                av_channel_layout_describe(&is->audio_filter_src.ch_layout, buf1, sizeof(buf1));
                av_channel_layout_describe(&frame->ch_layout, buf2, sizeof(buf2));
                av_log(nullptr, AV_LOG_DEBUG,
                       "Audio frame changed from rate:%d ch:%d fmt:%s layout:%s serial:%d to rate:%d ch:%d "
                       "fmt:%s layout:%s serial:%d\n",
                       is->audio_filter_src.freq, is->audio_filter_src.ch_layout.nb_channels,
                       av_get_sample_fmt_name(is->audio_filter_src.fmt), buf1, last_serial,
                       frame->sample_rate, frame->ch_layout.nb_channels,
                       av_get_sample_fmt_name(static_cast<AVSampleFormat>(frame->format)), buf2,
                       is->auddec.pkt_serial);
                is->audio_filter_src.fmt = static_cast<AVSampleFormat>(frame->format);
                av_channel_layout_uninit(&is->audio_filter_src.ch_layout);
                if (av_channel_layout_copy(&is->audio_filter_src.ch_layout, &frame->ch_layout) < 0)
                    goto the_end;
                is->audio_filter_src.freq = frame->sample_rate;
                last_serial = is->auddec.pkt_serial;
                if ((ret = configure_audio_filters(is, 1)) < 0)
                    goto the_end;
                tempo_origin = NAN;
                tempo_samples_out = 0;
            }
            if (std::isnan(tempo_origin) && frame->pts != AV_NOPTS_VALUE)
                tempo_origin = frame->pts * av_q2d(AVRational{1, frame->sample_rate});
            if ((ret = av_buffersrc_add_frame(is->in_audio_filter, frame)) < 0)
                goto the_end;

            while ((ret = av_buffersink_get_frame_flags(is->out_audio_filter, frame, 0)) >= 0) {
                AVRational tb = av_buffersink_get_time_base(is->out_audio_filter);
                Frame* af = frame_queue_peek_writable(&is->sampq);
                if (!af)
                    goto the_end;
                double pts = (frame->pts == AV_NOPTS_VALUE) ? NAN : frame->pts * av_q2d(tb);
                double duration = av_q2d(AVRational{frame->nb_samples, frame->sample_rate});
                const double graph_speed = is->audio_graph_speed;
                if (graph_speed != 1.0) {
                    pts = tempo_origin +
                          static_cast<double>(tempo_samples_out) / frame->sample_rate * graph_speed;
                    duration *= graph_speed;
                }
                tempo_samples_out += frame->nb_samples;
                const bool by_bytes = settings.seek_by_bytes == 1;
                if (bridge.audio_origin < 0 && !std::isnan(pts))
                    bridge.audio_origin = by_bytes ? pts : 0.0;
                if (by_bytes)
                    wait_for_video_target(is, &wait_given_up_serial);
                if (is->audio_pending && pts >= 0) {
                    if (bridge.first_audio_after_seek) {
                        bridge.first_audio_after_seek = 0;
                        av_frame_unref(frame);
                        continue;
                    }
                    if (pts - bridge.audio_origin < bridge.seek_target_seconds) {
                        av_frame_unref(frame);
                        continue;
                    }
                    is->audio_pending = 0;
                }
                af->pts = pts;
                af->pos = frame->pkt_pos;
                af->serial = is->auddec.pkt_serial;
                af->duration = duration;
                af->speed = graph_speed;
                av_frame_move_ref(af->frame, frame);
                if (!device_started) {
                    if (af->serial != queued_serial) {
                        queued_serial = af->serial;
                        queued_s = 0;
                    }
                    queued_s += af->duration;
                }
                frame_queue_push(&is->sampq);
                if (!device_started && (queued_s >= kSoundAheadAtStart || frame_queue_is_full(&is->sampq)))
                    start_sound_device(is, &device_started);
                if (is->audioq.serial != is->auddec.pkt_serial)
                    break;
            }
            if (ret == AVERROR_EOF)
                is->auddec.finished = is->auddec.pkt_serial;
        }
    } while (ret >= 0 || ret == AVERROR(EAGAIN) || ret == AVERROR_EOF);
the_end:
    note_decoder_exit(is, &is->auddec);
    start_sound_device(is, &device_started);
    start_sound_device_if_ready(is, true);
    avfilter_graph_free(&is->agraph);
    av_frame_free(&frame);
    return ret;
}

static int get_video_frame(VideoState* is, AVFrame* frame) {
    int got_picture = decoder_decode_frame(&is->viddec, frame, nullptr);
    if (got_picture < 0)
        return -1;
    if (got_picture) {
        double dpts = NAN;
        if (frame->pts != AV_NOPTS_VALUE)
            dpts = av_q2d(is->video_st.load()->time_base) * frame->pts;
        frame->sample_aspect_ratio = av_guess_sample_aspect_ratio(is->ic, is->video_st, frame);
        if (settings.framedrop > 0 ||
            (settings.framedrop && get_master_sync_type(is) != AV_SYNC_VIDEO_MASTER)) {
            if (frame->pts != AV_NOPTS_VALUE) {
                double diff = dpts - get_master_clock(is);
                int nb_packets = 0;
                packet_queue_stats(&is->videoq, &nb_packets, nullptr, nullptr);
                // A picture is dropped before it is queued only when it is later than the
                // smallest sync threshold: one a few milliseconds late is shown at once and stays
                // within the threshold, and dropping it would leave a gap for nothing.
                if (!std::isnan(diff) && fabs(diff) < AV_NOSYNC_THRESHOLD &&
                    diff - is->frame_last_filter_delay < -AV_SYNC_THRESHOLD_MIN &&
                    is->viddec.pkt_serial == clock_serial(&is->vidclk) && nb_packets) {
                    is->frame_drops_early++;
                    is->progress++;
                    av_frame_unref(frame);
                    got_picture = 0;
                }
            }
        }
    }
    return got_picture;
}

int video_thread(void* arg) {
    VideoState* is = static_cast<VideoState*>(arg);
    AVFrame* frame = av_frame_alloc();
    AVStream* st = is->video_st;
    AVRational stream_tb = st->time_base;
    AVRational tb = stream_tb;
    AVRational frame_rate = av_guess_frame_rate(is->ic, st, nullptr);
    AVFilterGraph* graph = nullptr;
    AVFilterContext *filt_out = nullptr, *filt_in = nullptr;
    int last_w = 0, last_h = 0, last_format = -2, last_serial = -1, last_vfilter_idx = 0;
    bool use_graph = true;
    bool armed = true;
    double file_end = NAN;
    if (is->input_duration != AV_NOPTS_VALUE && is->input_duration > 0)
        file_end =
            (is->input_duration +
             (is->input_start_time != AV_NOPTS_VALUE ? static_cast<int64_t>(is->input_start_time) : 0)) /
            static_cast<double>(AV_TIME_BASE);
    long long frames_decoded = 0;
    int ret = 0;
    if (!frame) {
        note_decoder_exit(is, &is->viddec);
        return AVERROR(ENOMEM);
    }
    video_decoder_running = 1;

    auto rebuild_if_needed = [&]() -> int {
        if (last_w != frame->width || last_h != frame->height || last_format != frame->format ||
            last_serial != is->viddec.pkt_serial || last_vfilter_idx != 0 || !graph) {
            const char* f1 = av_get_pix_fmt_name(static_cast<AVPixelFormat>(last_format));
            const char* f2 = av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format));
            av_log(nullptr, AV_LOG_DEBUG,
                   "Video frame changed from size:%dx%d format:%s serial:%d to size:%dx%d format:%s "
                   "serial:%d\n",
                   last_w, last_h, f1 ? f1 : "none", last_serial, frame->width, frame->height,
                   f2 ? f2 : "none", is->viddec.pkt_serial);
            avfilter_graph_free(&graph);
            graph = avfilter_graph_alloc();
            if (!graph)
                return AVERROR(ENOMEM);
            graph->nb_threads = settings.filter_threads;
            int r = configure_video_filters(graph, is, frame);
            if (r < 0) {
                SDL_Event event{};
                event.type = FF_QUIT_EVENT;
                event.user.data1 = is;
                SDL_PushEvent(&event);
                return r;
            }
            filt_in = is->in_video_filter;
            filt_out = is->out_video_filter;
            last_w = frame->width;
            last_h = frame->height;
            last_format = frame->format;
            last_serial = is->viddec.pkt_serial;
            last_vfilter_idx = 0;
            frame_rate = av_buffersink_get_frame_rate(filt_out);
        }
        return 0;
    };

    for (;;) {
        ret = get_video_frame(is, frame);
        if (ret < 0)
            goto the_end;
        if (!ret)
            continue;
        if (injected_error(AVMEDIA_TYPE_VIDEO, &frames_decoded))
            goto the_end;

        bool through_graph = use_graph;
        if (through_graph) {
            if ((ret = rebuild_if_needed()) < 0)
                goto the_end;
            ret = av_buffersrc_add_frame(filt_in, frame);
            if (ret < 0)
                goto the_end;
        }
        while (ret >= 0) {
            if (through_graph) {
                is->frame_last_returned_time = av_gettime_relative() / 1000000.0;
                ret = av_buffersink_get_frame_flags(filt_out, frame, 0);
                if (ret < 0) {
                    if (ret == AVERROR_EOF)
                        is->viddec.finished = is->viddec.pkt_serial;
                    ret = 0;
                    break;
                }
                is->frame_last_filter_delay =
                    av_gettime_relative() / 1000000.0 - is->frame_last_returned_time;
                if (fabs(is->frame_last_filter_delay) > AV_NOSYNC_THRESHOLD / 10.0)
                    is->frame_last_filter_delay = 0;
                tb = av_buffersink_get_time_base(filt_out);
            } else {
                tb = stream_tb;
            }
            double duration =
                (frame_rate.num && frame_rate.den) ? av_q2d(AVRational{frame_rate.den, frame_rate.num}) : 0;
            double pts = (frame->pts == AV_NOPTS_VALUE) ? NAN : frame->pts * av_q2d(tb);
            // A picture's own duration where the file gives one (variable frame rate, a slideshow,
            // a last picture held): the last picture is shown for that long.
            // Never beyond the end of the file, where it says where that is.
            const double own = frame->pkt_duration > 0 ? frame->pkt_duration * av_q2d(tb) : 0;
            if (own > 0 && own <= is->max_frame_duration &&
                (std::isnan(pts) || std::isnan(file_end) || pts + own <= file_end + 0.1))
                duration = own;
            const bool by_bytes = settings.seek_by_bytes == 1;
            if (bridge.video_origin < 0 && !std::isnan(pts))
                bridge.video_origin = by_bytes ? pts : 0.0;
            if (by_bytes && armed && !std::isnan(pts)) {
                armed = false;
                double reached = pts - bridge.video_origin;
                bridge.seek_target_seconds = reached;
                bridge.video_reached = reached;
            }
            if (is->video_pending && pts >= 0) {
                if (pts - bridge.video_origin < bridge.seek_target_seconds) {
                    av_frame_unref(frame);
                    use_graph = false;
                    if (through_graph)
                        continue;
                    break;
                }
                armed = true;
                is->video_pending = 0;
                use_graph = true;
                if (!through_graph) {
                    if ((ret = rebuild_if_needed()) < 0)
                        goto the_end;
                    if ((ret = av_buffersrc_add_frame(filt_in, frame)) < 0)
                        goto the_end;
                    through_graph = true;
                    continue;
                }
            }
            ret = queue_picture(is, frame, pts, duration, frame->pkt_pos, is->viddec.pkt_serial);
            av_frame_unref(frame);
            if (is->videoq.serial != is->viddec.pkt_serial)
                break;
            if (!through_graph)
                break;
        }
        if (ret < 0)
            goto the_end;
    }
the_end:
    note_decoder_exit(is, &is->viddec);
    video_decoder_running = 0;
    avfilter_graph_free(&graph);
    av_frame_free(&frame);
    return 0;
}

int subtitle_thread(void* arg) {
    VideoState* is = static_cast<VideoState*>(arg);
    for (;;) {
        Frame* sp = frame_queue_peek_writable(&is->subpq);
        if (!sp)
            return 0;
        int got_subtitle = decoder_decode_frame(&is->subdec, nullptr, &sp->sub);
        if (got_subtitle < 0)
            break;
        if (got_subtitle && textsubs_take(&sp->sub, is->subdec.pkt_serial)) {
            avsubtitle_free(&sp->sub);
            continue;
        }
        if (got_subtitle && sp->sub.format == 0) {
            double pts = 0;
            if (sp->sub.pts != AV_NOPTS_VALUE)
                pts = sp->sub.pts / static_cast<double>(AV_TIME_BASE);
            sp->pts = pts;
            sp->serial = is->subdec.pkt_serial;
            sp->width = is->subdec.avctx->width;
            sp->height = is->subdec.avctx->height;
            sp->uploaded = 0;
            if (is->subtitle_pending && pts >= 0) {
                if (pts < bridge.seek_target_seconds && settings.seek_by_bytes != 1) {
                    avsubtitle_free(&sp->sub);
                    continue;
                }
                is->subtitle_pending = 0;
            }
            frame_queue_push(&is->subpq);
        } else if (got_subtitle) {
            avsubtitle_free(&sp->sub);
        }
    }
    return 0;
}

int video_decoder_is_running() {
    return video_decoder_running;
}

} // namespace zh
