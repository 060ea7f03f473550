// Decoders, decoder threads and filter graphs. Each decoder thread takes packets from its packet
// queue, decodes them, passes video and audio through a filter graph and writes frames into its
// frame queue. After every seek each thread discards what lies before the seek target.
#include <string>

#include "zhandler/internal.h"

namespace zh {

// Set while the video decoder thread runs; the audio thread's byte-seek wait depends on it.
static std::atomic<int> video_decoder_running{0};

static std::mutex chain_lock;
static std::string last_chain;

void set_last_video_filter_chain(const char* chain) {
    std::lock_guard<std::mutex> g(chain_lock);
    last_chain = chain;
}

void last_video_filter_chain(char* buf, size_t size) {
    std::lock_guard<std::mutex> g(chain_lock);
    av_strlcpy(buf, last_chain.c_str(), size);
}

int decoder_init(Decoder* d, AVCodecContext* avctx, PacketQueue* queue, SDL_cond* empty_queue_cond) {
    d->pkt = av_packet_alloc();
    if (!d->pkt)
        return AVERROR(ENOMEM);
    d->avctx = avctx;
    d->queue = queue;
    d->empty_queue_cond = empty_queue_cond;
    d->start_pts = AV_NOPTS_VALUE;
    d->start_pts_tb = AVRational{0, 1};
    d->next_pts = AV_NOPTS_VALUE;
    d->next_pts_tb = AVRational{0, 1};
    d->pkt_serial = -1;
    d->finished = 0;
    d->packet_pending = 0;
    d->faulty_dts = 0;
    d->faulty_pts = 0;
    return 0;
}

static int decoder_decode_frame(Decoder* d, AVFrame* frame, AVSubtitle* sub) {
    int ret = AVERROR(EAGAIN);
    for (;;) {
        if (d->queue->serial == d->pkt_serial) {
            do {
                if (d->queue->abort_request)
                    return -1;
                switch (d->avctx->codec_type) {
                case AVMEDIA_TYPE_VIDEO:
                    ret = avcodec_receive_frame(d->avctx, frame);
                    if (ret >= 0) {
                        frame->pts = frame->best_effort_timestamp;
                        d->faulty_dts = d->avctx->pts_correction_num_faulty_dts;
                        d->faulty_pts = d->avctx->pts_correction_num_faulty_pts;
                    }
                    break;
                case AVMEDIA_TYPE_AUDIO:
                    ret = avcodec_receive_frame(d->avctx, frame);
                    if (ret >= 0) {
                        AVRational tb{1, frame->sample_rate};
                        if (frame->pts != AV_NOPTS_VALUE)
                            frame->pts = av_rescale_q(frame->pts, d->avctx->pkt_timebase, tb);
                        else if (d->next_pts != AV_NOPTS_VALUE)
                            frame->pts = av_rescale_q(d->next_pts, d->next_pts_tb, tb);
                        if (frame->pts != AV_NOPTS_VALUE) {
                            d->next_pts = frame->pts + frame->nb_samples;
                            d->next_pts_tb = tb;
                        }
                    }
                    break;
                default:
                    break;
                }
                if (ret == AVERROR_EOF) {
                    d->finished = d->pkt_serial;
                    avcodec_flush_buffers(d->avctx);
                    return 0;
                }
                if (ret >= 0)
                    return 1;
            } while (ret != AVERROR(EAGAIN));
        }

        do {
            int nb_packets = 0;
            packet_queue_stats(d->queue, &nb_packets, nullptr, nullptr);
            if (nb_packets == 0)
                SDL_CondSignal(d->empty_queue_cond);
            if (d->packet_pending) {
                d->packet_pending = 0;
            } else {
                int old_serial = d->pkt_serial;
                if (packet_queue_get(d->queue, d->pkt, &d->pkt_serial) < 0)
                    return -1;
                if (old_serial != d->pkt_serial) {
                    avcodec_flush_buffers(d->avctx);
                    d->finished = 0;
                    d->next_pts = d->start_pts;
                    d->next_pts_tb = d->start_pts_tb;
                }
            }
            if (d->queue->serial == d->pkt_serial)
                break;
            if (!is_flush_packet(d->pkt))
                av_packet_unref(d->pkt);
        } while (true);

        if (is_flush_packet(d->pkt)) {
            avcodec_flush_buffers(d->avctx);
            d->finished = 0;
            d->next_pts = d->start_pts;
            d->next_pts_tb = d->start_pts_tb;
            d->pkt->data = nullptr;
            d->pkt->size = 0;
            continue;
        }

        if (d->avctx->codec_type == AVMEDIA_TYPE_SUBTITLE) {
            int got_frame = 0;
            ret = avcodec_decode_subtitle2(d->avctx, sub, &got_frame, d->pkt);
            if (ret < 0) {
                ret = AVERROR(EAGAIN);
            } else {
                if (got_frame && !d->pkt->data) {
                    d->packet_pending = 1;
                }
                ret = got_frame ? 0 : (d->pkt->data ? AVERROR(EAGAIN) : AVERROR_EOF);
            }
            if (!d->packet_pending)
                av_packet_unref(d->pkt);
        } else {
            if (avcodec_send_packet(d->avctx, d->pkt) == AVERROR(EAGAIN)) {
                av_log(d->avctx, AV_LOG_ERROR,
                       "Receive_frame and send_packet both returned EAGAIN, which is an API violation.\n");
                d->packet_pending = 1;
            } else {
                av_packet_unref(d->pkt);
            }
        }
        if (d->avctx->codec_type == AVMEDIA_TYPE_SUBTITLE) {
            if (ret >= 0)
                return 1;
            if (ret == AVERROR_EOF) {
                d->finished = d->pkt_serial;
                return 0;
            }
        }
    }
}

void decoder_destroy(Decoder* d) {
    av_packet_free(&d->pkt);
    avcodec_free_context(&d->avctx);
}

void decoder_abort(Decoder* d, FrameQueue* fq) {
    packet_queue_abort(d->queue);
    frame_queue_signal(fq);
    SDL_WaitThread(d->decoder_tid, nullptr);
    d->decoder_tid = nullptr;
    packet_queue_flush(d->queue);
}

static int decoder_start(Decoder* d, int (*fn)(void*), const char* thread_name, void* arg) {
    packet_queue_start(d->queue);
    d->decoder_tid = SDL_CreateThread(fn, thread_name, arg);
    if (!d->decoder_tid) {
        av_log(nullptr, AV_LOG_ERROR, "SDL_CreateThread(): %s\n", SDL_GetError());
        return AVERROR(ENOMEM);
    }
    return 0;
}

// ---- Filter graphs ------------------------------------------------------------------------------

static int configure_filtergraph(AVFilterGraph* graph, AVFilterContext* source_ctx, AVFilterContext* sink_ctx,
                                 AVFilterContext** chain, int nb_chain) {
    AVFilterContext* prev = source_ctx;
    for (int i = 0; i < nb_chain; i++) {
        int ret = avfilter_link(prev, 0, chain[i], 0);
        if (ret < 0)
            return ret;
        prev = chain[i];
    }
    int ret = avfilter_link(prev, 0, sink_ctx, 0);
    if (ret < 0)
        return ret;
    return avfilter_graph_config(graph, nullptr);
}

static double get_rotation(AVStream* st) {
    const uint8_t* displaymatrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    double theta = 0;
    if (displaymatrix)
        theta = -av_display_rotation_get(reinterpret_cast<const int32_t*>(displaymatrix));
    theta -= 360 * floor(theta / 360 + 0.9 / 360);
    if (fabs(theta - 90 * round(theta / 90)) > 2)
        av_log(nullptr, AV_LOG_WARNING,
               "Odd rotation angle.\nIf you want to help, upload a sample of this file and report it "
               "to the Velmo developers.\n");
    return theta;
}

static void build_scaler_args(std::string* out) {
    const AVDictionaryEntry* e = nullptr;
    while ((e = av_dict_get(sws_dict, "", e, AV_DICT_IGNORE_SUFFIX))) {
        if (!strcmp(e->key, "sws_flags"))
            *out += std::string("flags=") + e->value + ":";
        else
            *out += std::string(e->key) + "=" + e->value + ":";
    }
    if (!out->empty())
        out->pop_back();
}

static int configure_video_filters(AVFilterGraph* graph, VideoState* is, AVFrame* frame) {
    enum AVPixelFormat pix_fmts[32];
    renderer_pix_fmts(pix_fmts, 32);
    std::string sws_flags;
    build_scaler_args(&sws_flags);
    graph->scale_sws_opts = sws_flags.empty() ? nullptr : av_strdup(sws_flags.c_str());

    AVStream* st = is->video_st;
    AVCodecParameters* codecpar = st->codecpar;
    AVRational fr = av_guess_frame_rate(is->ic, st, nullptr);
    char buffersrc_args[256];
    snprintf(buffersrc_args, sizeof(buffersrc_args),
             "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", frame->width, frame->height,
             frame->format, st->time_base.num, st->time_base.den, codecpar->sample_aspect_ratio.num,
             FFMAX(codecpar->sample_aspect_ratio.den, 1));
    if (fr.num && fr.den)
        av_strlcatf(buffersrc_args, sizeof(buffersrc_args), ":frame_rate=%d/%d", fr.num, fr.den);

    AVFilterContext *filt_src = nullptr, *filt_out = nullptr;
    int ret = avfilter_graph_create_filter(&filt_src, avfilter_get_by_name("buffer"), "velmo_buffer",
                                           buffersrc_args, nullptr, graph);
    if (ret < 0)
        return ret;
    ret = avfilter_graph_create_filter(&filt_out, avfilter_get_by_name("buffersink"), "velmo_buffersink",
                                       nullptr, nullptr, graph);
    if (ret < 0)
        return ret;
    ret = av_opt_set_int_list(filt_out, "pix_fmts", pix_fmts, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
    if (ret < 0)
        return ret;

    AVFilterContext* chain[2];
    int nb_chain = 0;
    std::string names;
    auto add = [&](const char* name, const char* arg) -> int {
        AVFilterContext* f = nullptr;
        std::string inst = std::string("velmo_") + name + std::to_string(nb_chain);
        int r =
            avfilter_graph_create_filter(&f, avfilter_get_by_name(name), inst.c_str(), arg, nullptr, graph);
        if (r < 0)
            return r;
        chain[nb_chain++] = f;
        names += name;
        if (arg)
            names += std::string("=") + arg;
        names += ",";
        return 0;
    };
    if (settings.autorotate) {
        double theta = get_rotation(st);
        if (fabs(theta - 90) < 1.0) {
            ret = add("transpose", "clock");
        } else if (fabs(theta - 180) < 1.0) {
            ret = add("hflip", nullptr);
            if (ret >= 0)
                ret = add("vflip", nullptr);
        } else if (fabs(theta - 270) < 1.0) {
            ret = add("transpose", "cclock");
        } else if (fabs(theta) > 1.0) {
            char rotate_buf[64];
            snprintf(rotate_buf, sizeof(rotate_buf), "%f*PI/180", theta);
            ret = add("rotate", rotate_buf);
        }
        if (ret < 0)
            return ret;
    }
    ret = configure_filtergraph(graph, filt_src, filt_out, chain, nb_chain);
    if (ret < 0)
        return ret;
    set_last_video_filter_chain(names.c_str());
    is->in_video_filter = filt_src;
    is->out_video_filter = filt_out;
    return 0;
}

static int configure_audio_filters(VideoState* is, int force_output_format) {
    static const enum AVSampleFormat sample_fmts[] = {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_NONE};
    avfilter_graph_free(&is->agraph);
    if (!(is->agraph = avfilter_graph_alloc()))
        return AVERROR(ENOMEM);
    is->agraph->nb_threads = settings.filter_threads;

    std::string aresample;
    const AVDictionaryEntry* e = nullptr;
    while ((e = av_dict_get(swr_opts, "", e, AV_DICT_IGNORE_SUFFIX)))
        aresample += std::string(e->key) + "=" + e->value + ":";
    if (!aresample.empty())
        aresample.pop_back();
    av_opt_set(is->agraph, "aresample_swr_opts", aresample.c_str(), 0);

    char layout_name[256] = {0};
    av_channel_layout_describe(&is->audio_filter_src.ch_layout, layout_name, sizeof(layout_name));
    char asrc_args[512];
    snprintf(asrc_args, sizeof(asrc_args), "sample_rate=%d:sample_fmt=%s:channels=%d:time_base=%d/%d",
             is->audio_filter_src.freq, av_get_sample_fmt_name(is->audio_filter_src.fmt),
             is->audio_filter_src.ch_layout.nb_channels, 1, is->audio_filter_src.freq);
    if (is->audio_filter_src.ch_layout.order == AV_CHANNEL_ORDER_NATIVE)
        av_strlcatf(asrc_args, sizeof(asrc_args), ":channel_layout=%s", layout_name);

    AVFilterContext *filt_asrc = nullptr, *filt_asink = nullptr;
    int ret = avfilter_graph_create_filter(&filt_asrc, avfilter_get_by_name("abuffer"), "velmo_abuffer",
                                           asrc_args, nullptr, is->agraph);
    if (ret < 0)
        goto end;
    ret = avfilter_graph_create_filter(&filt_asink, avfilter_get_by_name("abuffersink"), "velmo_abuffersink",
                                       nullptr, nullptr, is->agraph);
    if (ret < 0)
        goto end;
    if ((ret = av_opt_set_int_list(filt_asink, "sample_fmts", sample_fmts, AV_SAMPLE_FMT_NONE,
                                   AV_OPT_SEARCH_CHILDREN)) < 0)
        goto end;
    if ((ret = av_opt_set_int(filt_asink, "all_channel_counts", force_output_format ? 0 : 1,
                              AV_OPT_SEARCH_CHILDREN)) < 0)
        goto end;
    if (force_output_format) {
        char tgt_layout[256] = {0};
        av_channel_layout_describe(&is->audio_tgt.ch_layout, tgt_layout, sizeof(tgt_layout));
        int sample_rates[2] = {is->audio_tgt.freq, -1};
        if ((ret = av_opt_set(filt_asink, "ch_layouts", tgt_layout, AV_OPT_SEARCH_CHILDREN)) < 0)
            goto end;
        if ((ret = av_opt_set_int_list(filt_asink, "sample_rates", sample_rates, -1,
                                       AV_OPT_SEARCH_CHILDREN)) < 0)
            goto end;
    }
    if ((ret = configure_filtergraph(is->agraph, filt_asrc, filt_asink, nullptr, 0)) < 0)
        goto end;
    is->in_audio_filter = filt_asrc;
    is->out_audio_filter = filt_asink;
end:
    if (ret < 0)
        avfilter_graph_free(&is->agraph);
    return ret;
}

static int cmp_audio_fmts(enum AVSampleFormat fmt1, int64_t channel_count1, enum AVSampleFormat fmt2,
                          int64_t channel_count2) {
    if (channel_count1 == 1 && channel_count2 == 1)
        return av_get_packed_sample_fmt(fmt1) != av_get_packed_sample_fmt(fmt2);
    return channel_count1 != channel_count2 || fmt1 != fmt2;
}

// ---- Decoder threads ------------------------------------------------------------------------------

static int audio_thread(void* arg) {
    VideoState* is = static_cast<VideoState*>(arg);
    AVFrame* frame = av_frame_alloc();
    int last_serial = -1;
    int ret = 0;
    if (!frame)
        return AVERROR(ENOMEM);
    AVStream* vst_at_start = is->video_st;
    do {
        int got_frame = decoder_decode_frame(&is->auddec, frame, nullptr);
        if (got_frame < 0)
            goto the_end;
        if (got_frame) {
            int reconfigure =
                cmp_audio_fmts(is->audio_filter_src.fmt, is->audio_filter_src.ch_layout.nb_channels,
                               static_cast<AVSampleFormat>(frame->format), frame->ch_layout.nb_channels) ||
                av_channel_layout_compare(&is->audio_filter_src.ch_layout, &frame->ch_layout) ||
                is->audio_filter_src.freq != frame->sample_rate || is->auddec.pkt_serial != last_serial;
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
            }
            if ((ret = av_buffersrc_add_frame(is->in_audio_filter, frame)) < 0)
                goto the_end;

            while ((ret = av_buffersink_get_frame_flags(is->out_audio_filter, frame, 0)) >= 0) {
                AVRational tb = av_buffersink_get_time_base(is->out_audio_filter);
                Frame* af = frame_queue_peek_writable(&is->sampq);
                if (!af)
                    goto the_end;
                double pts = (frame->pts == AV_NOPTS_VALUE) ? NAN : frame->pts * av_q2d(tb);
                const bool by_bytes = settings.seek_by_bytes == 1;
                if (bridge.audio_origin < 0 && !std::isnan(pts))
                    bridge.audio_origin = by_bytes ? pts : 0.0;
                if (by_bytes) {
                    // Wait until the video side has taken up the last seek target, but only while a video
                    // decoder runs that can get there (not for cover pictures or a finished video stream).
                    while (bridge.video_reached != bridge.seek_target_seconds && video_decoder_running &&
                           vst_at_start && !(vst_at_start->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
                           is->viddec.finished != is->videoq.serial && !is->audioq.abort_request)
                        av_usleep(AUDIO_PENDING_POLL_US);
                }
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
                af->duration = av_q2d(AVRational{frame->nb_samples, frame->sample_rate});
                av_frame_move_ref(af->frame, frame);
                frame_queue_push(&is->sampq);
                if (is->audioq.serial != is->auddec.pkt_serial)
                    break;
            }
            if (ret == AVERROR_EOF)
                is->auddec.finished = is->auddec.pkt_serial;
        }
    } while (ret >= 0 || ret == AVERROR(EAGAIN) || ret == AVERROR_EOF);
the_end:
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
                if (!std::isnan(diff) && fabs(diff) < AV_NOSYNC_THRESHOLD &&
                    diff - is->frame_last_filter_delay < 0 &&
                    is->viddec.pkt_serial == clock_serial(&is->vidclk) && nb_packets) {
                    is->frame_drops_early++;
                    av_frame_unref(frame);
                    got_picture = 0;
                }
            }
        }
    }
    return got_picture;
}

static int video_thread(void* arg) {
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
    int ret = 0;
    if (!frame)
        return AVERROR(ENOMEM);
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
    video_decoder_running = 0;
    avfilter_graph_free(&graph);
    av_frame_free(&frame);
    return 0;
}

static int subtitle_thread(void* arg) {
    VideoState* is = static_cast<VideoState*>(arg);
    for (;;) {
        Frame* sp = frame_queue_peek_writable(&is->subpq);
        if (!sp)
            return 0;
        int got_subtitle = decoder_decode_frame(&is->subdec, nullptr, &sp->sub);
        if (got_subtitle < 0)
            break;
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

// ---- Stream components ----------------------------------------------------------------------------

static AVDictionary* filter_codec_opts(AVDictionary* opts, enum AVCodecID codec_id, AVFormatContext* s,
                                       AVStream* st, const AVCodec* codec) {
    AVDictionary* ret = nullptr;
    const AVDictionaryEntry* t = nullptr;
    int flags = s->oformat ? AV_OPT_FLAG_ENCODING_PARAM : AV_OPT_FLAG_DECODING_PARAM;
    const AVClass* cc = avcodec_get_class();
    if (!codec)
        codec = avcodec_find_decoder(codec_id);
    switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        flags |= AV_OPT_FLAG_VIDEO_PARAM;
        break;
    case AVMEDIA_TYPE_AUDIO:
        flags |= AV_OPT_FLAG_AUDIO_PARAM;
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        flags |= AV_OPT_FLAG_SUBTITLE_PARAM;
        break;
    default:
        break;
    }
    while ((t = av_dict_get(opts, "", t, AV_DICT_IGNORE_SUFFIX))) {
        if (av_opt_find(&cc, t->key, nullptr, flags, AV_OPT_SEARCH_FAKE_OBJ) ||
            (codec && codec->priv_class &&
             av_opt_find(const_cast<const AVClass**>(&codec->priv_class), t->key, nullptr, flags,
                         AV_OPT_SEARCH_FAKE_OBJ)))
            av_dict_set(&ret, t->key, t->value, 0);
    }
    return ret;
}

AVDictionary** setup_find_stream_info_opts(AVFormatContext* s, AVDictionary* codec_opts_in) {
    if (!s->nb_streams)
        return nullptr;
    AVDictionary** opts = static_cast<AVDictionary**>(av_calloc(s->nb_streams, sizeof(*opts)));
    if (!opts)
        return nullptr;
    for (unsigned i = 0; i < s->nb_streams; i++)
        opts[i] =
            filter_codec_opts(codec_opts_in, s->streams[i]->codecpar->codec_id, s, s->streams[i], nullptr);
    return opts;
}

int stream_component_open(VideoState* is, int stream_index) {
    AVFormatContext* ic = is->ic;
    if (stream_index < 0 || stream_index >= static_cast<int>(ic->nb_streams))
        return -1;
    AVCodecContext* avctx = avcodec_alloc_context3(nullptr);
    if (!avctx)
        return AVERROR(ENOMEM);
    AVDictionary* opts = nullptr;
    const AVDictionaryEntry* t = nullptr;
    const AVCodec* codec;
    int ret = avcodec_parameters_to_context(avctx, ic->streams[stream_index]->codecpar);
    if (ret < 0)
        goto fail;
    avctx->pkt_timebase = ic->streams[stream_index]->time_base;

    codec = avcodec_find_decoder(avctx->codec_id);
    switch (avctx->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        is->last_audio_stream = stream_index;
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        is->last_subtitle_stream = stream_index;
        break;
    case AVMEDIA_TYPE_VIDEO:
        is->last_video_stream = stream_index;
        break;
    default:
        break;
    }
    if (!codec) {
        av_log(nullptr, AV_LOG_WARNING, "No decoder could be found for codec %s\n",
               avcodec_get_name(avctx->codec_id));
        ret = AVERROR(EINVAL);
        goto fail;
    }
    avctx->codec_id = codec->id;
    avctx->lowres = settings.lowres;
    if (settings.fast)
        avctx->flags2 |= AV_CODEC_FLAG2_FAST;

    opts = filter_codec_opts(codec_opts, avctx->codec_id, ic, ic->streams[stream_index], codec);
    if (!av_dict_get(opts, "threads", nullptr, 0))
        av_dict_set(&opts, "threads", "auto", 0);
    if (settings.lowres)
        av_dict_set_int(&opts, "lowres", settings.lowres, 0);
    // Decoded frames are always reference-counted with the current libraries.
    if ((ret = avcodec_open2(avctx, codec, &opts)) < 0)
        goto fail;
    if ((t = av_dict_get(opts, "", nullptr, AV_DICT_IGNORE_SUFFIX))) {
        av_log(nullptr, AV_LOG_ERROR, "Option %s not found.\n", t->key);
        ret = AVERROR_OPTION_NOT_FOUND;
        goto fail;
    }

    is->eof = 0;
    ic->streams[stream_index]->discard = AVDISCARD_DEFAULT;
    switch (avctx->codec_type) {
    case AVMEDIA_TYPE_AUDIO: {
        is->audio_filter_src.freq = avctx->sample_rate;
        av_channel_layout_uninit(&is->audio_filter_src.ch_layout);
        if (avctx->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && av_channel_layout_check(&avctx->ch_layout))
            ret = av_channel_layout_copy(&is->audio_filter_src.ch_layout, &avctx->ch_layout);
        else
            is->audio_filter_src.ch_layout =
                AVChannelLayout{AV_CHANNEL_ORDER_UNSPEC, avctx->ch_layout.nb_channels, {0}, nullptr};
        if (ret < 0)
            goto fail;
        is->audio_filter_src.fmt = avctx->sample_fmt;
        if ((ret = configure_audio_filters(is, 0)) < 0)
            goto fail;
        AVFilterContext* sink = is->out_audio_filter;
        int sample_rate = av_buffersink_get_sample_rate(sink);
        AVChannelLayout ch_layout{};
        ret = av_buffersink_get_ch_layout(sink, &ch_layout);
        if (ret < 0)
            goto fail;
        ret = open_audio_device(is, &ch_layout, ch_layout.nb_channels, sample_rate, &is->audio_tgt);
        av_channel_layout_uninit(&ch_layout);
        if (ret < 0)
            goto fail;
        is->audio_hw_buf_size = ret;
        av_channel_layout_uninit(&is->audio_src.ch_layout);
        av_channel_layout_copy(&is->audio_src.ch_layout, &is->audio_tgt.ch_layout);
        is->audio_src.freq = is->audio_tgt.freq;
        is->audio_src.fmt = is->audio_tgt.fmt;
        is->audio_src.frame_size = is->audio_tgt.frame_size;
        is->audio_src.bytes_per_sec = is->audio_tgt.bytes_per_sec;
        is->audio_buf_size = 0;
        is->audio_buf_index = 0;
        is->audio_stream = stream_index;
        is->audio_st = ic->streams[stream_index];
        if ((ret = decoder_init(&is->auddec, avctx, &is->audioq, is->continue_read_thread)) < 0)
            goto fail;
        if ((ic->iformat->flags & (AVFMT_NOBINSEARCH | AVFMT_NOGENSEARCH | AVFMT_NO_BYTE_SEEK)) &&
            !ic->iformat->read_seek) {
            is->auddec.start_pts = is->audio_st.load()->start_time;
            is->auddec.start_pts_tb = is->audio_st.load()->time_base;
        }
        if ((ret = decoder_start(&is->auddec, audio_thread, "audio_decoder", is)) < 0)
            goto out;
        SDL_PauseAudioDevice(audio_dev, 0);
        break;
    }
    case AVMEDIA_TYPE_VIDEO:
        is->video_stream = stream_index;
        is->video_st = ic->streams[stream_index];
        if ((ret = decoder_init(&is->viddec, avctx, &is->videoq, is->continue_read_thread)) < 0)
            goto fail;
        if ((ret = decoder_start(&is->viddec, video_thread, "video_decoder", is)) < 0)
            goto out;
        is->queue_attachments_req = 1;
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        is->subtitle_stream = stream_index;
        is->subtitle_st = ic->streams[stream_index];
        if ((ret = decoder_init(&is->subdec, avctx, &is->subtitleq, is->continue_read_thread)) < 0)
            goto fail;
        if ((ret = decoder_start(&is->subdec, subtitle_thread, "subtitle_decoder", is)) < 0)
            goto out;
        break;
    default:
        break;
    }
    goto out;
fail:
    avcodec_free_context(&avctx);
out:
    av_dict_free(&opts);
    return ret;
}

void stream_component_close(VideoState* is, int stream_index) {
    AVFormatContext* ic = is->ic;
    if (stream_index < 0 || stream_index >= static_cast<int>(ic->nb_streams))
        return;
    AVCodecParameters* codecpar = ic->streams[stream_index]->codecpar;
    switch (codecpar->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        decoder_abort(&is->auddec, &is->sampq);
        SDL_CloseAudioDevice(audio_dev);
        audio_dev = 0;
        decoder_destroy(&is->auddec);
        swr_free(&is->swr_ctx);
        av_freep(&is->audio_buf1);
        is->audio_buf1_size = 0;
        is->audio_buf = nullptr;
        break;
    case AVMEDIA_TYPE_VIDEO:
        decoder_abort(&is->viddec, &is->pictq);
        decoder_destroy(&is->viddec);
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        decoder_abort(&is->subdec, &is->subpq);
        decoder_destroy(&is->subdec);
        break;
    default:
        break;
    }
    ic->streams[stream_index]->discard = AVDISCARD_ALL;
    switch (codecpar->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        is->audio_st = nullptr;
        is->audio_stream = -1;
        break;
    case AVMEDIA_TYPE_VIDEO:
        is->video_st = nullptr;
        is->video_stream = -1;
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        is->subtitle_st = nullptr;
        is->subtitle_stream = -1;
        break;
    default:
        break;
    }
}

int video_decoder_is_running() {
    return video_decoder_running;
}

} // namespace zh
