// Subtitle files: charset, cap, and FFmpeg's subtitle demuxers/decoders from memory.
#include "zhandler/subfile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <uchardet/uchardet.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace zh {

namespace {

// Changes only the ASCII letters A to Z, so multibyte UTF-8 text such as Chinese language words
// passes through byte for byte and still compares equal to the word lists below.
std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Checks structure only: the lead byte gives the length (0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is
// 3, 11110xxx is 4), and each following byte must be 10xxxxxx.
bool valid_utf8(const unsigned char* p, size_t n) {
    size_t i = 0;
    while (i < n) {
        unsigned char c = p[i];
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A stray continuation byte or a 0xF8+ byte gives len 0, and leads 0xC0/0xC1 or above 0xF4
        // are refused; e.g. C1 81 fails on the 0xc2 check.
        if (!len || (len > 1 && c < 0xc2) || (c > 0xf4))
            return false;
        // A sequence cut off at the end of the buffer fails, so a file truncated mid-character is
        // not taken as UTF-8.
        if (i + len > n)
            return false;
        for (int k = 1; k < len; k++)
            if ((p[i + k] & 0xc0) != 0x80)
                return false;
        i += len;
    }
    return true;
}

// Converts with iconv; false on any invalid or incomplete sequence.
bool convert(const char* from, const char* data, size_t size, std::string* out) {
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    out->clear();
    // Twice the input plus 16 is only a chunk size; when it fills, iconv reports E2BIG and the
    // loop appends what was written and goes on from where `in` and `left` stopped.
    std::string buf(size * 2 + 16, '\0');
    char* in = const_cast<char*>(data);
    size_t left = size;
    bool ok = true;
    while (left > 0) {
        char* o = &buf[0];
        size_t room = buf.size();
        size_t r = iconv(cd, &in, &left, &o, &room);
        out->append(buf.data(), buf.size() - room);
        // Any error other than E2BIG (a bad or incomplete sequence) ends the loop with false, but
        // `out` keeps everything converted before that point, which the UTF-16 path relies on.
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    return ok;
}

// A cut at the byte cap may split a character: drop an incomplete UTF-8 tail.
void trim_partial_utf8(std::string* s) {
    // Counts at most four trailing continuation bytes, so `back` is how many bytes follow the last
    // lead byte.
    size_t n = s->size(), back = 0;
    while (back < 4 && back < n && (static_cast<unsigned char>((*s)[n - 1 - back]) & 0xc0) == 0x80)
        back++;
    if (back < n) {
        unsigned char lead = static_cast<unsigned char>((*s)[n - 1 - back]);
        int len = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 1;
        // A lead byte announcing more bytes than are present is dropped with its tail; e.g. "…C3"
        // has back 0 and len 2 > 1, so the C3 goes, while a complete "…C3 A9" stays.
        if (static_cast<size_t>(len) > back + 1)
            s->resize(n - 1 - back);
    }
}

// Memory reader for the demuxer.
struct MemReader {
    // Borrowed, not owned: the string must outlive the AVIOContext that reads through it.
    const std::string* data;
    size_t pos;
};

int mem_read(void* opaque, uint8_t* buf, int size) {
    MemReader* r = static_cast<MemReader*>(opaque);
    // At the end it returns AVERROR_EOF instead of 0, which is what avio expects from a read
    // callback.
    size_t left = r->data->size() - r->pos;
    if (left == 0)
        return AVERROR_EOF;
    size_t n = std::min(left, static_cast<size_t>(size));
    memcpy(buf, r->data->data() + r->pos, n);
    r->pos += n;
    return static_cast<int>(n);
}

int64_t mem_seek(void* opaque, int64_t offset, int whence) {
    MemReader* r = static_cast<MemReader*>(opaque);
    int64_t size = static_cast<int64_t>(r->data->size());
    if (whence == AVSEEK_SIZE)
        return size;
    // AVSEEK_SIZE is answered above from the string's size; the FORCE bit only asks for a seek and
    // does not change its meaning, so it is cleared before the whence test.
    whence &= ~AVSEEK_FORCE;
    int64_t pos = whence == SEEK_SET ? offset : whence == SEEK_CUR ? r->pos + offset : size + offset;
    // Seeking past the end is refused rather than clamped, so `pos` never exceeds the string and
    // mem_read's `left` cannot wrap.
    if (pos < 0 || pos > size)
        return AVERROR(EINVAL);
    r->pos = static_cast<size_t>(pos);
    return pos;
}

// A cue's text beyond a few times what an event keeps (subbounds.h) is left out before the
// decoder sees it, on a character boundary: megabytes of one cue are of no use, and the decoders
// drop the whole cue when their own limit splits a character.
void cut_packet(AVPacket* pkt) {
    const int max = static_cast<int>(SUBFILE_MAX_CUE_BYTES);
    if (pkt->size <= max)
        return;
    int n = max;
    // Steps back while data[n] is a continuation byte, so n lands on the lead byte of the
    // character that straddles the cap, and the first n bytes end on a boundary; e.g. a 3-byte
    // character starting at max-1 gives n = max-1.
    while (n > 0 && (pkt->data[n] & 0xc0) == 0x80)
        n--;
    AVPacket* cut = av_packet_alloc();
    if (!cut || av_new_packet(cut, n) < 0 || av_packet_copy_props(cut, pkt) < 0) {
        av_packet_free(&cut);
        // If the copy can't be made, the packet is only shortened in place, which still keeps the
        // decoder to the first n bytes.
        pkt->size = n; // the padding after it is not zero, but text decoders read `size` bytes
        return;
    }
    memcpy(cut->data, pkt->data, static_cast<size_t>(n));
    cut->stream_index = pkt->stream_index;
    av_packet_unref(pkt);
    // The shortened copy takes the place of the original (its buffer and props), so the caller
    // keeps using the same AVPacket.
    av_packet_move_ref(pkt, cut);
    av_packet_free(&cut);
}

} // namespace

bool OverlapLimit::Take(int64_t start_ms, int64_t duration_ms) {
    // Forgets cues that have ended by this start; one ending exactly at start_ms no longer counts.
    // With events sorted by start, `ends_` holds the cues still on screen.
    ends_.erase(std::remove_if(ends_.begin(), ends_.end(), [&](int64_t e) { return e <= start_ms; }),
                ends_.end());
    // A cue refused here leaves no end behind, so it does not crowd out later cues.
    if (ends_.size() >= SUBTITLE_MAX_OVERLAP)
        return false;
    ends_.push_back(start_ms + duration_ms);
    return true;
}

// The extension is matched case-insensitively ("Film.SRT" gives "srt") and mapped to FFmpeg
// demuxer names; nullptr means not a subtitle file.
const char* subfile_format_for(const std::string& path) {
    const std::string p = lower_ascii(path);
    if (ends_with(p, ".srt"))
        return "srt";
    if (ends_with(p, ".ass") || ends_with(p, ".ssa"))
        return "ass";
    if (ends_with(p, ".vtt"))
        return "webvtt";
    return nullptr;
}

std::string subfile_to_utf8(const char* data, size_t size, std::string* charset) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    std::string out;
    // A UTF-8 byte order mark is stripped; invalid bytes after it are dropped by an iconv //IGNORE
    // pass instead of rejecting the file.
    if (size >= 3 && p[0] == 0xef && p[1] == 0xbb && p[2] == 0xbf) {
        *charset = "UTF-8";
        out.assign(data + 3, size - 3);
        if (!valid_utf8(reinterpret_cast<const unsigned char*>(out.data()), out.size()))
            convert("UTF-8//IGNORE", out.data(), out.size(), &out); // keeps what is valid
        return out;
    }
    if (size >= 2 && ((p[0] == 0xff && p[1] == 0xfe) || (p[0] == 0xfe && p[1] == 0xff))) {
        const char* cs = p[0] == 0xff ? "UTF-16LE" : "UTF-16BE";
        *charset = cs;
        // UTF-16 needs whole code units, so an odd trailing byte is left out; e.g. size 7 gives n
        // = 5 & ~1 = 4 bytes after the mark.
        size_t n = (size - 2) & ~static_cast<size_t>(1);
        if (!convert(cs, data + 2, n, &out)) {
            // Damaged in the middle: keep what converted up to there.
            trim_partial_utf8(&out);
        }
        return out;
    }
    // Valid UTF-8 without a mark (plain ASCII included) is returned as is, before any guessing.
    if (valid_utf8(p, size)) {
        *charset = "UTF-8";
        return std::string(data, size);
    }
    std::string guessed;
    if (uchardet_t ud = uchardet_new()) {
        // The start of the text is enough for the guess (and the guess is slow on megabytes).
        if (uchardet_handle_data(ud, data, std::min<size_t>(size, 64 * 1024)) == 0) {
            uchardet_data_end(ud);
            const char* cs = uchardet_get_charset(ud);
            if (cs)
                guessed = cs;
        }
        uchardet_delete(ud);
    }
    // uchardet's answer first; then the Chinese encodings (GB18030 covers GBK and GB2312), and
    // Windows-1252 last.
    std::vector<std::string> order;
    // The data is known not to be valid UTF-8 here, so an "ascii" guess cannot convert it and is
    // skipped.
    if (!guessed.empty() && lower_ascii(guessed) != "ascii")
        order.push_back(guessed);
    for (const char* cs : {"GB18030", "BIG5", "WINDOWS-1252"})
        order.emplace_back(cs);
    // The first encoding that converts the whole input without error wins and is reported in
    // `charset`.
    for (const auto& cs : order) {
        if (convert(cs.c_str(), data, size, &out)) {
            *charset = cs;
            return out;
        }
    }
    *charset = "ISO-8859-1";
    // ISO-8859-1 gives every byte a character, so this last step yields text even when every
    // candidate above failed.
    convert("ISO-8859-1", data, size, &out);
    return out;
}

bool subfile_parse(const std::string& utf8, const char* format, SubFile* out) {
    // A null or unknown format name fails before any allocation, so nothing needs freeing.
    const AVInputFormat* ifmt = format ? av_find_input_format(format) : nullptr;
    if (!ifmt)
        return false;
    MemReader reader{&utf8, 0};
    const int bufsize = 64 * 1024;
    uint8_t* iobuf = static_cast<uint8_t*>(av_malloc(bufsize));
    if (!iobuf)
        return false;
    // Read-only (write flag 0) with mem_read and mem_seek over `reader`; the context does not own
    // `reader`, which lives on this stack frame until the end of the function.
    AVIOContext* io = avio_alloc_context(iobuf, bufsize, 0, &reader, mem_read, nullptr, mem_seek);
    if (!io) {
        av_free(iobuf);
        return false;
    }
    AVFormatContext* ic = avformat_alloc_context();
    AVCodecContext* dec = nullptr;
    AVPacket* pkt = av_packet_alloc();
    bool ok = false;
    if (ic && pkt) {
        ic->pb = io;
        // With CUSTOM_IO set, closing the input leaves `io` alone, so it and its buffer are freed
        // by hand at the end.
        ic->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (avformat_open_input(&ic, nullptr, ifmt, nullptr) == 0) {
            int si = -1;
            // Only the first subtitle stream is decoded; packets of any other stream are read and
            // dropped.
            for (unsigned i = 0; i < ic->nb_streams; i++)
                if (ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) {
                    si = static_cast<int>(i);
                    break;
                }
            const AVCodec* codec =
                si >= 0 ? avcodec_find_decoder(ic->streams[si]->codecpar->codec_id) : nullptr;
            if (codec && (dec = avcodec_alloc_context3(codec)) &&
                avcodec_parameters_to_context(dec, ic->streams[si]->codecpar) >= 0) {
                // The decoder needs the stream's time base to interpret packet timestamps.
                dec->pkt_timebase = ic->streams[si]->time_base;
                if (avcodec_open2(dec, codec, nullptr) >= 0) {
                    // For ASS input the header is the script's own header; for SRT and WebVTT it
                    // is the default header the decoder builds.
                    if (dec->subtitle_header && dec->subtitle_header_size > 0)
                        out->header.assign(reinterpret_cast<const char*>(dec->subtitle_header),
                                           dec->subtitle_header_size);
                    bool capped = false;
                    while (av_read_frame(ic, pkt) >= 0) {
                        // After the event cap is hit, packets are still read to the end but no
                        // longer decoded.
                        if (pkt->stream_index == si && !capped) {
                            AVSubtitle sub{};
                            int got = 0;
                            cut_packet(pkt);
                            if (avcodec_decode_subtitle2(dec, &sub, &got, pkt) >= 0 && got) {
                                const AVRational tb = ic->streams[si]->time_base;
                                // Start in ms from the packet's pts (0 if none) plus the
                                // subtitle's start offset; e.g. pts 90000 in time base 1/90000
                                // gives 1000 ms.
                                int64_t start = pkt->pts != AV_NOPTS_VALUE
                                                    ? av_rescale_q(pkt->pts, tb, AVRational{1, 1000})
                                                    : 0;
                                // The packet's duration is preferred; otherwise it is the span
                                // between the subtitle's display times.
                                int64_t dur = pkt->duration > 0
                                                  ? av_rescale_q(pkt->duration, tb, AVRational{1, 1000})
                                                  : static_cast<int64_t>(sub.end_display_time) -
                                                        static_cast<int64_t>(sub.start_display_time);
                                start += sub.start_display_time;
                                // A cue without an end shows for 5 seconds; none longer than a day.
                                if (dur <= 0 || sub.end_display_time == UINT32_MAX)
                                    dur = 5000;
                                // A day is 86,400,000 ms, so every kept duration is between 1 and
                                // that.
                                dur = std::min<int64_t>(dur, 24 * 3600 * 1000);
                                for (unsigned i = 0; i < sub.num_rects; i++) {
                                    const AVSubtitleRect* r = sub.rects[i];
                                    // Only ASS rectangles with text are kept; bitmap or plain-text
                                    // rects are skipped.
                                    if (r->type != SUBTITLE_ASS || !r->ass)
                                        continue;
                                    // Once SUBFILE_MAX_EVENTS are stored, the rest of this
                                    // subtitle is dropped too and `capped` stops further decoding.
                                    if (out->events.size() >= SUBFILE_MAX_EVENTS) {
                                        capped = true;
                                        break;
                                    }
                                    out->events.push_back(SubEvent{start, dur, r->ass});
                                }
                                avsubtitle_free(&sub);
                            }
                        }
                        av_packet_unref(pkt);
                    }
                    if (capped)
                        out->notice =
                            "字幕条目过多，只读入了前 " + std::to_string(SUBFILE_MAX_EVENTS) + " 条";
                    // Success depends only on having at least one event; the overlap pass below
                    // can shorten the list but does not change `ok`.
                    ok = !out->events.empty();
                    // Overlapping cues beyond the limit are left out.
                    std::stable_sort(
                        out->events.begin(), out->events.end(),
                        [](const SubEvent& a, const SubEvent& b) { return a.start_ms < b.start_ms; });
                    // The stable sort keeps file order among equal starts, so when too many cues
                    // overlap the ones earlier in the file are kept. The pass compacts the kept
                    // events to the front in order.
                    OverlapLimit limit;
                    size_t kept = 0;
                    for (size_t i = 0; i < out->events.size(); i++) {
                        SubEvent& e = out->events[i];
                        if (!limit.Take(e.start_ms, e.duration_ms))
                            continue;
                        if (kept != i)
                            out->events[kept] = std::move(e);
                        kept++;
                    }
                    if (kept < out->events.size()) {
                        out->notice =
                            "同时显示的字幕过多，略去了 " + std::to_string(out->events.size() - kept) + " 条";
                        out->events.resize(kept);
                    }
                }
            }
        }
    }
    avcodec_free_context(&dec);
    av_packet_free(&pkt);
    // Closing sets `ic` to null; the check below then only frees a context that was never opened.
    avformat_close_input(&ic); // custom I/O stays ours
    if (ic)
        avformat_free_context(ic);
    // io->buffer rather than iobuf is freed, since avio may have replaced the buffer it was given.
    av_freep(&io->buffer);
    avio_context_free(&io);
    return ok;
}

bool subfile_load(const std::string& path, SubFile* out) {
    const char* format = subfile_format_for(path);
    if (!format) {
        out->notice = "不是字幕文件";
        return false;
    }
    // Non-blocking, and only a regular file: a FIFO or a device with a subtitle's name (an unpacked
    // archive can carry one) would block the open or the reads for ever.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            close(fd);
        out->notice = "字幕文件无法打开";
        return false;
    }
    // One byte more than the cap is read so a file exactly at the cap can be told from a larger
    // one.
    std::string bytes(SUBFILE_MAX_BYTES + 1, '\0');
    size_t n = 0;
    while (n < bytes.size()) {
        const ssize_t r = read(fd, &bytes[n], bytes.size() - n);
        // A read interrupted by a signal is retried; 0 (end of file) or another error ends the
        // loop with what was read.
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        n += size_t(r);
    }
    close(fd);
    const bool cut = n > SUBFILE_MAX_BYTES;
    bytes.resize(std::min(n, SUBFILE_MAX_BYTES));
    std::string text = subfile_to_utf8(bytes.data(), bytes.size(), &out->charset);
    bytes.clear();
    bytes.shrink_to_fit();
    // Cutting the source bytes at the cap may leave a partial character at the end of the
    // converted text, which is dropped before parsing.
    if (cut)
        trim_partial_utf8(&text);
    const bool ok = subfile_parse(text, format, out);
    // The size notice is set after parsing, so it replaces any notice subfile_parse left;
    // SUBFILE_MAX_BYTES >> 20 gives the cap in whole MB.
    if (cut && ok)
        out->notice = "字幕文件过大，只读入了前 " + std::to_string(SUBFILE_MAX_BYTES >> 20) + " MB";
    if (!ok)
        out->notice = "字幕文件无法读取";
    return ok;
}

// Gives the dotted part between the video's base name and the subtitle's extension: video
// "/v/Film.mkv" with "/v/Film.zh.srt" gives "zh", with "/v/Film.srt" it gives "".
std::string subfile_language_part(const std::string& video, const std::string& subtitle) {
    auto base_of = [](const std::string& p) {
        size_t slash = p.find_last_of('/');
        return slash == std::string::npos ? p : p.substr(slash + 1);
    };
    std::string vname = base_of(video);
    size_t dot = vname.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        vname.resize(dot);
    std::string sname = base_of(subtitle);
    size_t sdot = sname.find_last_of('.');
    if (sdot == std::string::npos || sname.compare(0, vname.size(), vname) != 0)
        return "";
    std::string middle = sname.substr(vname.size(), sdot - vname.size()); // "" or ".zh"
    // A lone "." or a name that goes straight on after the base name ("Filmx.srt" gives "x") is
    // not a language part.
    if (middle.size() < 2 || middle[0] != '.')
        return "";
    return middle.substr(1);
}

bool subfile_is_chinese(const std::string& language) {
    const std::string l = lower_ascii(language);
    static const char* const words[] = {"zh",      "chi",     "zho",     "chs",   "cht",   "sc",    "tc",
                                        "cn",      "gb",      "big5",    "zh-cn", "zh-tw", "zh_cn", "zh_tw",
                                        "zh-hans", "zh-hant", "chinese", "简体",  "繁体",  "中文",  "简中",
                                        "繁中",    "简",      "繁",      "中"};
    for (const char* w : words)
        if (l == w)
            return true;
    // Beyond the exact words, any "zh-" or "zh_" tag and any tag containing a Chinese word for
    // "Chinese", "simplified" or "traditional" counts.
    return l.rfind("zh-", 0) == 0 || l.rfind("zh_", 0) == 0 || l.find("中文") != std::string::npos ||
           l.find("简体") != std::string::npos || l.find("繁体") != std::string::npos;
}

namespace {

// Simplified and traditional Chinese as "zh-hans" / "zh-hant", other Chinese as "zh", other
// languages as their ISO 639-1 code where it is one of the common ones, else the tag itself (lower
// case, without a region part); "" for no language.
std::string language_key(const std::string& tag) {
    std::string l = lower_ascii(tag);
    if (l.empty() || l == "und")
        return "";
    // Script variants are told apart by exact tags first and then by substrings, e.g. "zh-TW"
    // gives "zh-hant", and "zh" or "zh-yue" gives "zh".
    if (subfile_is_chinese(l)) {
        static const char* const simplified[] = {"chs",   "sc",      "gb",      "zh-cn", "zh_cn", "zh-sg",
                                                 "zh_sg", "zh-hans", "zh_hans", "简",    "简中"};
        static const char* const traditional[] = {"cht",   "tc",      "big5",    "zh-tw", "zh_tw", "zh-hk",
                                                  "zh_hk", "zh-hant", "zh_hant", "繁",    "繁中"};
        for (const char* w : simplified)
            if (l == w)
                return "zh-hans";
        for (const char* w : traditional)
            if (l == w)
                return "zh-hant";
        if (l.find("简体") != std::string::npos)
            return "zh-hans";
        if (l.find("繁体") != std::string::npos)
            return "zh-hant";
        return "zh";
    }
    // The region is cut before the table lookup, so "en-US" and "eng" both give "en"; an unlisted
    // tag like "sv-SE" comes back as "sv".
    const size_t cut = l.find_first_of("-_");
    if (cut != std::string::npos && cut > 0)
        l.resize(cut);
    static const char* const codes[][3] = {
        {"en", "eng", "eng"}, {"ja", "jpn", "jpn"}, {"ko", "kor", "kor"}, {"fr", "fre", "fra"},
        {"de", "ger", "deu"}, {"es", "spa", "spa"}, {"ru", "rus", "rus"}, {"it", "ita", "ita"},
        {"pt", "por", "por"}, {"th", "tha", "tha"}, {"vi", "vie", "vie"}, {"ar", "ara", "ara"},
        {"nl", "dut", "nld"}, {"hi", "hin", "hin"}, {"id", "ind", "ind"}, {"ms", "may", "msa"},
    };
    for (const auto& c : codes)
        if (l == c[0] || l == c[1] || l == c[2])
            return c[0];
    return l;
}

} // namespace

int subfile_language_match(const std::string& wanted, const std::string& tag) {
    const std::string a = language_key(wanted), b = language_key(tag);
    if (a.empty() || b.empty())
        return 0;
    if (a == b)
        return 2;
    // Returns 2 for the same key and 1 for two Chinese keys that differ (e.g. "chs" against
    // "cht"); an empty or "und" tag on either side gives 0.
    return a.rfind("zh", 0) == 0 && b.rfind("zh", 0) == 0 ? 1 : 0;
}

std::vector<std::string> subfile_find_beside(const std::string& video) {
    std::vector<std::string> found;
    size_t slash = video.find_last_of('/');
    // "movie.mkv" searches ".", and "/movie.mkv" searches "/" rather than an empty path.
    const std::string dir = slash == std::string::npos ? "." : video.substr(0, slash == 0 ? 1 : slash);
    std::string vname = slash == std::string::npos ? video : video.substr(slash + 1);
    size_t dot = vname.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        vname.resize(dot);
    DIR* d = opendir(dir.c_str());
    if (!d)
        return found;
    struct Candidate {
        int group;
        std::string path;
    };
    std::vector<Candidate> all;
    size_t seen = 0;
    while (dirent* e = readdir(d)) {
        // Counts every directory entry, matching or not, so a huge folder costs at most 100000
        // readdir calls.
        if (++seen > 100000) // a folder with that many names is not searched further
            break;
        std::string name = e->d_name;
        // The name must be the video's base name, then a dot, then at least one more byte, and
        // must end in a known subtitle extension.
        if (name.size() <= vname.size() || name.compare(0, vname.size(), vname) != 0 ||
            name[vname.size()] != '.' || !subfile_format_for(name))
            continue;
        // Avoids "//" when the directory is the root.
        std::string path = (dir == "/" ? "" : dir) + "/" + name;
        std::string lang = subfile_language_part(video, path);
        // Only one dotted part may sit between the base name and the extension.
        if (lang.find('.') != std::string::npos)
            continue;
        // Group 0 is Chinese, 1 no language part, 2 any other language; the sort below lists the
        // groups in that order and by path within each.
        int group = lang.empty() ? 1 : subfile_is_chinese(lang) ? 0 : 2;
        all.push_back({group, path});
    }
    closedir(d);
    std::sort(all.begin(), all.end(), [](const Candidate& a, const Candidate& b) {
        return a.group != b.group ? a.group < b.group : a.path < b.path;
    });
    for (const auto& c : all) {
        // At most 16 paths are returned, taken after sorting so the preferred groups come first.
        if (found.size() >= 16)
            break;
        found.push_back(c.path);
    }
    return found;
}

} // namespace zh
