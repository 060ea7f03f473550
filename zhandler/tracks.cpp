// The choice of tracks: the audio and subtitle streams opened at the start of a run (by the
// host's carried-over preferences, then by the usual rules), the lists and choices the host asks
// for, and carrying them out on the demuxer's thread.
//
// Threads: the host's calls come through the command functions (engine.cpp), which keep the
// playback record alive while they run; READ chooses at the start and carries out the requests
// (apply_track_requests, every turn of its loop). The subtitle files themselves and the text
// track shown are textsubs.cpp's.
#include <string>
#include <vector>

#include "zhandler/internal.h"
#include "zhandler/subfile.h"

namespace zh {

namespace {

constexpr int NO_REQUEST = -2;

std::atomic<int> request_subtitle{NO_REQUEST}, request_audio{NO_REQUEST};

// The host's carried-over choices for the choice at the start of a run.
struct Preferences {
    std::mutex lock;
    bool subtitles_off = false;
    std::string subtitle_language, audio_language;
};
Preferences prefs;

std::string stream_language(const AVStream* st) {
    const AVDictionaryEntry* e = av_dict_get(st->metadata, "language", nullptr, 0);
    return e ? e->value : "";
}

// A seek to the current position (READ): the packets before it are read again for the new
// stream, and a paused picture is drawn again. Byte-seek inputs are not moved.
void seek_to_current(VideoState* is, double pos) {
    if (settings.seek_by_bytes == 1 || std::isnan(pos))
        return;
    std::lock_guard<std::mutex> g(is->seek_lock);
    if (is->seek_req)
        return;
    is->seek_pos = static_cast<int64_t>(pos * AV_TIME_BASE);
    is->seek_rel = 0;
    is->seek_flags &= ~AVSEEK_FLAG_BYTE;
    is->seek_req = 1;
}

int stream_count(VideoState* is, AVMediaType type, int id) {
    AVFormatContext* ic = is->ic;
    return ic && id >= 0 && id < static_cast<int>(ic->nb_streams) &&
           ic->streams[id]->codecpar->codec_type == type;
}

} // namespace

void tracks_run_begin() {
    request_subtitle = NO_REQUEST;
    request_audio = NO_REQUEST;
}

bool is_text_codec(enum AVCodecID id) {
    const AVCodecDescriptor* d = avcodec_descriptor_get(id);
    return d && (d->props & AV_CODEC_PROP_TEXT_SUB);
}

int choose_subtitle_stream(AVFormatContext* ic, int best) {
    const bool text_on = engine_text_subtitles() != 0;
    std::string wanted;
    {
        std::lock_guard<std::mutex> g(prefs.lock);
        if (prefs.subtitles_off)
            return -1; // turned off by the user: nothing is chosen by itself
        wanted = prefs.subtitle_language;
    }
    auto usable = [&](unsigned i) {
        AVCodecParameters* p = ic->streams[i]->codecpar;
        return p->codec_type == AVMEDIA_TYPE_SUBTITLE && avcodec_find_decoder(p->codec_id) &&
               (text_on || !is_text_codec(p->codec_id));
    };
    // A track in the language the user chose last goes first: a subtitle file of it, else a stream
    // of it (marked default or forced first); the one that fits best wins.
    if (!wanted.empty()) {
        int best_file = -1, best_stream = -1, file_fit = 0, stream_fit = 0;
        const std::vector<TextSubtitleFile> files = textsubs_files(nullptr);
        for (size_t k = 0; text_on && k < files.size(); k++) {
            const int fit = subfile_language_match(wanted, files[k].language);
            if (fit > file_fit) {
                file_fit = fit;
                best_file = static_cast<int>(k);
            }
        }
        for (int pass = 0; pass < 2; pass++)
            for (unsigned i = 0; i < ic->nb_streams; i++) {
                const bool marked =
                    ic->streams[i]->disposition & (AV_DISPOSITION_DEFAULT | AV_DISPOSITION_FORCED);
                if (!usable(i) || marked != (pass == 0))
                    continue;
                const int fit = subfile_language_match(wanted, stream_language(ic->streams[i]));
                if (fit > stream_fit) {
                    stream_fit = fit;
                    best_stream = static_cast<int>(i);
                }
            }
        if (best_file >= 0 && file_fit >= stream_fit) {
            textsubs_show(ENGINE_SUBTITLE_FILE_BASE + best_file);
            return -1;
        }
        if (best_stream >= 0)
            return best_stream;
    }
    if (text_on && !textsubs_files(nullptr).empty()) {
        textsubs_show(ENGINE_SUBTITLE_FILE_BASE);
        return -1;
    }
    for (unsigned i = 0; i < ic->nb_streams; i++)
        if (usable(i) && (ic->streams[i]->disposition & (AV_DISPOSITION_DEFAULT | AV_DISPOSITION_FORCED)))
            return static_cast<int>(i);
    if (text_on)
        for (unsigned i = 0; i < ic->nb_streams; i++)
            if (usable(i) && is_text_codec(ic->streams[i]->codecpar->codec_id))
                return static_cast<int>(i);
    return best >= 0 && usable(static_cast<unsigned>(best)) ? best : -1;
}

int choose_audio_stream(AVFormatContext* ic, int best) {
    std::string wanted;
    {
        std::lock_guard<std::mutex> g(prefs.lock);
        wanted = prefs.audio_language;
    }
    if (wanted.empty())
        return best;
    int chosen = best,
        chosen_fit = best >= 0 ? subfile_language_match(wanted, stream_language(ic->streams[best])) : 0;
    for (int pass = 0; pass < 2; pass++)
        for (unsigned i = 0; i < ic->nb_streams; i++) {
            const AVStream* st = ic->streams[i];
            const bool marked = st->disposition & AV_DISPOSITION_DEFAULT;
            if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO || marked != (pass == 0) ||
                !avcodec_find_decoder(st->codecpar->codec_id))
                continue;
            const int fit = subfile_language_match(wanted, stream_language(st));
            if (fit > chosen_fit) {
                chosen_fit = fit;
                chosen = static_cast<int>(i);
            }
        }
    return chosen;
}

void apply_track_requests(VideoState* is) {
    // A subtitle file handed over is shown at once.
    const int added = textsubs_take_handed_over();
    int want_sub = request_subtitle.exchange(NO_REQUEST);
    if (added >= 0)
        want_sub = added;
    const int want_audio = request_audio.exchange(NO_REQUEST);
    if (want_sub == NO_REQUEST && want_audio == NO_REQUEST)
        return;
    double pos = get_master_clock(is);
    if (std::isnan(pos))
        pos = get_clock(&is->vidclk);
    if (std::isnan(pos))
        pos = bridge.seek_target_seconds;
    bool seek = false;
    if (want_audio != NO_REQUEST && want_audio != is->audio_stream &&
        stream_count(is, AVMEDIA_TYPE_AUDIO, want_audio)) {
        if (is->audio_stream >= 0)
            stream_component_close(is, is->audio_stream);
        if (stream_component_open(is, want_audio) < 0)
            av_log(nullptr, AV_LOG_WARNING, "Could not open audio stream %d\n", want_audio);
        else
            SDL_PauseAudioDevice(audio_dev, 0); // mid-run the device plays on at once, as it did
        seek = true;
    }
    if (want_sub != NO_REQUEST) {
        const bool stream = want_sub >= 0 && want_sub < ENGINE_SUBTITLE_FILE_BASE;
        if (stream && want_sub == is->subtitle_stream) {
            // already open
        } else {
            if (is->subtitle_stream >= 0)
                stream_component_close(is, is->subtitle_stream);
            if (stream) {
                stream_component_open(is, want_sub);
                seek = true;
            } else {
                textsubs_show(want_sub);
            }
        }
        // A paused picture shows the new choice only when drawn again.
        seek = seek || is->paused;
    }
    if (seek)
        seek_to_current(is, pos);
}

int tracks_list(VideoState* is, EngineTrack* out, int max) {
    AVFormatContext* ic = is ? is->ic.load() : nullptr;
    if (!ic)
        return 0;
    int n = 0;
    auto put = [&](const EngineTrack& t) {
        if (out && n < max)
            out[n] = t;
        n++;
    };
    const int audio = is->audio_stream, subtitle = is->subtitle_stream;
    int shown = ENGINE_TRACK_OFF;
    const std::vector<TextSubtitleFile> files = textsubs_files(&shown);
    for (unsigned i = 0; i < ic->nb_streams; i++) {
        AVStream* st = ic->streams[i];
        const AVCodecParameters* p = st->codecpar;
        if (p->codec_type != AVMEDIA_TYPE_AUDIO && p->codec_type != AVMEDIA_TYPE_SUBTITLE)
            continue;
        EngineTrack t{};
        t.id = static_cast<int>(i);
        t.type = p->codec_type == AVMEDIA_TYPE_AUDIO ? ENGINE_TRACK_AUDIO : ENGINE_TRACK_SUBTITLE;
        t.is_default = !!(st->disposition & AV_DISPOSITION_DEFAULT);
        t.is_forced = !!(st->disposition & AV_DISPOSITION_FORCED);
        t.is_text = t.type == ENGINE_TRACK_SUBTITLE && is_text_codec(p->codec_id);
        t.channels = t.type == ENGINE_TRACK_AUDIO ? p->ch_layout.nb_channels : 0;
        t.selected =
            t.type == ENGINE_TRACK_AUDIO ? audio == t.id : (t.is_text ? shown == t.id : subtitle == t.id);
        if (const AVDictionaryEntry* e = av_dict_get(st->metadata, "language", nullptr, 0))
            av_strlcpy(t.language, e->value, sizeof(t.language));
        if (const AVDictionaryEntry* e = av_dict_get(st->metadata, "title", nullptr, 0))
            av_strlcpy(t.title, e->value, sizeof(t.title));
        av_strlcpy(t.codec, avcodec_get_name(p->codec_id), sizeof(t.codec));
        put(t);
    }
    for (size_t k = 0; k < files.size(); k++) {
        EngineTrack t{};
        t.id = ENGINE_SUBTITLE_FILE_BASE + static_cast<int>(k);
        t.type = ENGINE_TRACK_SUBTITLE;
        t.is_text = 1;
        t.is_file = 1;
        t.selected = shown == t.id;
        av_strlcpy(t.language, files[k].language.c_str(), sizeof(t.language));
        av_strlcpy(t.title, files[k].name.c_str(), sizeof(t.title));
        av_strlcpy(t.codec, files[k].charset.c_str(), sizeof(t.codec));
        put(t);
    }
    return n;
}

int tracks_select(VideoState* is, int type, int id) {
    if (!is || !is->ic)
        return 0;
    if (type == ENGINE_TRACK_AUDIO) {
        if (!stream_count(is, AVMEDIA_TYPE_AUDIO, id))
            return 0;
        request_audio = id;
    } else if (type == ENGINE_TRACK_SUBTITLE) {
        if (id != ENGINE_TRACK_OFF && !stream_count(is, AVMEDIA_TYPE_SUBTITLE, id) &&
            (id < ENGINE_SUBTITLE_FILE_BASE ||
             static_cast<size_t>(id - ENGINE_SUBTITLE_FILE_BASE) >= textsubs_files(nullptr).size()))
            return 0;
        request_subtitle = id;
    } else {
        return 0;
    }
    SDL_CondSignal(is->continue_read_thread);
    return 1;
}

int tracks_add_file(VideoState* is, SubFile&& f, bool loaded, const char* path) {
    const int id = textsubs_hand_over(std::move(f), path, loaded && is);
    if (id >= 0 && is->continue_read_thread)
        SDL_CondSignal(is->continue_read_thread);
    return id;
}

} // namespace zh

using namespace zh;

void engine_set_track_preferences(int subtitles_off, const char* subtitle_language,
                                  const char* audio_language) {
    std::lock_guard<std::mutex> g(prefs.lock);
    prefs.subtitles_off = subtitles_off != 0;
    prefs.subtitle_language = subtitle_language ? subtitle_language : "";
    prefs.audio_language = audio_language ? audio_language : "";
}
