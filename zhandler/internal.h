// Internal types of the playback engine, shared by the engine's own files and its unit tests.
// Nothing outside zhandler/ and tests/engine/ includes this header; the rest of the program uses
// engine.h only.
//
// Who touches what (thread labels: PLAY = the play thread running engine_play_file, READ = the
// demux thread "read_thread", VDEC/ADEC/SDEC = decoder threads, AUDIO = SDL's audio callback
// thread, UI = any caller of the command functions):
//  - Fields that several threads read or write are std::atomic (single values) or sit behind the
//    lock named next to them (groups that must change together).
//  - Everything else is owned by one thread, named in its comment, or written before the threads
//    that read it are started (thread creation orders the accesses).
#ifndef VELMO_ZHANDLER_INTERNAL_H
#define VELMO_ZHANDLER_INTERNAL_H

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}
#include <SDL.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "zhandler/engine.h"

// Everything internal lives in this namespace, so that the engine's plain procedural names and
// record types never meet same-named symbols of the libraries it is linked with.
namespace zh {

struct SubFile; // subfile.h

// ---- Constants --------------------------------------------------------------------------------

constexpr int MAX_QUEUE_SIZE = 15 * 1024 * 1024;
constexpr int MIN_FRAMES = 25;
constexpr int EXTERNAL_CLOCK_MIN_FRAMES = 2;
constexpr int EXTERNAL_CLOCK_MAX_FRAMES = 10;
constexpr int SDL_AUDIO_MIN_BUFFER_SIZE = 512;
constexpr int SDL_AUDIO_MAX_CALLBACKS_PER_SEC = 30;
constexpr double AV_SYNC_THRESHOLD_MIN = 0.04;
constexpr double AV_SYNC_THRESHOLD_MAX = 0.1;
constexpr double AV_SYNC_FRAMEDUP_THRESHOLD = 0.1;
constexpr double AV_NOSYNC_THRESHOLD = 10.0;
constexpr double EXTERNAL_CLOCK_SPEED_MIN = 0.900;
constexpr double EXTERNAL_CLOCK_SPEED_MAX = 1.010;
constexpr double EXTERNAL_CLOCK_SPEED_STEP = 0.001;
constexpr double REFRESH_RATE = 0.01;
constexpr double UNTIMED_REFRESH_RATE = 0.001; // untimed: how often an empty picture queue is looked at
constexpr int VIDEO_PICTURE_QUEUE_SIZE = 3;
constexpr int SUBPICTURE_QUEUE_SIZE = 16;
constexpr int SAMPLE_QUEUE_SIZE = 9;
constexpr int FRAME_QUEUE_SIZE = 16;
constexpr int BG_PICTURE_SIZE = 690;
constexpr int FF_PAUSE_EVENT = SDL_USEREVENT;    // 0x8000
constexpr int FF_QUIT_EVENT = SDL_USEREVENT + 2; // 0x8002
constexpr int AUDIO_PENDING_POLL_US = 100;

enum { AV_SYNC_AUDIO_MASTER, AV_SYNC_VIDEO_MASTER, AV_SYNC_EXTERNAL_CLOCK };
enum ShowMode { SHOW_MODE_NONE = -1, SHOW_MODE_VIDEO = 0, SHOW_MODE_BG_PICTURE = 2 };

struct Rect {
    int x, y, w, h;
};

// ---- Packet queue -----------------------------------------------------------------------------

struct PacketNode {
    AVPacket* pkt;
    PacketNode* next;
    int serial;
};

struct PacketQueue {
    // Guarded by mutex:
    PacketNode* first = nullptr;
    PacketNode* last = nullptr;
    int nb_packets = 0;
    int size = 0;
    int64_t duration = 0;
    // Written under mutex, read anywhere:
    std::atomic<int> abort_request{1};
    std::atomic<int> serial{0};
    SDL_mutex* mutex = nullptr;
    SDL_cond* cond = nullptr;
};

// The process-wide flush packet: an empty packet whose data pointer points at itself.
extern AVPacket* flush_pkt;
void init_flush_packet();
bool is_flush_packet(const AVPacket* pkt);

int packet_queue_init(PacketQueue* q);
void packet_queue_destroy(PacketQueue* q);
void packet_queue_start(PacketQueue* q);
void packet_queue_abort(PacketQueue* q);
void packet_queue_flush(PacketQueue* q);
int packet_queue_put(PacketQueue* q, AVPacket* pkt);
int packet_queue_put_nullpacket(PacketQueue* q, AVPacket* pkt, int stream_index);
// Blocks until a packet is there (1) or the queue is aborted (-1).
int packet_queue_get(PacketQueue* q, AVPacket* pkt, int* serial);
// Snapshot of the counters under the lock.
void packet_queue_stats(PacketQueue* q, int* nb_packets, int* size, int64_t* duration);

// ---- Frame queue ------------------------------------------------------------------------------

struct Frame {
    AVFrame* frame = nullptr;
    AVSubtitle sub{};
    int serial = 0;
    double pts = 0;
    double duration = 0;
    int64_t pos = 0;
    int width = 0, height = 0, format = 0;
    AVRational sar{0, 1};
    int uploaded = 0;
    int flip_v = 0;
    double speed = 1.0; // audio: playback speed the samples were made for (media s per output s)
};

struct FrameQueue {
    Frame queue[FRAME_QUEUE_SIZE];
    int rindex = 0; // consumer only
    int windex = 0; // producer only
    int size = 0;   // guarded by mutex
    int max_size = 0;
    int keep_last = 0;
    int rindex_shown = 0; // consumer writes under mutex; read under mutex by others
    SDL_mutex* mutex = nullptr;
    SDL_cond* cond = nullptr;
    PacketQueue* pktq = nullptr;
};

int frame_queue_init(FrameQueue* f, PacketQueue* pktq, int max_size, int keep_last);
void frame_queue_destroy(FrameQueue* f);
void frame_queue_signal(FrameQueue* f);
Frame* frame_queue_peek_writable(FrameQueue* f);
bool frame_queue_is_full(FrameQueue* f);
void frame_queue_push(FrameQueue* f);
Frame* frame_queue_peek_readable(FrameQueue* f);
Frame* frame_queue_peek(FrameQueue* f);
Frame* frame_queue_peek_next(FrameQueue* f);
Frame* frame_queue_peek_last(FrameQueue* f);
void frame_queue_next(FrameQueue* f);
int frame_queue_nb_remaining(FrameQueue* f);
// Whether the queue holds as many frames as it can (the last shown one included).
bool frame_queue_full(FrameQueue* f);
void frame_queue_unref_item(Frame* vp);

// ---- Clock ------------------------------------------------------------------------------------

// All fields sit behind `lock`, so readers on other threads always see one consistent update.
struct Clock {
    mutable std::mutex lock;
    double pts = NAN;
    double pts_drift = 0;
    double last_updated = 0;
    double speed = 1.0;
    int serial = -1;
    int paused = 0;
    const std::atomic<int>* queue_serial = nullptr; // null: the clock has no queue (external clock)
};

double clock_now(); // FFmpeg's monotonic relative time in seconds
void init_clock(Clock* c, const std::atomic<int>* queue_serial);
double get_clock(const Clock* c);
void set_clock_at(Clock* c, double pts, int serial, double time);
void set_clock(Clock* c, double pts, int serial);
void set_clock_speed(Clock* c, double speed);
void set_clock_paused(Clock* c, int paused);
int clock_serial(const Clock* c);
int clock_paused(const Clock* c);
double clock_last_updated(const Clock* c);
double clock_speed(const Clock* c);
void sync_clock_to_slave(Clock* c, Clock* slave);
// set_clock_at that also sets the speed, in one update.
void set_clock_at_speed(Clock* c, double pts, int serial, double time, double speed);

// ---- Audio parameters and decoder ---------------------------------------------------------------

struct AudioParams {
    int freq = 0;
    AVChannelLayout ch_layout{};
    AVSampleFormat fmt = AV_SAMPLE_FMT_NONE;
    int frame_size = 0;
    int bytes_per_sec = 0;
};

struct Decoder {
    AVPacket* pkt = nullptr; // pending packet (decoder thread)
    PacketQueue* queue = nullptr;
    AVCodecContext* avctx = nullptr; // decoder thread while it runs
    int pkt_serial = -1;             // decoder thread
    std::atomic<int> finished{0};    // decoder thread writes, READ reads
    // 1 = the decoder thread ended on an error, not on a stop: nothing more comes from it, so its
    // stream counts as played out once its frames are used up. Decoder thread writes, READ reads.
    std::atomic<int> failed{0};
    int packet_pending = 0;
    SDL_cond* empty_queue_cond = nullptr;
    int64_t start_pts = AV_NOPTS_VALUE;
    AVRational start_pts_tb{0, 1};
    int64_t next_pts = AV_NOPTS_VALUE;
    AVRational next_pts_tb{0, 1};
    SDL_Thread* decoder_tid = nullptr;
    // Published by the decoder thread for the status line (the codec context is not read elsewhere).
    std::atomic<long long> faulty_dts{0}, faulty_pts{0};
};

// ---- Playback record ----------------------------------------------------------------------------

struct VideoState {
    // 1. Seek-completion flags (READ sets, decoders clear).
    std::atomic<int> audio_pending{0}, video_pending{0}, subtitle_pending{0};

    // 2. Control.
    SDL_Thread* read_tid = nullptr;
    std::atomic<int> abort_request{0};
    int force_refresh = 0;      // PLAY
    std::atomic<int> paused{0}; // written under play_lock; read anywhere
    int last_paused = 0;        // READ
    std::atomic<int> queue_attachments_req{0};
    // Seek request group, guarded by seek_lock.
    std::mutex seek_lock;
    int seek_req = 0;
    int seek_flags = 0;
    int64_t seek_pos = 0;
    int64_t seek_rel = 0;
    std::atomic<int> read_pause_return{0};
    std::atomic<AVFormatContext*> ic{nullptr}; // published by READ once opened
    std::atomic<int> realtime{0};
    // Copies of the input's facts taken by READ when it publishes the context, for the commands.
    std::atomic<int64_t> input_duration{AV_NOPTS_VALUE};
    std::atomic<int64_t> input_start_time{AV_NOPTS_VALUE};
    std::atomic<int64_t> input_size{-1};
    // Serialises the pause rule (frame timer, clocks, step) between PLAY, READ (step after a seek)
    // and UI (force end). PLAY holds it while it refreshes and dispatches events.
    std::mutex play_lock;

    // 3. Clocks.
    Clock audclk, vidclk, extclk;

    // 4. Frame queues.
    FrameQueue pictq, subpq, sampq;

    // 5. Decoders.
    Decoder auddec, viddec, subdec;

    // 6. Audio.
    std::atomic<int> audio_stream{-1};
    int av_sync_type = AV_SYNC_AUDIO_MASTER;
    std::atomic<double> audio_clock{NAN}; // AUDIO writes, UI reads
    std::atomic<int> audio_clock_serial{-1};
    std::atomic<AVStream*> audio_st{nullptr};
    PacketQueue audioq;
    int audio_hw_buf_size = 0;
    uint8_t* audio_buf = nullptr; // AUDIO
    uint8_t* audio_buf1 = nullptr;
    unsigned int audio_buf1_size = 0;
    unsigned int audio_buf_size = 0;
    int audio_buf_index = 0;
    int audio_write_buf_size = 0;
    std::atomic<int> audio_volume{0}; // UI writes, AUDIO reads
    int muted = 0;
    AudioParams audio_src;         // AUDIO
    AudioParams audio_filter_src;  // ADEC (after open)
    AudioParams audio_tgt;         // set at open, read-only afterwards
    SwrContext* swr_ctx = nullptr; // AUDIO

    // 7. Statistics.
    std::atomic<int> frame_drops_early{0}, frame_drops_late{0};
    // Counts pictures shown or dropped and sound blocks played: READ watches it at the end of the
    // input (VDEC, PLAY, AUDIO add).
    std::atomic<long long> progress{0};
    // clock_now() until which the picture shown last stays on screen (its own duration): the
    // playback has not played out before (PLAY writes, READ reads).
    std::atomic<double> picture_shown_until{0};
    int stats_last_picture_serial = -1; // PLAY

    // The sound device starts when the sound is ready (enough queued, or no more coming) and the
    // picture queue is full (or no more pictures come), so that sound and pictures start together
    // with pictures decoded ahead: the first pictures of a large video take longest to decode and
    // would otherwise fall behind the sound and be dropped to catch up. Meanwhile the first
    // picture stays on screen. AUDIO sets sound_ready_at, VDEC pictures_ready; whichever completes
    // the pair starts the device, and PLAY starts it when the video decoder has finished, or when
    // the pictures are not ready a second after the sound was.
    std::atomic<double> sound_ready_at{-1};
    std::atomic<bool> pictures_ready{false};
    std::atomic<bool> sound_device_started{false};
    double first_shown_at = -1;       // PLAY: when the first picture was shown
    int stats_last_audio_serial = -1; // AUDIO
    // The serial whose pictures have been lined up with the sound (PLAY): the first picture shows
    // before the sound is heard, so in a run and after a seek the pictures first follow the sound
    // closely, then within the usual threshold.
    int av_aligned_serial = -1;
    int av_align_checks = 0;

    // 8. Display.
    std::atomic<int> show_mode{SHOW_MODE_NONE};
    double last_bg_refresh = 0;         // PLAY
    SDL_Texture* sub_texture = nullptr; // PLAY
    SDL_Texture* vid_texture = nullptr; // PLAY
    // Software output (PLAY): the subtitle picture and what was drawn last.
    SDL_Surface* sub_surface = nullptr;
    SDL_Surface* last_surface = nullptr;
    Rect last_rect{-1, -1, 0, 0};
    int full_redraw = 1;   // the window was resized or exposed: paint everything again
    bool bg_drawn = false; // the background picture is on screen at the current size

    // 9. Subtitles.
    std::atomic<int> subtitle_stream{-1};
    std::atomic<AVStream*> subtitle_st{nullptr};
    PacketQueue subtitleq;

    // 10. Video.
    double frame_timer = 0;              // under play_lock
    double frame_last_returned_time = 0; // VDEC
    double frame_last_filter_delay = 0;  // VDEC
    std::atomic<int> video_stream{-1};
    std::atomic<AVStream*> video_st{nullptr};
    PacketQueue videoq;
    std::atomic<double> max_frame_duration{3600.0};
    SwsContext* img_convert_ctx = nullptr; // PLAY
    SwsContext* img_scale_ctx = nullptr;   // PLAY: software output, enlarging in the picture's planes
    AVFrame* img_scaled = nullptr;         // PLAY: what img_scale_ctx made, ahead of the conversion
    SwsContext* sub_convert_ctx = nullptr; // PLAY

    // 11. Input.
    int eof = 0; // READ
    char* filename = nullptr;
    int width = 0, height = 0, xleft = 0, ytop = 0; // PLAY
    std::atomic<int> step{0};

    // 12. Filters (VDEC / ADEC own their graphs).
    AVFilterContext* in_video_filter = nullptr;
    AVFilterContext* out_video_filter = nullptr;
    AVFilterContext* in_audio_filter = nullptr;
    AVFilterContext* out_audio_filter = nullptr;
    AVFilterGraph* agraph = nullptr;

    // 13.
    int last_video_stream = -1, last_audio_stream = -1, last_subtitle_stream = -1;
    SDL_cond* continue_read_thread = nullptr;

    // 14. Playback speed (media seconds per second): UI writes (engine_set_speed), all read. The
    // audio graph is built for audio_graph_speed (ADEC).
    std::atomic<double> speed{1.0};
    std::atomic<double> audio_graph_speed{1.0}; // ADEC writes
    double audio_clock_speed = 1.0;             // AUDIO: speed of the block playing
};

// ---- Settings and bridge (engine.cpp; window and renderer in render.cpp) -------------------

struct PlaybackSettings {
    int audio_disable = 0, video_disable = 0, subtitle_disable = 0;
    bool no_sound_device = false; // audio_disable because SDL's sound could not start
    int display_disable = 0;
    std::atomic<int> seek_by_bytes{-1};
    int show_status = 1;
    int decoder_reorder_pts = -1;
    int framedrop = -1;
    int infinite_buffer = -1;
    int autorotate = 1;
    int find_stream_info = 1;
    int filter_threads = 0;
    int genpts = 0, fast = 0, lowres = 0;
    int av_sync_type = AV_SYNC_AUDIO_MASTER;
    int show_mode = SHOW_MODE_NONE;
    double picture_refresh_interval = 0.02;
    std::atomic<int> default_width{640}, default_height{480};
    std::atomic<int> screen_width{0}, screen_height{0};
    int window_left = SDL_WINDOWPOS_CENTERED, window_top = SDL_WINDOWPOS_CENTERED;
    char* window_title = nullptr;
    int end_at_eof = 1;
    int loop_count = 1;
    int64_t start_time = AV_NOPTS_VALUE, play_duration = AV_NOPTS_VALUE;
    int untimed = 0; // pictures as fast as they come, no sound (engine_set_untimed)
};

extern PlaybackSettings settings;
extern AVDictionary *format_opts, *codec_opts, *swr_opts, *sws_dict;
extern SDL_Window* window;
extern SDL_Renderer* renderer;
extern SDL_RendererInfo renderer_info;
extern SDL_AudioDeviceID audio_dev;
extern const char* input_filename;

struct EngineBridgeState {
    std::atomic<VideoState*> current_playback{nullptr};
    std::atomic<int> end_flag{0};
    std::atomic<double> seek_target_seconds{0};
    std::atomic<double> audio_origin{-1.0};
    std::atomic<double> video_origin{-1.0};
    std::atomic<double> video_reached{0};
    std::atomic<int> ui_paused{0};
    std::atomic<int> open_failed{0};
    std::atomic<int> first_audio_after_seek{0};
    std::atomic<int> engine_exited{0};
    std::mutex bg_lock;
    char bg_picture_path[500] = {0};
    std::atomic<int> bg_picture_failed{0};
};
extern EngineBridgeState bridge;

// Statistics kept for engine_get_stats.
struct EngineRunStats {
    std::atomic<double> played_s{0};
    std::atomic<long long> shown{0};
    std::atomic<double> max_av_ms{0};
    std::atomic<double> max_av_screen_ms{0};
    std::atomic<double> start_time{0}; // clock_now() at engine_play_file
    std::atomic<double> first_picture_ms{-1};
    std::atomic<double> seek_request_time{-1}; // clock_now() of the last seek command
    std::atomic<double> last_seek_to_picture_ms{-1};
    std::atomic<double> first_picture_pts{NAN};
    std::atomic<double> first_audio_pts{NAN};
    std::atomic<int> want_first_picture{1};
    std::atomic<int> want_first_audio{1};
    std::atomic<long long> seeks{0}, seek_requests{0};
    std::atomic<double> last_picture_pts{NAN}, last_picture_end{NAN}, end_clock{NAN};
    std::atomic<double> last_picture_ms{-1};
    std::atomic<int> ended_stalled{0};
    // The last draw, published together (PLAY writes, any thread reads).
    std::mutex draw_lock;
    int area_w = 0, area_h = 0;
    Rect picture{0, 0, 0, 0};
    long long draws = 0;
};
extern EngineRunStats run_stats;
void stats_note_max(std::atomic<double>& v, double x);

// ---- Functions shared between the engine's files -------------------------------------------------

// Playback speed (speed.cpp): the speed the next runs start with (process-wide, engine_set_speed),
// its limits, and the tempo steps of the audio graph for a speed: one tempo filter keeps the pitch
// well up to 2x, so a higher speed is a chain of them (3.0 -> 2.0, 1.5). Returns the number of
// factors written into `out` (none for 1.0).
constexpr double SPEED_MIN = ENGINE_SPEED_MIN;
constexpr double SPEED_MAX = ENGINE_SPEED_MAX;
extern std::atomic<double> requested_speed;
int tempo_factors(double speed, double* out, int max);

// Snapshots (snapshot.cpp): converts a picture to RGB at its display size into `out`; 0 or -1.
int snapshot_convert(const AVFrame* frame, AVRational sar, EngineSnapshot* out);

// Clocks and the pause rule (clock.cpp).
// The sound of the current position has been handed to the device to its last block: its clock
// moves no further.
bool sound_has_ended(VideoState* is);
int get_master_sync_type(VideoState* is);
double get_master_clock(VideoState* is);
void check_external_clock_speed(VideoState* is);
double compute_target_delay(double delay, VideoState* is);
double vp_duration(VideoState* is, Frame* vp, Frame* nextvp);
void update_video_pts(VideoState* is, double pts, int64_t pos, int serial);
void stream_toggle_pause(VideoState* is); // caller holds play_lock
void step_to_next_frame(VideoState* is);  // caller holds play_lock

// Demux (demux.cpp).
int read_thread(void* arg);

// Stream components (streams.cpp).
int stream_component_open(VideoState* is, int stream_index);
void stream_component_close(VideoState* is, int stream_index);
// Per-stream codec options for avformat_find_stream_info; the caller frees each entry and the array.
AVDictionary** setup_find_stream_info_opts(AVFormatContext* s, AVDictionary* codec_opts_in);

// Decoders (decoders.cpp).
int decoder_init(Decoder* d, AVCodecContext* avctx, PacketQueue* queue, SDL_cond* empty_queue_cond);
// Seam for tests: creates the decoder threads (SDL_CreateThread by default).
using CreateThreadFn = SDL_Thread* (*)(SDL_ThreadFunction fn, const char* name, void* arg);
extern std::atomic<CreateThreadFn> create_decoder_thread_fn;
// Starts the packet queue and the decoder thread `fn`. When the thread cannot be created the
// decoder is marked failed.
int decoder_start(Decoder* d, int (*fn)(void*), const char* thread_name, void* arg);
// Decodes the next frame (video, audio) or subtitle: 1 got one, 0 end of stream of this serial,
// -1 the queue was aborted.
int decoder_decode_frame(Decoder* d, AVFrame* frame, AVSubtitle* sub);
void decoder_abort(Decoder* d, FrameQueue* fq);
void decoder_destroy(Decoder* d);

// Filter graphs (filters.cpp). Each sets the VideoState's in/out filters of its kind.
int configure_video_filters(AVFilterGraph* graph, VideoState* is, AVFrame* frame);
// Rebuilds is->agraph; with force_output_format the sink is held to the sound device's format.
int configure_audio_filters(VideoState* is, int force_output_format);
// Names of the filters in the last video graph built (for tests), e.g. "transpose,".
void last_video_filter_chain(char* buf, size_t size);
void set_last_video_filter_chain(const char* chain);

// Decoder threads (decoder_threads.cpp); `arg` is the VideoState.
int audio_thread(void* arg);
int video_thread(void* arg);
int subtitle_thread(void* arg);
int video_decoder_is_running();

// Audio output (audio_out.cpp).
using OpenAudioDeviceFn = SDL_AudioDeviceID (*)(const char* device, int iscapture,
                                                const SDL_AudioSpec* desired, SDL_AudioSpec* obtained,
                                                int allowed_changes);
// Seam for tests: the function that opens the sound device (SDL_OpenAudioDevice by default).
extern OpenAudioDeviceFn open_audio_device_fn;
// Seam for tests: called by the audio and video decoder threads with the number of frames decoded
// so far; true makes the thread fail as on a decoding error. None by default.
using DecoderErrorFn = bool (*)(AVMediaType type, long long frames_decoded);
extern std::atomic<DecoderErrorFn> decoder_error_fn;
// Seam for tests: opens the input like avformat_open_input (which it is by default), so that a test
// can hold an open up as a slow disk would.
using OpenInputFn = int (*)(AVFormatContext** ic, const char* url, AVDictionary** options);
extern std::atomic<OpenInputFn> open_input_fn;
// Seam for tests: looks for the streams' parameters like avformat_find_stream_info (which it is by
// default), so that a test can make the search fail.
using FindStreamInfoFn = int (*)(AVFormatContext* ic, AVDictionary** options);
extern std::atomic<FindStreamInfoFn> find_stream_info_fn;
// Before SDL's sound starts: the sound library's own messages go to the engine's log (once per
// process).
void quiet_sound_library();
int open_audio_device(VideoState* is, const AVChannelLayout* wanted_channel_layout, int wanted_nb_channels,
                      int wanted_sample_rate, AudioParams* audio_hw_params);
void audio_callback(void* opaque, Uint8* stream, int len);
int decode_audio_block(VideoState* is);
// Writes `len` bytes of `block` (may be null: silence) into `out` at `volume` (0..128); silent
// while `ui_paused`.
void audio_mix_block(Uint8* out, const Uint8* block, int len, int volume, int ui_paused);

// The sound device's start (decoder_threads.cpp): the sound is ready; starts the device when the
// pictures are ready too, or there is no picture to wait for.
void sound_ready(VideoState* is);
// Starts the device if the sound is ready and the pictures are (or `no_wait`).
void start_sound_device_if_ready(VideoState* is, bool no_wait);
// Longest wait of ready sound for the pictures, and of the first picture for the sound.
constexpr double kSoundWaitsForPicture = 1.0;

// Video output (video_out.cpp).
int queue_picture(VideoState* is, AVFrame* src_frame, double pts, double duration, int64_t pos, int serial);
void video_refresh(VideoState* is, double* remaining_time);

// Output path (output.cpp): OpenGL renderer, or the window surface where OpenGL is a software
// rasteriser.
enum { OUTPUT_AUTO = -1, OUTPUT_GL = 0, OUTPUT_SOFTWARE = 1 };
// Seam for tests: the path the next runs use (OUTPUT_AUTO: chosen by the machine, or by the
// environment variable VELMO_VIDEO_OUTPUT = "gl" / "software").
extern std::atomic<int> output_override;
// Creates the SDL window on the host's surface and, for the OpenGL path, its renderer; 0 or -1.
int create_output(uintptr_t surface);
void destroy_output();
int current_output();
int software_pix_fmts(enum AVPixelFormat* out, int max);
bool software_upload_subtitle_rect(VideoState* is, Frame* sp, AVSubtitleRect* sub_rect);
void software_clear_subtitle_rect(VideoState* is, const SDL_Rect& r);
// Draws a picture (`picture`, with `subtitle` over it) or an image (`image`) into `picture_area`
// of the window surface, or only black with no area; true and `drawn` when something was drawn.
bool software_display(VideoState* is, const Rect* picture_area, const AVFrame* picture, Frame* subtitle,
                      SDL_Surface* image, Rect* drawn);

// Drawing (render.cpp).
Rect display_rect(int scr_xleft, int scr_ytop, int scr_width, int scr_height, int pic_width, int pic_height,
                  AVRational pic_sar);
void set_default_window_size(int width, int height, AVRational sar);
void video_display(VideoState* is);
// Clears a retired subtitle's rectangle in the subtitle picture.
void clear_subtitle_rect(VideoState* is, const SDL_Rect& r);
void free_bg_picture();
// Pixel formats the renderer shows directly, terminated by AV_PIX_FMT_NONE; for the video graph.
int renderer_pix_fmts(enum AVPixelFormat* out, int max);
// Number of subtitle pictures drawn (for tests).
long long subtitles_drawn();

// Text subtitles (textsubs.cpp). Text subtitle events go to libass, not to subpq.
// Per run: begin/end on PLAY (around the playback record).
void textsubs_run_begin();
void textsubs_run_end();
// READ, once the input is open: fonts the file carries, subtitle files beside it.
void textsubs_input_opened(VideoState* is, AVFormatContext* ic);
// READ: a subtitle stream's decoder was opened / is being closed.
void textsubs_stream_opened(AVCodecContext* avctx, int stream_index);
void textsubs_stream_closed(int stream_index);
// SDEC: takes a decoded text subtitle (format 1) for libass; false for bitmap ones.
bool textsubs_take(const AVSubtitle* sub, int serial);
// For the track choice: the subtitle files of the run (in the order of their ids from
// ENGINE_SUBTITLE_FILE_BASE on) and, in `shown`, the text track shown (a stream index, a file id
// or ENGINE_TRACK_OFF); showing another.
struct TextSubtitleFile {
    std::string name, language, charset;
};
std::vector<TextSubtitleFile> textsubs_files(int* shown);
void textsubs_show(int track);
// A subtitle file the host loaded (its notice is kept in any case), for READ to add: its track
// id, or -1 when `accept` is false or no run is under way.
int textsubs_hand_over(SubFile&& f, const char* path, bool accept);
// READ: adds the files handed over; the track id of the last one, or -1 when none came.
int textsubs_take_handed_over();
// PLAY: the picture about to be drawn (`vp`, the last shown one of the queue; the next ones are
// rendered ahead), then the text subtitle due at it drawn over `area` (OpenGL path) or into the
// software path's surface. Never waits for libass: the box finished for that time is drawn, or the
// one before it while it is on its way.
void textsubs_set_picture(VideoState* is, const Frame* vp);
void textsubs_draw_gl(const Rect& area);
void textsubs_draw_software(SDL_Surface* s, const Rect& area);
// Any thread: the run plays without sound because no sound device could be used; the host is
// told once per run (engine_take_notice).
void notice_no_sound();
// Processor time one render of text subtitles may take; the events of a render that takes longer
// are drawn plainly from then on, and left out when that is too slow as well (tests lower it).
extern std::atomic<double> text_render_budget_s;
// PLAY's event loop: true once when the box of the shown picture was finished after it was drawn
// (the picture is to be drawn again).
bool textsubs_take_redraw();
// For tests: text subtitle pictures drawn, and where the last one went in the window.
long long text_subtitles_drawn();
Rect last_text_subtitle_box();

// The choice of tracks (tracks.cpp). PLAY: per run, before READ starts.
void tracks_run_begin();
// Whether a subtitle codec is a text one (drawn by libass).
bool is_text_codec(enum AVCodecID id);
// READ: the subtitle stream to open at the start (-1 none: off, or a subtitle file is shown), by
// the host's preferences (engine_set_track_preferences), then by the usual rules.
int choose_subtitle_stream(AVFormatContext* ic, int best);
// READ: the audio stream to open at the start: `best`, or one in the language the host prefers.
int choose_audio_stream(AVFormatContext* ic, int best);
// READ, every turn of its loop: carries out track choices and subtitle files handed over.
void apply_track_requests(VideoState* is);
// The track commands (engine_get_tracks, engine_select_track, engine_add_subtitle_file), called
// by the command functions, which hold the record `is` (null when no run is published) alive.
int tracks_list(VideoState* is, EngineTrack* out, int max);
int tracks_select(VideoState* is, int type, int id);
int tracks_add_file(VideoState* is, SubFile&& f, bool loaded, const char* path);

} // namespace zh

#endif // VELMO_ZHANDLER_INTERNAL_H
