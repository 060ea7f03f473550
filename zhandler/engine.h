// Velmo playback engine: the one public door into zhandler/.
//
// The engine plays one media file per run (`engine_play_file`) into a native X11 window owned by
// the caller, with FFmpeg for demuxing/decoding/filtering and SDL2 for the window renderer and the
// sound device. A run blocks its calling thread (the "play thread") until the playback ends.
// Between runs nothing stays alive: SDL is initialised at the start of every run and shut down at
// its end.
//
// Thread rules
//  - `engine_play_file` runs on one play thread at a time. The caller must not start the next run
//    before the previous call has returned.
//  - Every other function in this header may be called from any thread (normally the user
//    interface thread), at any time, also while no playback runs. Commands issued while no
//    playback runs do nothing and return 0 / 0.0.
//  - Commands never touch a playback record that is being released: they are serialised against
//    the engine's teardown internally, so a command racing with the end of a playback either acts
//    on the still-valid record or sees "no playback".
//  - The `EngineBridge` values below are process-wide and safe to read and write from any thread.
//    Values marked "reset every run" return to their start value when `engine_play_file` begins.
//  - Nothing is reported back by callbacks: the interface polls positions and bridge values.
//
// All functions are plain C and never throw. The engine logs through av_log only.
#ifndef VELMO_ZHANDLER_ENGINE_H
#define VELMO_ZHANDLER_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The only protocols a run or a probe may open (FFmpeg's "protocol_whitelist"): local files and
// what local containers need inside them (an HLS key or data: URI). Nothing reaches the network,
// whatever a path or a playlist inside a file names.
#define ENGINE_LOCAL_PROTOCOLS "file,crypto,data"

// 1 when `path` (UTF-8, a plain path or a "file:" one) names an existing file that is not a
// regular one: a FIFO, device, socket or folder. Such a file is never opened (a FIFO or a device
// could block the open or the reads for ever); a run then ends as an open failure.
int engine_names_special_file(const char* path);

// Makes every open of the input `ic` (FFmpeg's `io_open`: the input itself and what an HLS
// playlist or a reference inside it names) refuse a local file that is not a regular one, as
// above, keeping the context's protocol lists; concat lists, whose files are opened past
// `io_open`, are not demuxed at all. Set before avformat_open_input.
struct AVFormatContext;
void engine_guard_input(struct AVFormatContext* ic);

// ---- Playback run --------------------------------------------------------------------------

// Plays `path` (UTF-8) into the native window `surface` (an X11 Window id) and returns when the
// playback has ended: at the end of the file, after `engine_request_stop`, or at once when the file
// cannot be opened (then `engine_bridge_open_failed()` reads 1). `start_fraction` (0.0..1.0) is the
// start position as a fraction of the duration (0.0 = from the beginning). `volume` (0..128) is the
// starting volume; 128 passes samples unchanged. Always returns 0.
// The window itself stays the caller's; the engine only draws into it. The picture follows the
// window: the engine watches the window's size and exposure itself (no call from the host needed),
// fits the picture into the current size and redraws a paused picture when the window is exposed.
// Pictures reach the window through SDL's OpenGL renderer where a GPU renders; where OpenGL is a
// software rasteriser (e.g. llvmpipe under Xvfb) they are converted and scaled once straight into
// the window's X image instead. The choice is made once per process; the environment variable
// VELMO_VIDEO_OUTPUT ("gl" or "software") forces one.
// Signals are the host's: the engine installs no handlers (and keeps SDL from installing its own).
// A run that cannot start at all (no video output, or nothing of the file playable, e.g. a sound-
// only file without a sound device) also returns with `engine_bridge_open_failed()` reading 1;
// a stop or close during the open does not set it. Without a sound device or sound subsystem a
// file with pictures plays silently, and its position runs on the external clock.
int engine_play_file(const char* path, uintptr_t surface, double start_fraction, int volume);

// ---- Commands (any thread) -----------------------------------------------------------------

// Ends the running playback: posts the quit event; `engine_play_file` returns soon after.
// In byte-seek mode with the end already reached it first seeks back to the start and waits (at
// most about 2 s) for the video decoder to take up that position. Returns the SDL push result
// (1 posted, 0 filtered, negative error), 0 when no playback runs.
int engine_request_stop(void);

// Toggles pause (posts the pause event). Returns the SDL push result, 0 when no playback runs.
// Pausing freezes the clocks and makes the sound output silent.
int engine_toggle_pause(void);

// Moves the playback to `fraction` (0..1) of the duration. Seeking to exactly 1.0 marks the end as
// reached. Returns 1 if a seek was requested or one is still pending (a request made while another
// is pending is dropped), 0 if no playback runs or the input is not open yet.
int engine_seek_fraction(double fraction);

// Current position in seconds from the file's start (the base seeks count from) for the progress
// display. 0 when no playback runs or once the end has been reached / asked for; right after a
// seek (clock not valid yet) the seek target in time mode, NaN in byte-seek mode.
double engine_get_position(void);

// Byte-seek mode only: audio clock minus the time of the first audio frame, while
// `engine_bridge_ui_paused()` is clear and that origin is known; otherwise 0. NaN while a seek is
// pending or the sound of the last seek has not started yet (the clock still holds the old place).
double engine_get_audio_position(void);

// The master clock (seconds) of the running playback from the file's start, like
// engine_get_position; NaN when it is not valid (e.g. right after a seek) and 0.0 when no playback
// runs. For the host's 5-second steps.
double engine_get_master_clock(void);

// Marks the end of the file as reached (used before a stop); resumes first if paused.
void engine_force_end(void);

// Sets the running playback's volume, clamped to 0..128. Returns 1, or 0 (no effect) when no
// playback runs.
int engine_set_volume(int volume);

// Limits of the playback speed and the volume: the engine clamps to them, and the player's
// commands step within them.
#define ENGINE_SPEED_MIN 0.5
#define ENGINE_SPEED_MAX 3.0
#define ENGINE_VOLUME_MAX 128

// Playback speed (media seconds per second), 0.5 to 3.0; other values are clamped, NaN changes
// nothing. The sound keeps its pitch; pictures, positions, seeks and pause follow the same clock,
// also in files without sound. The speed is process-wide and not reset by a run: every run starts
// at the speed last set (the host sets 1.0 before a new file unless the user keeps the speed). A
// running playback takes it at once (the sound within the blocks already made, about 0.3 s).
// Returns the speed in force.
double engine_set_speed(double speed);
double engine_get_speed(void);

// Untimed runs, for benchmarks: for the runs that start after the call (1 on, 0 off), pictures
// are decoded, converted and shown as fast as they come, none dropped and none waited for, and
// the sound is not played. Process-wide.
void engine_set_untimed(int on);

// A copy of the picture on screen (also while paused), as 8-bit RGB at the video's own size: the
// decoded size with the stream's rotation applied and non-square pixels brought to the display
// aspect. `pts` is its time in seconds from the file start. Returns 1 and fills `out` (free it with
// engine_snapshot_free), 0 when no playback runs or no picture has been shown yet, -1 when the
// file has no picture to take (sound only, or a cover picture), -2 when the conversion failed.
typedef struct EngineSnapshot {
    unsigned char* rgb; // `height` rows of `stride` bytes, 3 bytes (R, G, B) a pixel
    int width, height, stride;
    double pts;
} EngineSnapshot;
int engine_snapshot(EngineSnapshot* out);
void engine_snapshot_free(EngineSnapshot* snapshot);

// Diagnostics (the container dump, the status line, warnings) go to FFmpeg's log on standard
// error. A windowed program that nobody reads the terminal of turns them off with 1; 0 restores
// the default level. Any thread; takes effect at once.
void engine_set_log_quiet(int quiet);

// ---- Tracks: audio and subtitles (any thread) ----------------------------------------------

// Subtitle files loaded for the running playback have ids from this base on (the first loaded is
// ENGINE_SUBTITLE_FILE_BASE); streams of the file have their stream index as id.
#define ENGINE_SUBTITLE_FILE_BASE 10000
// "No subtitle" for engine_select_track.
#define ENGINE_TRACK_OFF (-1)
enum { ENGINE_TRACK_AUDIO = 1, ENGINE_TRACK_SUBTITLE = 2 };

typedef struct EngineTrack {
    int id;            // stream index, or ENGINE_SUBTITLE_FILE_BASE + n for a subtitle file
    int type;          // ENGINE_TRACK_AUDIO or ENGINE_TRACK_SUBTITLE
    int selected;      // 1 = played / shown now
    int is_default;    // marked default in the file
    int is_forced;     // marked forced in the file
    int is_text;       // subtitles: 1 text (drawn with libass), 0 bitmap
    int is_file;       // subtitles: 1 a subtitle file (beside the video, or loaded)
    int channels;      // audio: number of channels
    char language[32]; // the stream's language tag ("chi", "eng"), or a file's language part; may be ""
    char title[256];   // the stream's title, or a file's name; may be ""
    char codec[32];    // short codec name ("opus", "subrip", "ass"; "file" charset for files)
} EngineTrack;

// Copies the running playback's audio and subtitle tracks (streams first, then subtitle files) into
// `out` (at most `max`) and returns how many there are (may be more than `max`); 0 when no
// playback runs or its input is not open yet.
int engine_get_tracks(EngineTrack* out, int max);

// Chooses the audio track (`type` ENGINE_TRACK_AUDIO, `id` an audio stream) or the subtitle
// (ENGINE_TRACK_SUBTITLE, `id` a subtitle stream, a subtitle file id or ENGINE_TRACK_OFF). The
// demux thread carries it out soon after: the playback goes on at the same position with the same
// pause state (a switch that needs packets from before the current position seeks there). Returns
// 1 when requested, 0 when no playback runs or the id is not one of its tracks.
int engine_select_track(int type, int id);

// Reads the subtitle file at `path` (SubRip, ASS/SSA or WebVTT; at most 8 MB of it, its text turned
// into UTF-8) on the calling thread, which it may keep for a while, and hands it to the running
// playback, where it is shown at once. Returns its id (ENGINE_SUBTITLE_FILE_BASE + n), or -1 when
// nothing runs or the file holds no cue. Either way a notice may follow (engine_take_notice).
int engine_add_subtitle_file(const char* path);

// Text subtitles on (1, default) or off (0) for the runs that start after the call: off, no text
// stream and no subtitle file beside the video is chosen by itself (bitmap subtitles stay; the
// user can still choose a text track). Process-wide; any thread.
void engine_set_text_subtitles(int on);
int engine_text_subtitles(void);

// The user's choices the host carries over to the next files, for the runs that start after the
// call: `subtitles_off` 1: no subtitle at all is chosen by itself (the user turned them off).
// `subtitle_language` / `audio_language` (a language tag such as "chi" or "eng", or a subtitle
// file's language part; null or "" for none): of the tracks that would be chosen by themselves,
// one of that language goes first (a subtitle file before a stream, a stream marked default or
// forced before the others); a file without one gets the usual choice. Process-wide; any thread;
// nothing is kept beyond the process.
void engine_set_track_preferences(int subtitles_off, const char* subtitle_language,
                                  const char* audio_language);

// A short sentence for the user about subtitles (a file cut at the cap, a file that cannot be
// read), once: copies it into `buf` (always terminated) and returns its length, 0 when there is
// none. Any thread.
size_t engine_take_notice(char* buf, size_t size);

// ---- EngineBridge values (any thread) ------------------------------------------------------

// 1 while a playback record exists (between open and release inside a run).
int engine_bridge_has_playback(void);

// 1 = the end of the file was reached or asked for. Reset every run.
int engine_bridge_end_flag(void);
void engine_bridge_set_end_flag(int value);

// 1 = the input could not be opened, or the run could not play any of it (see engine_play_file).
// Reset every run; the host may also set it (probe failure).
int engine_bridge_open_failed(void);
void engine_bridge_set_open_failed(int value);

// Seek mode of the running file: 1 = byte positions (e.g. MPEG-TS), 0 = time, -1 = not decided.
// Reset to -1 every run.
int engine_bridge_seek_by_bytes(void);

// Target of the last seek in seconds from the file start. Reset to 0 every run.
double engine_bridge_seek_target_seconds(void);

// Time of the first audio / video frame (byte-seek mode), else 0; -1.0 until known. Reset every run.
double engine_bridge_audio_origin(void);
double engine_bridge_video_origin(void);

// Byte-seek mode: relative time the video decoder has reached after the last seek. Reset every run.
double engine_bridge_video_reached(void);

// 1 = the interface shows the paused state: sound output is silent at once. Not reset by the
// engine; the host clears it at the start of every playback.
int engine_bridge_ui_paused(void);
void engine_bridge_set_ui_paused(int value);

// 1 = the next audio frame after a seek is discarded. Reset every run.
int engine_bridge_first_audio_after_seek(void);

// 1 = the teardown of the current run has run. Reset every run.
int engine_bridge_engine_exited(void);

// Background picture drawn for files without video: a 24-bit BMP file path (UTF-8, at most 499
// bytes kept; longer paths are cut). Not reset by the engine. The getter copies the path into
// `buf` (size `size`, always terminated) and returns its length.
void engine_bridge_set_bg_picture_path(const char* path);
size_t engine_bridge_bg_picture_path(char* buf, size_t size);

// 1 = the background picture could not be loaded (no path, or unreadable); the host re-creates the
// file and clears the flag. Reset every run.
int engine_bridge_bg_picture_failed(void);
void engine_bridge_set_bg_picture_failed(int value);

// ---- Statistics of the last / running playback (any thread) --------------------------------

typedef struct EngineStats {
    double played_s;                // media seconds played (largest master clock value seen)
    long long shown;                // pictures shown
    long long early_drops;          // pictures dropped by the video decoder before display (too late)
    long long late_drops;           // pictures dropped by the video refresh (next one already due)
    double max_av_ms;               // largest |audio clock - video clock| seen while both were valid
                                    // and sound was still coming (media time)
    double max_av_screen_ms;        // the same distance as heard and seen: media time / speed
    double first_picture_ms;        // from the start of engine_play_file to the first picture shown; -1 none
    double last_picture_ms;         // from the same start to the last picture shown; -1 none
    double last_seek_to_picture_ms; // from the last engine_seek_fraction to the first picture of
                                    // the new position; -1 none
    double first_picture_pts;       // time of the first picture shown after the start / last seek
    double first_audio_pts;         // time of the first audio block played after start / last seek
    int area_w, area_h;             // drawing area (the surface's size) at the last draw; 0 none
    int picture_x, picture_y;       // where the last picture (or background picture) was drawn,
    int picture_w, picture_h;       // inside the drawing area; 0 none
    long long draws;                // draws of the surface: new pictures and redraws
    long long seeks;                // seeks carried out by the demuxer (the start position included)
    long long seek_requests;        // seek requests taken (one made while another is pending is
                                    // dropped and not counted)
    double last_picture_pts;        // time of the last picture shown; NaN none
    double last_picture_end;        // that time plus the picture's duration; NaN none
    double end_clock;               // the master clock (media seconds, as last_picture_pts) when the
                                    // run found the file played out; NaN when it ended otherwise
    int ended_stalled;              // 1 = ended at the end of the input because nothing moved any
                                    // more for seconds (damaged timestamps), not by playing out
} EngineStats;

// Copies the figures; they are reset at the start of every run and kept after it ends.
void engine_get_stats(EngineStats* out);

#ifdef __cplusplus
}
#endif

#endif // VELMO_ZHANDLER_ENGINE_H
