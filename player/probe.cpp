/*
 * Probes a media file before playback for its length and video size, with a process-wide abort
 * flag that cuts off probes at exit. ProbeMedia opens the file through FFmpeg limited to local
 * protocols, reads the stream info and reports the duration in seconds and the size of the last
 * video stream, swapped when that stream is turned a quarter. AbortProbes sets the flag.
 * ProbesAborted lets a caller tell a failure caused by an abort from a bad file.
 */
#include "player/probe.h"

#include "zhandler/engine.h"

#include <atomic>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

namespace velmo {

namespace {

// Nothing here clears the flag: once set, every later probe returns at once.
std::atomic<bool> g_abort{false};

int Interrupted(void*) {
    return g_abort.load(std::memory_order_relaxed) ? 1 : 0;
}

// A stream is turned on its side when its "rotate" tag reads 90 or 270, or, where the demuxer
// exports the rotation only as a display matrix, when that matrix turns it by a quarter.
bool TurnedOnItsSide(const AVStream* st) {
    if (const AVDictionaryEntry* e = av_dict_get(st->metadata, "rotate", nullptr, 0)) {
        return std::strcmp(e->value, "90") == 0 || std::strcmp(e->value, "270") == 0;
    }
    size_t size = 0;
    const uint8_t* m = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!m || size < 9 * sizeof(int32_t))
        return false;
    double deg = av_display_rotation_get(reinterpret_cast<const int32_t*>(m));
    if (std::isnan(deg))
        return false;
    // Example: -270 degrees gives 270 / 90 = 3, which is odd, so a quarter turn. 180 gives 2,
    // which is even, so the size is not swapped.
    long quarter = std::lround(std::fabs(deg) / 90.0) % 2;
    return quarter == 1 && std::fabs(std::fabs(deg) - 90.0 * std::lround(std::fabs(deg) / 90.0)) < 1.0;
}

} // namespace

ProbeResult ProbeMedia(const std::string& utf8Path) {
    ProbeResult r;
    if (g_abort.load() || engine_names_special_file(utf8Path.c_str()))
        return r;
    AVFormatContext* ic = avformat_alloc_context();
    if (!ic)
        return r;
    ic->interrupt_callback.callback = Interrupted;
    engine_guard_input(ic);
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", ENGINE_LOCAL_PROTOCOLS, 0);
    const int opened = avformat_open_input(&ic, utf8Path.c_str(), nullptr, &opts); // frees ic on failure
    av_dict_free(&opts);
    if (opened < 0)
        return r;
    if (avformat_find_stream_info(ic, nullptr) < 0 || ic->duration < 0) {
        avformat_close_input(&ic);
        return r;
    }
    r.ok = true;
    // ic->duration counts microseconds: 90000000 gives 90 s.
    r.duration = ic->duration / 1000000.0;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream* st = ic->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        double w = st->codecpar->width, h = st->codecpar->height;
        if (TurnedOnItsSide(st))
            std::swap(w, h);
        r.videoWidth = w;
        r.videoHeight = h;
    }
    avformat_close_input(&ic);
    return r;
}

void AbortProbes() {
    g_abort = true;
}

bool ProbesAborted() {
    return g_abort.load();
}

} // namespace velmo
