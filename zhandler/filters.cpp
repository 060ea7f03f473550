// Filter graphs: the video graph (buffer source, rotation filters for rotated streams, buffer sink
// limited to the pixel formats the renderer shows) and the audio graph (abuffer source, abuffersink
// in the format the sound device was opened with, with tempo filters between them at another speed
// than 1.0). The decoder threads own and rebuild them.
#include <string>
#include <vector>

#include "zhandler/internal.h"

namespace zh {

// Guards last_chain, which configure_video_filters writes after building a graph and
// last_video_filter_chain reads from any thread.
static std::mutex chain_lock;
static std::string last_chain;

void set_last_video_filter_chain(const char* chain) {
    std::lock_guard<std::mutex> g(chain_lock);
    last_chain = chain;
}

// Copies the last chain into the caller's buffer, cut to `size` and NUL-terminated by av_strlcpy.
void last_video_filter_chain(char* buf, size_t size) {
    std::lock_guard<std::mutex> g(chain_lock);
    av_strlcpy(buf, last_chain.c_str(), size);
}

// Links source to chain[0], each chain filter to the next, and the last to the sink, always on pad
// 0, then configures the whole graph. With nb_chain 0 the source links straight to the sink. On
// the first negative result it returns at once, and the links already made stay in the graph.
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

// The display matrix gives a counter-clockwise angle, so it is negated to get a clockwise one. A
// stream without the side data counts as 0 degrees.
static double get_rotation(AVStream* st) {
    const uint8_t* displaymatrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    double theta = 0;
    if (displaymatrix)
        theta = -av_display_rotation_get(reinterpret_cast<const int32_t*>(displaymatrix));
    // Wraps the angle into roughly [0, 360), with values just under 360 going to small negatives.
    // For example, -90 becomes -90 - 360*floor(-0.2475) = 270, and 359.5 gives floor(1.0011) = 1,
    // so it becomes -0.5.
    theta -= 360 * floor(theta / 360 + 0.9 / 360);
    // Warns when the angle is more than 2 degrees from a multiple of 90.
    if (fabs(theta - 90 * round(theta / 90)) > 2)
        av_log(nullptr, AV_LOG_WARNING,
               "Odd rotation angle.\nIf you want to help, upload a sample of this file and report it "
               "to the Velmo developers.\n");
    return theta;
}

// Joins sws_dict into "key=value:key=value", renaming sws_flags to flags. For example, {sws_flags:
// bicubic} gives "flags=bicubic". An empty dictionary leaves `out` empty.
static void build_scaler_args(std::string* out) {
    const AVDictionaryEntry* e = nullptr;
    while ((e = av_dict_get(sws_dict, "", e, AV_DICT_IGNORE_SUFFIX))) {
        if (!strcmp(e->key, "sws_flags"))
            *out += std::string("flags=") + e->value + ":";
        else
            *out += std::string(e->key) + "=" + e->value + ":";
    }
    // Drops the trailing colon.
    if (!out->empty())
        out->pop_back();
}

// Builds the buffer source from the decoded frame's size and format and the stream's time base.
// The sink is limited to the renderer's pixel formats. Between them go rotation filters and, for
// the software output with alpha, premultiply. Only after a full success does it publish the chain
// names and the in/out filters.
int configure_video_filters(AVFilterGraph* graph, VideoState* is, AVFrame* frame) {
    // Every format the output takes directly (the software output takes nearly all of them).
    std::vector<enum AVPixelFormat> pix_fmts(AV_PIX_FMT_NB + 1);
    // Sized to every pixel format plus the AV_PIX_FMT_NONE terminator, so any list the renderer
    // writes fits.
    renderer_pix_fmts(pix_fmts.data(), static_cast<int>(pix_fmts.size()));
    std::string sws_flags;
    build_scaler_args(&sws_flags);
    // A null pointer (empty dictionary) leaves the graph's scaler options at their defaults.
    graph->scale_sws_opts = sws_flags.empty() ? nullptr : av_strdup(sws_flags.c_str());

    AVStream* st = is->video_st;
    AVCodecParameters* codecpar = st->codecpar;
    AVRational fr = av_guess_frame_rate(is->ic, st, nullptr);
    char buffersrc_args[256];
    // FFMAX keeps the aspect denominator at least 1, so an unknown 0/0 becomes 0/1.
    snprintf(buffersrc_args, sizeof(buffersrc_args),
             "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", frame->width, frame->height,
             frame->format, st->time_base.num, st->time_base.den, codecpar->sample_aspect_ratio.num,
             FFMAX(codecpar->sample_aspect_ratio.den, 1));
    // Only a known guessed rate is passed on; 0/0 or x/0 is left out.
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
    // The list ends at AV_PIX_FMT_NONE, as renderer_pix_fmts terminates it.
    ret = av_opt_set_int_list(filt_out, "pix_fmts", pix_fmts.data(), AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
    if (ret < 0)
        return ret;

    // At most three filters are added: two flips, then premultiply.
    AVFilterContext* chain[4];
    int nb_chain = 0;
    std::string names;
    auto add = [&](const char* name, const char* arg) -> int {
        AVFilterContext* f = nullptr;
        // The position index keeps instance names unique, e.g. velmo_hflip0, then velmo_vflip1.
        std::string inst = std::string("velmo_") + name + std::to_string(nb_chain);
        int r =
            avfilter_graph_create_filter(&f, avfilter_get_by_name(name), inst.c_str(), arg, nullptr, graph);
        if (r < 0)
            return r;
        chain[nb_chain++] = f;
        // Records "name=arg," per filter, e.g. "transpose=clock,".
        names += name;
        if (arg)
            names += std::string("=") + arg;
        names += ",";
        return 0;
    };
    // Angles within 1 degree of 90, 180 or 270 use transpose or flips. Any other angle more than 1
    // degree from 0 uses rotate with a radian expression, e.g. 45 gives "45.000000*PI/180". Near 0
    // adds nothing, and ret keeps its last non-negative value.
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
    // The software output takes each pixel's colour as it is: a picture with transparent parts is
    // blended over black first (its colour times its alpha), as a screen shows it.
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    if (current_output() == OUTPUT_SOFTWARE && desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA)) {
        if ((ret = add("premultiply", "inplace=1")) < 0)
            return ret;
    }
    ret = configure_filtergraph(graph, filt_src, filt_out, chain, nb_chain);
    if (ret < 0)
        return ret;
    // Reached only on success, so a failed build leaves the previous chain's names in place.
    set_last_video_filter_chain(names.c_str());
    is->in_video_filter = filt_src;
    is->out_video_filter = filt_out;
    return 0;
}

// Frees any previous audio graph, then builds abuffer, any atempo filters and abuffersink in
// is->agraph. Any failure frees the new graph and leaves the in/out audio filters unchanged.
int configure_audio_filters(VideoState* is, int force_output_format) {
    // The sink delivers signed 16-bit samples only.
    static const enum AVSampleFormat sample_fmts[] = {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_NONE};
    avfilter_graph_free(&is->agraph);
    if (!(is->agraph = avfilter_graph_alloc()))
        return AVERROR(ENOMEM);
    is->agraph->nb_threads = settings.filter_threads;

    // swr_opts become "key=value:..." for the resamplers the graph inserts itself.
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
    // The time base is 1/sample rate, one tick per sample.
    snprintf(asrc_args, sizeof(asrc_args), "sample_rate=%d:sample_fmt=%s:channels=%d:time_base=%d/%d",
             is->audio_filter_src.freq, av_get_sample_fmt_name(is->audio_filter_src.fmt),
             is->audio_filter_src.ch_layout.nb_channels, 1, is->audio_filter_src.freq);
    // The layout name is added only for native channel order; other orders pass the channel count
    // alone.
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
    // Without forcing, any channel count passes through the sink. When forcing, ch_layouts below
    // limits it to the device's layout.
    if ((ret = av_opt_set_int(filt_asink, "all_channel_counts", force_output_format ? 0 : 1,
                              AV_OPT_SEARCH_CHILDREN)) < 0)
        goto end;
    if (force_output_format) {
        char tgt_layout[256] = {0};
        av_channel_layout_describe(&is->audio_tgt.ch_layout, tgt_layout, sizeof(tgt_layout));
        // -1 terminates the list for av_opt_set_int_list.
        int sample_rates[2] = {is->audio_tgt.freq, -1};
        if ((ret = av_opt_set(filt_asink, "ch_layouts", tgt_layout, AV_OPT_SEARCH_CHILDREN)) < 0)
            goto end;
        if ((ret = av_opt_set_int_list(filt_asink, "sample_rates", sample_rates, -1,
                                       AV_OPT_SEARCH_CHILDREN)) < 0)
            goto end;
    }
    {
        // Another speed than 1.0: tempo filters between source and sink keep the pitch.
        const double speed = is->speed;
        double factors[4];
        AVFilterContext* tempo[4];
        // E.g. 3.0 gives 2.0 and 1.5; 1.0 gives none, so the source links straight to the sink.
        const int nb_tempo = tempo_factors(speed, factors, 4);
        for (int i = 0; i < nb_tempo; i++) {
            char name[32], arg[32];
            snprintf(name, sizeof(name), "velmo_atempo%d", i);
            snprintf(arg, sizeof(arg), "tempo=%f", factors[i]);
            if ((ret = avfilter_graph_create_filter(&tempo[i], avfilter_get_by_name("atempo"), name, arg,
                                                    nullptr, is->agraph)) < 0)
                goto end;
        }
        if ((ret = configure_filtergraph(is->agraph, filt_asrc, filt_asink, tempo, nb_tempo)) < 0)
            goto end;
        // Records the speed the graph was built for: 1.0 when no tempo filter was added.
        is->audio_graph_speed = nb_tempo ? speed : 1.0;
    }
    is->in_audio_filter = filt_asrc;
    is->out_audio_filter = filt_asink;
end:
    // On any error the half-built graph is freed and is->agraph is left null.
    if (ret < 0)
        avfilter_graph_free(&is->agraph);
    return ret;
}

} // namespace zh
