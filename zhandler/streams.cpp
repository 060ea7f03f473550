// Stream components: opening a stream's decoder with the codec options that apply to it (for audio
// also the filter graph and the sound device), starting its decoder thread, and closing it again.
#include <algorithm>

#include "zhandler/internal.h"

extern "C" {
#include <libavutil/cpu.h>
}

namespace zh {

// Returns a new dictionary the caller frees, holding only the entries of opts that are options of
// the generic codec class or the codec's private class. Each kept option must carry the decoding
// flag (encoding when s is an output context) and the flag of the stream's media type, so a
// video-only option is dropped for an audio stream. With no match the result is null.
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

// Returns one filtered dictionary per stream, in stream order, in an array the caller frees along
// with each entry. It returns null when there are no streams or the array cannot be allocated.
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

// Returns a negative error on failure. The last_*_stream index is set before the decoder lookup,
// so it records the stream even when no decoder exists.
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
    // Gives the decoder the stream's time base for reading packet timestamps.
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

    // Leftover entries are checked after avcodec_open2 so that any option the codec did not take
    // becomes an error.
    opts = filter_codec_opts(codec_opts, avctx->codec_id, ic, ic->streams[stream_index], codec);
    // One decoding thread per core. The libraries' own "auto" adds one: on two cores a third
    // picture in flight and its thread's buffers (about 28 MB for 4K HEVC, 7 MB for 1080p
    // H.264), with no picture more decoded in time and the first one later.
    if (!av_dict_get(opts, "threads", nullptr, 0))
        av_dict_set_int(&opts, "threads", std::max(1, av_cpu_count()), 0);
    // Lowres is set both on the context and as an option.
    if (settings.lowres)
        av_dict_set_int(&opts, "lowres", settings.lowres, 0);
    // Decoded frames are always reference-counted with the current libraries.
    if ((ret = avcodec_open2(avctx, codec, &opts)) < 0)
        goto fail;
    // avcodec_open2 removes each option it consumed, so any entry still left is unknown to this
    // codec.
    if ((t = av_dict_get(opts, "", nullptr, AV_DICT_IGNORE_SUFFIX))) {
        av_log(nullptr, AV_LOG_ERROR, "Option %s not found.\n", t->key);
        ret = AVERROR_OPTION_NOT_FOUND;
        goto fail;
    }

    is->eof = 0;
    // Stops the demuxer discarding this stream's packets; stream_component_close sets it back to
    // AVDISCARD_ALL.
    ic->streams[stream_index]->discard = AVDISCARD_DEFAULT;
    switch (avctx->codec_type) {
    case AVMEDIA_TYPE_AUDIO: {
        is->audio_filter_src.freq = avctx->sample_rate;
        av_channel_layout_uninit(&is->audio_filter_src.ch_layout);
        // A layout with a known order that passes the check is copied. Otherwise only the channel
        // count is kept, as an unspecified layout.
        if (avctx->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && av_channel_layout_check(&avctx->ch_layout))
            ret = av_channel_layout_copy(&is->audio_filter_src.ch_layout, &avctx->ch_layout);
        else
            is->audio_filter_src.ch_layout =
                AVChannelLayout{AV_CHANNEL_ORDER_UNSPEC, avctx->ch_layout.nb_channels, {0}, nullptr};
        if (ret < 0)
            goto fail;
        is->audio_filter_src.fmt = avctx->sample_fmt;
        // The graph is built before the device is opened, because the device takes its rate and
        // layout from the graph's sink.
        if ((ret = configure_audio_filters(is, 0)) < 0)
            goto fail;
        AVFilterContext* sink = is->out_audio_filter;
        int sample_rate = av_buffersink_get_sample_rate(sink);
        AVChannelLayout ch_layout{};
        ret = av_buffersink_get_ch_layout(sink, &ch_layout);
        if (ret < 0)
            goto fail;
        // A positive result is the device buffer size. On failure the graph and codec context are
        // freed and the stream stays unplayed.
        ret = open_audio_device(is, &ch_layout, ch_layout.nb_channels, sample_rate, &is->audio_tgt);
        av_channel_layout_uninit(&ch_layout);
        if (ret < 0) {
            notice_no_sound();
            goto fail_audio_graph;
        }
        is->audio_hw_buf_size = ret;
        // The source format starts equal to the device's target format.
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
            goto fail_audio_device;
        // For formats that cannot seek by binary, generic or byte search and have no read_seek of
        // their own, the decoder starts from the stream's start time.
        if ((ic->iformat->flags & (AVFMT_NOBINSEARCH | AVFMT_NOGENSEARCH | AVFMT_NO_BYTE_SEEK)) &&
            !ic->iformat->read_seek) {
            is->auddec.start_pts = is->audio_st.load()->start_time;
            is->auddec.start_pts_tb = is->audio_st.load()->time_base;
        }
        if ((ret = decoder_start(&is->auddec, audio_thread, "audio_decoder", is)) < 0) {
            // Without its decoder thread the sound never starts: play without sound, on the
            // external clock, as without a sound device.
            packet_queue_abort(&is->audioq);
            decoder_destroy(&is->auddec);
            // decoder_destroy has taken the context, so nulling it makes the avcodec_free_context
            // on the fail path do nothing.
            avctx = nullptr;
            goto fail_audio_device;
        }
        // The audio thread starts the device once sound is ready.
        break;
    }
    case AVMEDIA_TYPE_VIDEO:
        is->video_stream = stream_index;
        is->video_st = ic->streams[stream_index];
        if ((ret = decoder_init(&is->viddec, avctx, &is->videoq, is->continue_read_thread)) < 0)
            goto fail;
        // After decoder_init the decoder holds avctx, so a failed start skips the fail label and
        // its avcodec_free_context.
        if ((ret = decoder_start(&is->viddec, video_thread, "video_decoder", is)) < 0)
            goto out;
        is->queue_attachments_req = 1;
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        is->subtitle_stream = stream_index;
        is->subtitle_st = ic->streams[stream_index];
        if ((ret = decoder_init(&is->subdec, avctx, &is->subtitleq, is->continue_read_thread)) < 0)
            goto fail;
        textsubs_stream_opened(avctx, stream_index);
        if ((ret = decoder_start(&is->subdec, subtitle_thread, "subtitle_decoder", is)) < 0)
            goto out;
        break;
    default:
        break;
    }
    goto out;
// The labels fall through in order: close the device and clear the audio stream, free the graph,
// free the codec context, then free the options.
fail_audio_device:
    // The stream is not played: undo what its open had set up.
    SDL_CloseAudioDevice(audio_dev);
    audio_dev = 0;
    is->audio_st = nullptr;
    is->audio_stream = -1;
fail_audio_graph:
    avfilter_graph_free(&is->agraph);
fail:
    avcodec_free_context(&avctx);
out:
    av_dict_free(&opts);
    return ret;
}

// Each decoder and its frame queue are aborted before anything it uses is freed. For audio, the
// device is closed before the decoder, graph, resampler and buffers are released.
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
        // The audio thread frees its graph when it ends; one that never started leaves it here.
        avfilter_graph_free(&is->agraph);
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
        textsubs_stream_closed(stream_index);
        break;
    default:
        break;
    }
    // The demuxer drops this stream's packets from now on, and the stream's index and pointer in
    // the state are cleared.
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

} // namespace zh
