// Audio output: the SDL sound device, the pull callback, resampling to the device format, volume.
#include "zhandler/internal.h"

#include <cstdarg>
#include <cstdio>
#include <dlfcn.h>

namespace zh {

// The open SDL device, or 0 when there is none. fail_open resets it to 0 after closing a device it
// cannot use.
SDL_AudioDeviceID audio_dev = 0;
// open_audio_device opens through this pointer, so the opener can be replaced.
OpenAudioDeviceFn open_audio_device_fn = SDL_OpenAudioDevice;

namespace {

// ALSA writes its own errors to standard error: without a sound card a dozen lines for every file.
// They go to the engine's log instead, where the failure itself is reported too.
void alsa_error(const char* file, int line, const char* function, int err, const char* fmt, ...) {
    // vsnprintf cuts longer messages to fit this buffer.
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    av_log(nullptr, AV_LOG_VERBOSE, "ALSA %s:%d (%s): %s (%d)\n", file ? file : "", line,
           function ? function : "", text, err);
}

} // namespace

void quiet_sound_library() {
    static std::once_flag once;
    // Runs once per process however often it is called. The library handle is never closed, so the
    // handler stays installed.
    std::call_once(once, [] {
        // The library SDL loads for its ALSA driver; loaded here first and kept, so that both
        // share it. Without it there is nothing to quiet.
        void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return;
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetHandler = int (*)(Handler);
        if (auto set = reinterpret_cast<SetHandler>(dlsym(lib, "snd_lib_error_set_handler")))
            set(alsa_error);
    });
}
// The time of the latest audio_callback, in av_gettime_relative microseconds. decode_audio_block
// measures its wait for samples against it.
static std::atomic<int64_t> audio_callback_time{0};

// Opens the device for the wanted layout and rate, falling back to fewer channels and lower rates.
// It fills audio_hw_params with what was actually granted and returns SDL's buffer size in bytes,
// or -1.
int open_audio_device(VideoState* is, const AVChannelLayout* wanted_channel_layout_in, int wanted_nb_channels,
                      int wanted_sample_rate, AudioParams* audio_hw_params) {
    SDL_AudioSpec wanted_spec{}, spec{};
    static const int next_nb_channels[] = {0, 0, 1, 6, 2, 6, 4, 6};
    static const int next_sample_rates[] = {0, 44100, 48000, 96000, 192000};
    int next_sample_rate_idx = FF_ARRAY_ELEMS(next_sample_rates) - 1;
    AVChannelLayout wanted_channel_layout{};
    av_channel_layout_copy(&wanted_channel_layout, wanted_channel_layout_in);

    // SDL_AUDIO_CHANNELS overrides the channel count. Its value goes through atoi, and the check
    // further down rejects 0 or less.
    const char* env = SDL_getenv("SDL_AUDIO_CHANNELS");
    if (env) {
        wanted_nb_channels = atoi(env);
        av_channel_layout_uninit(&wanted_channel_layout);
        av_channel_layout_default(&wanted_channel_layout, wanted_nb_channels);
    }
    // A layout that is not a native mask, or that disagrees with the count, is replaced by the
    // default layout for that count, without the stereo downmix flag.
    if (wanted_channel_layout.order != AV_CHANNEL_ORDER_NATIVE ||
        wanted_channel_layout.nb_channels != wanted_nb_channels) {
        av_channel_layout_uninit(&wanted_channel_layout);
        av_channel_layout_default(&wanted_channel_layout, wanted_nb_channels);
        if (wanted_channel_layout.order == AV_CHANNEL_ORDER_NATIVE) {
            uint64_t mask = wanted_channel_layout.u.mask & ~AV_CH_LAYOUT_STEREO_DOWNMIX;
            av_channel_layout_uninit(&wanted_channel_layout);
            av_channel_layout_from_mask(&wanted_channel_layout, mask);
        }
    }
    wanted_nb_channels = wanted_channel_layout.nb_channels;
    wanted_spec.channels = wanted_nb_channels;
    wanted_spec.freq = wanted_sample_rate;
    if (wanted_spec.freq <= 0 || wanted_spec.channels <= 0) {
        av_log(nullptr, AV_LOG_ERROR, "Invalid sample rate or channel count!\n");
        av_channel_layout_uninit(&wanted_channel_layout);
        return -1;
    }
    // Picks the first fallback rate below the wanted one: for 48000 the index stops at 1 (44100).
    // The retry loop steps down from there, and index 0 (rate 0) ends the search.
    while (next_sample_rate_idx && next_sample_rates[next_sample_rate_idx] >= wanted_spec.freq)
        next_sample_rate_idx--;
    wanted_spec.format = AUDIO_S16SYS;
    wanted_spec.silence = 0;
    // A power of two larger than freq / SDL_AUDIO_MAX_CALLBACKS_PER_SEC, and never under
    // SDL_AUDIO_MIN_BUFFER_SIZE.
    wanted_spec.samples =
        FFMAX(SDL_AUDIO_MIN_BUFFER_SIZE, 2 << av_log2(wanted_spec.freq / SDL_AUDIO_MAX_CALLBACKS_PER_SEC));
    wanted_spec.callback = audio_callback;
    wanted_spec.userdata = is;
    // SDL may change the rate and channel count itself; the granted values come back in spec.
    while (!(audio_dev =
                 open_audio_device_fn(nullptr, 0, &wanted_spec, &spec,
                                      SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE))) {
        av_log(nullptr, AV_LOG_WARNING, "SDL_OpenAudio (%d channels, %d Hz): %s\n", wanted_spec.channels,
               wanted_spec.freq, SDL_GetError());
        // After a failure, try fewer channels: 6 goes to 4, then 2, then 1, then 0. A count of 0
        // means trying the next lower rate with the original count again.
        wanted_spec.channels = next_nb_channels[FFMIN(7, wanted_spec.channels)];
        if (!wanted_spec.channels) {
            wanted_spec.freq = next_sample_rates[next_sample_rate_idx--];
            wanted_spec.channels = wanted_nb_channels;
            if (!wanted_spec.freq) {
                av_log(nullptr, AV_LOG_ERROR, "No more combinations to try, audio open failed\n");
                av_channel_layout_uninit(&wanted_channel_layout);
                return -1;
            }
        }
        av_channel_layout_uninit(&wanted_channel_layout);
        av_channel_layout_default(&wanted_channel_layout, wanted_spec.channels);
    }
    // Only signed 16-bit samples in native byte order are used; any other granted format gives up.
    if (spec.format != AUDIO_S16SYS) {
        av_log(nullptr, AV_LOG_ERROR, "SDL advised audio format %d is not supported!\n", spec.format);
        goto fail_open;
    }
    // SDL granted a different channel count, so its default layout is used, and that layout must
    // be a native one.
    if (spec.channels != wanted_spec.channels) {
        av_channel_layout_uninit(&wanted_channel_layout);
        av_channel_layout_default(&wanted_channel_layout, spec.channels);
        if (wanted_channel_layout.order != AV_CHANNEL_ORDER_NATIVE) {
            av_log(nullptr, AV_LOG_ERROR, "SDL advised channel count %d is not supported!\n", spec.channels);
            goto fail_open;
        }
    }
    audio_hw_params->fmt = AV_SAMPLE_FMT_S16;
    audio_hw_params->freq = spec.freq;
    av_channel_layout_uninit(&audio_hw_params->ch_layout);
    if (av_channel_layout_copy(&audio_hw_params->ch_layout, &wanted_channel_layout) < 0)
        goto fail_open;
    av_channel_layout_uninit(&wanted_channel_layout);
    // frame_size is the bytes of one sample across all channels, and bytes_per_sec is the bytes of
    // one second. Stereo S16 at 48000 Hz gives 4 and 192000.
    audio_hw_params->frame_size = av_samples_get_buffer_size(nullptr, audio_hw_params->ch_layout.nb_channels,
                                                             1, audio_hw_params->fmt, 1);
    audio_hw_params->bytes_per_sec = av_samples_get_buffer_size(
        nullptr, audio_hw_params->ch_layout.nb_channels, audio_hw_params->freq, audio_hw_params->fmt, 1);
    if (audio_hw_params->bytes_per_sec <= 0 || audio_hw_params->frame_size <= 0) {
        av_log(nullptr, AV_LOG_ERROR, "av_samples_get_buffer_size failed\n");
        goto fail_open;
    }
    return spec.size;

fail_open:
    // The device opened but cannot be used: it is not kept.
    av_channel_layout_uninit(&wanted_channel_layout);
    SDL_CloseAudioDevice(audio_dev);
    audio_dev = 0;
    return -1;
}

// Takes the next decoded frame, converts it to audio_tgt when needed and points is->audio_buf at
// it. It returns the byte size, or a negative value when paused, when nothing came in time or when
// conversion failed; the callback then plays silence.
int decode_audio_block(VideoState* is) {
    Frame* af;
    if (is->paused)
        return -1;
    do {
        while (frame_queue_nb_remaining(&is->sampq) == 0) {
            // Waits at most half the hardware buffer's play time, counted from the last callback.
            // 8192 bytes at 192000 bytes/s allow 1000000*8192/192000/2 = 21333 µs.
            if ((av_gettime_relative() - audio_callback_time) >
                1000000LL * is->audio_hw_buf_size / is->audio_tgt.bytes_per_sec / 2)
                return -1;
            av_usleep(1000);
        }
        if (!(af = frame_queue_peek_readable(&is->sampq)))
            return -1;
        frame_queue_next(&is->sampq);
    } while (af->serial != is->audioq.serial);

    is->progress++;
    AVFrame* fr = af->frame;
    int data_size = av_samples_get_buffer_size(nullptr, fr->ch_layout.nb_channels, fr->nb_samples,
                                               static_cast<AVSampleFormat>(fr->format), 1);
    AVChannelLayout dec_layout{};
    // An unspecified or invalid decoder layout is replaced by the default for its channel count,
    // so the comparison below gets a usable layout.
    if (fr->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && av_channel_layout_check(&fr->ch_layout))
        av_channel_layout_copy(&dec_layout, &fr->ch_layout);
    else
        av_channel_layout_default(&dec_layout, fr->ch_layout.nb_channels);
    int wanted_nb_samples = fr->nb_samples; // audio is the master: no correction

    // The converter is rebuilt only when the frame's format, layout or rate differs from
    // audio_src. audio_src then records the new source.
    if (fr->format != is->audio_src.fmt || av_channel_layout_compare(&dec_layout, &is->audio_src.ch_layout) ||
        fr->sample_rate != is->audio_src.freq) {
        swr_free(&is->swr_ctx);
        int ret = swr_alloc_set_opts2(&is->swr_ctx, &is->audio_tgt.ch_layout, is->audio_tgt.fmt,
                                      is->audio_tgt.freq, &dec_layout,
                                      static_cast<AVSampleFormat>(fr->format), fr->sample_rate, 0, nullptr);
        if (ret < 0 || !is->swr_ctx || swr_init(is->swr_ctx) < 0) {
            av_log(nullptr, AV_LOG_ERROR,
                   "Cannot create sample rate converter for conversion of %d Hz %s %d channels to %d Hz "
                   "%s %d channels!\n",
                   fr->sample_rate, av_get_sample_fmt_name(static_cast<AVSampleFormat>(fr->format)),
                   fr->ch_layout.nb_channels, is->audio_tgt.freq, av_get_sample_fmt_name(is->audio_tgt.fmt),
                   is->audio_tgt.ch_layout.nb_channels);
            swr_free(&is->swr_ctx);
            av_channel_layout_uninit(&dec_layout);
            return -1;
        }
        av_channel_layout_uninit(&is->audio_src.ch_layout);
        av_channel_layout_copy(&is->audio_src.ch_layout, &dec_layout);
        is->audio_src.freq = fr->sample_rate;
        is->audio_src.fmt = static_cast<AVSampleFormat>(fr->format);
    }
    av_channel_layout_uninit(&dec_layout);

    int resampled_data_size;
    if (is->swr_ctx) {
        const uint8_t** in = const_cast<const uint8_t**>(fr->extended_data);
        uint8_t** out = &is->audio_buf1;
        // Output room with a margin of 256 samples. For example, 1024 samples converted from 44100
        // to 48000 Hz give 1114 + 256 = 1370.
        int out_count = static_cast<int>(
            static_cast<int64_t>(wanted_nb_samples) * is->audio_tgt.freq / fr->sample_rate + 256);
        int out_size = av_samples_get_buffer_size(nullptr, is->audio_tgt.ch_layout.nb_channels, out_count,
                                                  is->audio_tgt.fmt, 0);
        if (out_size < 0) {
            av_log(nullptr, AV_LOG_ERROR, "av_samples_get_buffer_size() failed\n");
            return -1;
        }
        av_fast_malloc(&is->audio_buf1, &is->audio_buf1_size, out_size);
        if (!is->audio_buf1)
            return AVERROR(ENOMEM);
        int len2 = swr_convert(is->swr_ctx, out, out_count, in, fr->nb_samples);
        if (len2 < 0) {
            av_log(nullptr, AV_LOG_ERROR, "swr_convert() failed\n");
            return -1;
        }
        // A conversion that fills all the room may have left samples behind. Re-initialising
        // discards that state, and a failed re-initialisation drops the converter.
        if (len2 == out_count) {
            av_log(nullptr, AV_LOG_WARNING, "audio buffer is probably too small\n");
            if (swr_init(is->swr_ctx) < 0)
                swr_free(&is->swr_ctx);
        }
        is->audio_buf = is->audio_buf1;
        resampled_data_size =
            len2 * is->audio_tgt.ch_layout.nb_channels * av_get_bytes_per_sample(is->audio_tgt.fmt);
    } else {
        // Without a converter, the frame's first plane and its own size are played as they are.
        is->audio_buf = fr->data[0];
        resampled_data_size = data_size;
    }

    is->audio_clock_speed = af->speed;
    // audio_clock marks the end of this frame. At normal speed that is pts plus nb_samples /
    // sample_rate (1024 samples at 48000 Hz add about 0.0213 s); at any other speed it is pts plus
    // the frame's stored duration.
    if (!std::isnan(af->pts))
        is->audio_clock = af->pts + (af->speed == 1.0 ? static_cast<double>(fr->nb_samples) / fr->sample_rate
                                                      : af->duration);
    else
        is->audio_clock = NAN;
    is->audio_clock_serial = af->serial;
    // The first frame of each new serial records its pts in run_stats.
    if (af->serial != is->stats_last_audio_serial) {
        is->stats_last_audio_serial = af->serial;
        run_stats.first_audio_pts = af->pts;
    }
    return resampled_data_size;
}

// At full volume and not paused, the block is copied as is. Otherwise the output is zeroed and the
// block, if any, is mixed in at the volume, so a null block or ui_paused gives silence.
void audio_mix_block(Uint8* out, const Uint8* block, int len, int volume, int ui_paused) {
    if (block && volume == SDL_MIX_MAXVOLUME && !ui_paused) {
        memcpy(out, block, len);
    } else {
        memset(out, 0, len);
        if (block && !ui_paused)
            SDL_MixAudioFormat(out, block, AUDIO_S16SYS, len, volume);
    }
}

// SDL's pull callback. It fills exactly len bytes from decoded blocks, decoding a new block
// whenever the current one is used up, and then updates the audio clock.
void audio_callback(void* opaque, Uint8* stream, int len) {
    VideoState* is = static_cast<VideoState*>(opaque);
    audio_callback_time = av_gettime_relative();
    int64_t cb_time = audio_callback_time;
    while (len > 0) {
        if (is->audio_buf_index >= static_cast<int>(is->audio_buf_size)) {
            int audio_size = decode_audio_block(is);
            // With no samples, a silent stretch of SDL_AUDIO_MIN_BUFFER_SIZE, rounded down to
            // whole frames, keeps the device fed.
            if (audio_size < 0) {
                is->audio_buf = nullptr;
                is->audio_buf_size =
                    SDL_AUDIO_MIN_BUFFER_SIZE / is->audio_tgt.frame_size * is->audio_tgt.frame_size;
            } else {
                is->audio_buf_size = audio_size;
            }
            is->audio_buf_index = 0;
        }
        // Copies the rest of the current block or only what the device still asks for, whichever
        // is smaller.
        int len1 = is->audio_buf_size - is->audio_buf_index;
        if (len1 > len)
            len1 = len;
        audio_mix_block(stream, is->audio_buf ? is->audio_buf + is->audio_buf_index : nullptr, len1,
                        is->muted ? 0 : static_cast<int>(is->audio_volume), bridge.ui_paused);
        len -= len1;
        stream += len1;
        is->audio_buf_index += len1;
    }
    is->audio_write_buf_size = is->audio_buf_size - is->audio_buf_index;
    double aclock = is->audio_clock;
    if (!std::isnan(aclock)) {
        // What is still buffered plays at the speed its samples were made for.
        const double speed = is->audio_clock_speed;
        // The clock is set back by what is queued but not heard yet: two hardware buffers plus the
        // unread rest of the block. With 4096 and 1024 bytes at 192000 bytes/s that is 9216 /
        // 192000 = 0.048 s, multiplied by the speed.
        set_clock_at_speed(&is->audclk,
                           aclock -
                               static_cast<double>(2 * is->audio_hw_buf_size + is->audio_write_buf_size) /
                                   is->audio_tgt.bytes_per_sec * speed,
                           is->audio_clock_serial, cb_time / 1000000.0, speed);
        // The external clock then follows the audio clock.
        sync_clock_to_slave(&is->extclk, &is->audclk);
        double a = get_clock(&is->audclk);
        if (!std::isnan(a)) {
            // The played time is counted from the bridge's audio origin only when seeking by
            // bytes, and an origin of -1 counts as 0.
            double origin = settings.seek_by_bytes == 1 ? static_cast<double>(bridge.audio_origin) : 0.0;
            if (origin == -1.0)
                origin = 0;
            stats_note_max(run_stats.played_s, a - origin);
        }
    }
}

} // namespace zh
