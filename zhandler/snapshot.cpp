// Frame snapshots: the picture on screen converted to RGB at the video's own size (the picture as
// the video graph made it, so a rotated stream comes out turned; non-square pixels are widened or
// narrowed to the display aspect).
#include "zhandler/internal.h"

namespace zh {

int snapshot_convert(const AVFrame* frame, AVRational sar, EngineSnapshot* out) {
    if (!frame || frame->width <= 0 || frame->height <= 0 || frame->format < 0)
        return -1;
    int w = frame->width, h = frame->height;
    if (sar.num > 0 && sar.den > 0 && av_cmp_q(sar, AVRational{1, 1}) != 0) {
        const int64_t sw = av_rescale(w, sar.num, sar.den);
        if (sw > 0 && sw <= 16384)
            w = static_cast<int>(sw);
    }
    SwsContext* sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                     w, h, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!sws)
        return -1;
    const int stride = FFALIGN(w * 3, 32);
    uint8_t* rgb = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(stride) * h));
    if (!rgb) {
        sws_freeContext(sws);
        return -1;
    }
    uint8_t* dst[4] = {rgb, nullptr, nullptr, nullptr};
    int dst_stride[4] = {stride, 0, 0, 0};
    const int rows = sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dst_stride);
    sws_freeContext(sws);
    if (rows != h) {
        av_free(rgb);
        return -1;
    }
    out->rgb = rgb;
    out->width = w;
    out->height = h;
    out->stride = stride;
    return 0;
}

} // namespace zh

void engine_snapshot_free(EngineSnapshot* s) {
    if (!s)
        return;
    av_freep(&s->rgb);
    s->width = s->height = s->stride = 0;
}
