// libFuzzer target for subtitle files: the charset guess and conversion, FFmpeg's subtitle
// demuxers and decoders from memory, the bounds, and libass taking the events and drawing one frame.
// The first byte picks the format (0 SubRip, 1 ASS/SSA, 2 WebVTT); the rest is the file.
#include <ass/ass.h>

#include <cstdint>
#include <string>

#include "zhandler/subbounds.h"
#include "zhandler/subfile.h"

extern "C" {
#include <libavutil/log.h>
}

// fontconfig keeps its caches for the life of the process (it is set up once here).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

struct Ass {
    ASS_Library* lib = nullptr;
    ASS_Renderer* rend = nullptr;
    Ass() {
        av_log_set_level(AV_LOG_QUIET);
        lib = ass_library_init();
        rend = ass_renderer_init(lib);
        ass_set_fonts(rend, nullptr, "sans-serif", ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
        ass_set_cache_limits(rend, 500, 24);
        ass_set_frame_size(rend, 320, 240);
        ass_set_storage_size(rend, 320, 240);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Ass ass;
    if (size < 1)
        return 0;
    static const char* const formats[] = {"srt", "ass", "webvtt"};
    const char* format = formats[data[0] % 3];
    std::string charset;
    const std::string text = zh::subfile_to_utf8(reinterpret_cast<const char*>(data + 1), size - 1, &charset);
    zh::SubFile f;
    if (!zh::subfile_parse(text, format, &f))
        return 0;
    ASS_Track* t = ass_new_track(ass.lib);
    zh::ScriptBounds bounds;
    zh::subbounds_fill_track(t, f.header, f.events, &bounds);
    if (!f.events.empty())
        ass_render_frame(ass.rend, t, f.events[0].start_ms + 1, nullptr);
    ass_free_track(t);
    return 0;
}
