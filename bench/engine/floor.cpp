// velmo-floor FILE [--width W] [--height H]
// The floor of the engine's software output: decodes the video stream of FILE as the engine does
// (one decoding thread per core) and converts every picture into a W x H (default 1100x619) BGR0
// image with swscale's bilinear filter, as the output does when it shrinks a picture, with
// nothing shown and nothing timed. Prints the pictures, the pictures per second and the user+sys
// CPU seconds of the whole process: what decoding and scaling alone cost, for the engine's
// untimed figures to be set against.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
#include <libavutil/time.h>
#include <libswscale/swscale.h>
}

static double cpu_seconds() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

int main(int argc, char** argv) {
    const char* path = nullptr;
    int w = 1100, h = 619;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--width") && i + 1 < argc)
            w = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--height") && i + 1 < argc)
            h = atoi(argv[++i]);
        else if (!path)
            path = argv[i];
    }
    if (!path || w <= 0 || h <= 0) {
        fprintf(stderr, "usage: velmo-floor FILE [--width W] [--height H]\n");
        return 2;
    }
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path, nullptr, nullptr) < 0 || avformat_find_stream_info(ic, nullptr) < 0) {
        fprintf(stderr, "velmo-floor: cannot open %s\n", path);
        return 1;
    }
    const AVCodec* codec = nullptr;
    const int v = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    AVCodecContext* dec = v >= 0 ? avcodec_alloc_context3(codec) : nullptr;
    if (!dec || avcodec_parameters_to_context(dec, ic->streams[v]->codecpar) < 0) {
        fprintf(stderr, "velmo-floor: no video stream to decode in %s\n", path);
        return 1;
    }
    dec->pkt_timebase = ic->streams[v]->time_base;
    AVDictionary* opts = nullptr;
    av_dict_set_int(&opts, "threads", std::max(1, av_cpu_count()), 0);
    const int opened = avcodec_open2(dec, codec, &opts);
    av_dict_free(&opts);
    if (opened < 0) {
        fprintf(stderr, "velmo-floor: cannot open the decoder\n");
        return 1;
    }
    std::vector<uint8_t> image(static_cast<size_t>(w) * h * 4);
    uint8_t* dst[4] = {image.data(), nullptr, nullptr, nullptr};
    int dst_linesize[4] = {w * 4, 0, 0, 0};
    SwsContext* sws = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    long long pictures = 0;
    double first = -1, last = -1;
    auto take = [&]() {
        while (avcodec_receive_frame(dec, frame) >= 0) {
            sws = sws_getCachedContext(sws, frame->width, frame->height,
                                       static_cast<AVPixelFormat>(frame->format), w, h, AV_PIX_FMT_BGR0,
                                       SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (sws)
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dst_linesize);
            last = av_gettime_relative() / 1e6;
            if (first < 0)
                first = last;
            pictures++;
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(ic, pkt) >= 0) {
        if (pkt->stream_index == v && avcodec_send_packet(dec, pkt) >= 0)
            take();
        av_packet_unref(pkt);
    }
    avcodec_send_packet(dec, nullptr);
    take();
    // As the harness counts: from the first picture to the last.
    printf("pictures_per_s=%.1f pictures=%lld cpu_s=%.2f\n",
           pictures > 1 && last > first ? (pictures - 1) / (last - first) : 0.0, pictures, cpu_seconds());
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&ic);
    return 0;
}
