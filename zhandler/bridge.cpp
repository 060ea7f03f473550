// The host's reads and writes of the EngineBridge values (engine.h). The values themselves live in
// `bridge` (engine.cpp), which also resets them at the start of every run.
#include "zhandler/internal.h"

using namespace zh;

// Nonzero while the bridge holds a current playback; the pointer is read with an atomic load.
int engine_bridge_has_playback(void) {
    return bridge.current_playback.load() != nullptr;
}
int engine_bridge_end_flag(void) {
    return bridge.end_flag;
}
void engine_bridge_set_end_flag(int value) {
    bridge.end_flag = value;
}
int engine_bridge_open_failed(void) {
    return bridge.open_failed;
}
void engine_bridge_set_open_failed(int value) {
    bridge.open_failed = value;
}
// Read from the engine's settings, not from bridge.
int engine_bridge_seek_by_bytes(void) {
    return settings.seek_by_bytes;
}
double engine_bridge_seek_target_seconds(void) {
    return bridge.seek_target_seconds;
}
double engine_bridge_audio_origin(void) {
    return bridge.audio_origin;
}
double engine_bridge_video_origin(void) {
    return bridge.video_origin;
}
double engine_bridge_video_reached(void) {
    return bridge.video_reached;
}
int engine_bridge_ui_paused(void) {
    return bridge.ui_paused;
}
void engine_bridge_set_ui_paused(int value) {
    bridge.ui_paused = value;
}
int engine_bridge_first_audio_after_seek(void) {
    return bridge.first_audio_after_seek;
}
int engine_bridge_engine_exited(void) {
    return bridge.engine_exited;
}
int engine_bridge_bg_picture_failed(void) {
    return bridge.bg_picture_failed;
}
void engine_bridge_set_bg_picture_failed(int value) {
    bridge.bg_picture_failed = value;
}

// A null path stores an empty string, and longer paths are cut to the buffer's size. bg_lock keeps
// a reader from seeing a half-written path.
void engine_bridge_set_bg_picture_path(const char* path) {
    std::lock_guard<std::mutex> g(bridge.bg_lock);
    av_strlcpy(bridge.bg_picture_path, path ? path : "", sizeof(bridge.bg_picture_path));
}

// Returns the stored length, not the number of characters copied. A 20-character path and a
// 10-byte buffer copy 9 characters and return 20, so a result of size or more means the copy was
// cut. A null buffer or zero size only asks for the length.
size_t engine_bridge_bg_picture_path(char* buf, size_t size) {
    std::lock_guard<std::mutex> g(bridge.bg_lock);
    if (buf && size)
        av_strlcpy(buf, bridge.bg_picture_path, size);
    return strlen(bridge.bg_picture_path);
}
