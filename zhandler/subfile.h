// Subtitle files beside a video: finding them, reading them with a cap, turning their text into
// UTF-8 and their cues into ASS events with FFmpeg's demuxers and decoders. No SDL and no playback
// state: the engine (textsubs.cpp), the tests and the fuzz target use it alike.
#ifndef VELMO_ZHANDLER_SUBFILE_H
#define VELMO_ZHANDLER_SUBFILE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace zh {

// Bytes read of one subtitle file at most, and events kept at most; what lies beyond is left out
// and the notice says so.
constexpr size_t SUBFILE_MAX_BYTES = 8u << 20;
constexpr size_t SUBFILE_MAX_EVENTS = 100000;
// Bytes of one cue handed to the decoder at most (the rest of a longer one is left out).
constexpr size_t SUBFILE_MAX_CUE_BYTES = 8192;
// Cues shown at the same time at most: libass draws every one of them for every picture, so
// thousands of overlapping cues would hold the picture up. Later ones beyond it are left out.
constexpr size_t SUBTITLE_MAX_OVERLAP = 16;

// Counts the cues shown at once, in the order they are offered (for a file: by start time).
class OverlapLimit {
  public:
    // True when a cue from `start_ms` for `duration_ms` may be shown with those taken so far.
    bool Take(int64_t start_ms, int64_t duration_ms);
    void Reset() { ends_.clear(); }

  private:
    std::vector<int64_t> ends_; // end times of the cues taken that may still be showing
};

struct SubEvent {
    int64_t start_ms = 0;
    int64_t duration_ms = 0;
    std::string chunk; // "ReadOrder,Layer,Style,Name,MarginL,MarginR,MarginV,Effect,Text"
};

struct SubFile {
    std::string header; // the ASS script header (styles) the events refer to
    std::vector<SubEvent> events;
    std::string charset; // what the text was read as, e.g. "UTF-8", "GB18030", "UTF-16LE"
    std::string notice;  // empty, or a short Chinese sentence about what was left out
};

// The FFmpeg demuxer name for a subtitle file name by its extension ("srt", "ass", "webvtt"), or
// null when it is not a subtitle file we read.
const char* subfile_format_for(const std::string& path);

// Turns the bytes of a subtitle file into UTF-8: a byte-order mark decides (UTF-8, UTF-16 LE/BE);
// else valid UTF-8 stays; else the charset uchardet names, then GB18030, Big5 and finally
// Windows-1252 are tried in that order, the first that converts without an error wins. Sets
// `charset`. Never fails: the last fallback takes every byte.
std::string subfile_to_utf8(const char* data, size_t size, std::string* charset);

// Parses UTF-8 subtitle text in `format` (see subfile_format_for) into `out` (header and events,
// at most SUBFILE_MAX_EVENTS). False when nothing could be read from it.
bool subfile_parse(const std::string& utf8, const char* format, SubFile* out);

// Reads (at most SUBFILE_MAX_BYTES), converts and parses the file at `path`. False with a notice
// when it cannot be read or holds no cue.
bool subfile_load(const std::string& path, SubFile* out);

// Subtitle files beside `video`: same folder, a name that is the video's base name followed by
// ".srt", ".ass", ".ssa" or ".vtt", or by one more dotted part (a language, e.g. "name.zh.srt",
// "name.简体.ass") and one of those. Sorted: files whose language part names Chinese first, then
// the file without a language part, then the rest, each group by name. At most 16.
std::vector<std::string> subfile_find_beside(const std::string& video);

// The language part of a subtitle file name found beside a video ("zh" of "name.zh.srt"), or "".
std::string subfile_language_part(const std::string& video, const std::string& subtitle);

// True for language tags and words that mean Chinese: zh, chi, zho, chs, cht, sc, tc, cn, gb,
// big5, 简体, 繁体, 中文, ... (ASCII case ignored; also "zh-CN", "zh_TW").
bool subfile_is_chinese(const std::string& language);

// How well the language tag or word `tag` of a track fits the language `wanted`: 2 the same
// language ("eng" and "en", "chs" and "简体"), 1 another form of Chinese ("chi" for "cht"), 0 none
// (also when either is empty or "und"). ISO 639-1 and both ISO 639-2 codes of the common languages
// count as the same; a region part ("en-US") is left out, except Chinese script or region.
int subfile_language_match(const std::string& wanted, const std::string& tag);

} // namespace zh

#endif // VELMO_ZHANDLER_SUBFILE_H
