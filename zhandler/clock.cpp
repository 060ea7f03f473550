// Clocks and audio/video synchronisation.
#include "zhandler/internal.h"

namespace zh {

double clock_now() {
    return av_gettime_relative() / 1000000.0;
}

static double get_clock_locked(const Clock* c) {
    // A clock of a packet queue describes data from before a seek once the queue's serial has moved
    // on; the external clock has no queue and is always current.
    if (c->queue_serial && *c->queue_serial != c->serial)
        return NAN;
    if (c->paused)
        return c->pts;
    double time = clock_now();
    return c->pts_drift + time - (time - c->last_updated) * (1.0 - c->speed);
}

static void set_clock_at_locked(Clock* c, double pts, int serial, double time) {
    c->pts = pts;
    c->last_updated = time;
    c->pts_drift = c->pts - time;
    c->serial = serial;
}

double get_clock(const Clock* c) {
    std::lock_guard<std::mutex> g(c->lock);
    return get_clock_locked(c);
}

void set_clock_at(Clock* c, double pts, int serial, double time) {
    std::lock_guard<std::mutex> g(c->lock);
    set_clock_at_locked(c, pts, serial, time);
}

void set_clock_at_speed(Clock* c, double pts, int serial, double time, double speed) {
    std::lock_guard<std::mutex> g(c->lock);
    set_clock_at_locked(c, pts, serial, time);
    c->speed = speed;
}

void set_clock(Clock* c, double pts, int serial) {
    set_clock_at(c, pts, serial, clock_now());
}

void set_clock_speed(Clock* c, double speed) {
    std::lock_guard<std::mutex> g(c->lock);
    set_clock_at_locked(c, get_clock_locked(c), c->serial, clock_now());
    c->speed = speed;
}

void set_clock_paused(Clock* c, int paused) {
    std::lock_guard<std::mutex> g(c->lock);
    c->paused = paused;
}

int clock_serial(const Clock* c) {
    std::lock_guard<std::mutex> g(c->lock);
    return c->serial;
}

int clock_paused(const Clock* c) {
    std::lock_guard<std::mutex> g(c->lock);
    return c->paused;
}

double clock_last_updated(const Clock* c) {
    std::lock_guard<std::mutex> g(c->lock);
    return c->last_updated;
}

double clock_speed(const Clock* c) {
    std::lock_guard<std::mutex> g(c->lock);
    return c->speed;
}

void init_clock(Clock* c, const std::atomic<int>* queue_serial) {
    {
        std::lock_guard<std::mutex> g(c->lock);
        c->speed = 1.0;
        c->paused = 0;
        c->queue_serial = queue_serial;
    }
    set_clock(c, NAN, -1);
}

void sync_clock_to_slave(Clock* c, Clock* slave) {
    double clock = get_clock(c);
    double slave_clock = get_clock(slave);
    if (!std::isnan(slave_clock) && (std::isnan(clock) || fabs(clock - slave_clock) > AV_NOSYNC_THRESHOLD))
        set_clock(c, slave_clock, clock_serial(slave));
}

bool sound_has_ended(VideoState* is) {
    return is->audio_st && is->auddec.finished == is->audioq.serial &&
           frame_queue_nb_remaining(&is->sampq) == 0;
}

int get_master_sync_type(VideoState* is) {
    if (is->av_sync_type == AV_SYNC_VIDEO_MASTER) {
        if (is->video_st)
            return AV_SYNC_VIDEO_MASTER;
        else
            return AV_SYNC_AUDIO_MASTER;
    } else if (is->av_sync_type == AV_SYNC_AUDIO_MASTER) {
        // A failed audio decoder delivers no more sound: its clock stands still.
        if (!is->audio_st || is->auddec.failed)
            return AV_SYNC_EXTERNAL_CLOCK;
        // So does the clock of sound that has played out while pictures remain (sound shorter
        // than the pictures, or a seek past its end): those pictures follow their own times, from
        // where the sound left them, instead of waiting for a clock that no longer moves.
        AVStream* vst = is->video_st;
        if (vst && !(vst->disposition & AV_DISPOSITION_ATTACHED_PIC) && sound_has_ended(is))
            return AV_SYNC_VIDEO_MASTER;
        return AV_SYNC_AUDIO_MASTER;
    }
    return AV_SYNC_EXTERNAL_CLOCK;
}

double get_master_clock(VideoState* is) {
    switch (get_master_sync_type(is)) {
    case AV_SYNC_VIDEO_MASTER:
        return get_clock(&is->vidclk);
    case AV_SYNC_AUDIO_MASTER:
        return get_clock(&is->audclk);
    default:
        return get_clock(&is->extclk);
    }
}

void check_external_clock_speed(VideoState* is) {
    int vq = 0, aq = 0;
    if (is->video_stream >= 0)
        packet_queue_stats(&is->videoq, &vq, nullptr, nullptr);
    if (is->audio_stream >= 0)
        packet_queue_stats(&is->audioq, &aq, nullptr, nullptr);
    double speed = clock_speed(&is->extclk);
    if ((is->video_stream >= 0 && vq <= EXTERNAL_CLOCK_MIN_FRAMES) ||
        (is->audio_stream >= 0 && aq <= EXTERNAL_CLOCK_MIN_FRAMES)) {
        set_clock_speed(&is->extclk, FFMAX(EXTERNAL_CLOCK_SPEED_MIN, speed - EXTERNAL_CLOCK_SPEED_STEP));
    } else if ((is->video_stream < 0 || vq > EXTERNAL_CLOCK_MAX_FRAMES) &&
               (is->audio_stream < 0 || aq > EXTERNAL_CLOCK_MAX_FRAMES)) {
        set_clock_speed(&is->extclk, FFMIN(EXTERNAL_CLOCK_SPEED_MAX, speed + EXTERNAL_CLOCK_SPEED_STEP));
    } else if (speed != 1.0) {
        set_clock_speed(&is->extclk, speed + EXTERNAL_CLOCK_SPEED_STEP * (1.0 - speed) / fabs(1.0 - speed));
    }
}

namespace {
constexpr double kAlignedDiff = 0.010; // media seconds
constexpr int kAlignChecks = 30;       // pictures
} // namespace

double compute_target_delay(double delay, VideoState* is) {
    double diff = 0;
    if (get_master_sync_type(is) != AV_SYNC_VIDEO_MASTER) {
        diff = get_clock(&is->vidclk) - get_master_clock(is);
        // Byte-seek mode: audio and video timestamps may start from different origins, so both
        // clocks are compared relative to the first frame of their own stream.
        double aorigin = bridge.audio_origin;
        if (settings.seek_by_bytes == 1 && aorigin != -1.0)
            diff = diff + aorigin - bridge.video_origin;
        // The threshold is one of the media: at another speed picture and sound stay as close in
        // media time as at 1x. `delay` and its corrections are seconds of the screen, where a
        // media second lasts 1/speed seconds.
        double media_diff = diff;
        double sync_threshold = FFMAX(AV_SYNC_THRESHOLD_MIN, FFMIN(AV_SYNC_THRESHOLD_MAX, delay * is->speed));
        diff /= is->speed;
        if (!std::isnan(diff) && fabs(diff) < is->max_frame_duration) {
            // Both clocks valid: each belongs to the current position of its own stream.
            const int serial = is->videoq.serial;
            if (is->av_aligned_serial != serial && get_master_sync_type(is) == AV_SYNC_AUDIO_MASTER) {
                // The sound has just become audible: the pictures catch up with it completely,
                // each time, until they are within 10 ms of it (the sound's clock takes a few
                // frames to settle, longer at another speed: the tempo filter's start).
                if (fabs(media_diff) < kAlignedDiff || ++is->av_align_checks > kAlignChecks) {
                    is->av_aligned_serial = serial;
                    is->av_align_checks = 0;
                } else {
                    delay = FFMAX(0, delay + diff);
                }
            } else if (media_diff <= -sync_threshold)
                delay = FFMAX(0, delay + diff);
            else if (media_diff >= sync_threshold && delay > AV_SYNC_FRAMEDUP_THRESHOLD)
                delay = delay + diff;
            else if (media_diff >= sync_threshold)
                delay = 2 * delay;
        }
    }
    av_log(nullptr, AV_LOG_TRACE, "video: delay=%0.3f A-V=%f\n", delay, -diff);
    return delay;
}

double vp_duration(VideoState* is, Frame* vp, Frame* nextvp) {
    if (vp->serial == nextvp->serial) {
        double duration = nextvp->pts - vp->pts;
        if (std::isnan(duration) || duration <= 0 || duration > is->max_frame_duration)
            return vp->duration;
        return duration;
    }
    return 0.0;
}

void update_video_pts(VideoState* is, double pts, int64_t pos, int serial) {
    set_clock(&is->vidclk, pts, serial);
    sync_clock_to_slave(&is->extclk, &is->vidclk);
}

void stream_toggle_pause(VideoState* is) {
    if (is->paused) {
        is->frame_timer += clock_now() - clock_last_updated(&is->vidclk);
        if (is->read_pause_return != AVERROR(ENOSYS))
            set_clock_paused(&is->vidclk, 0);
        set_clock(&is->vidclk, get_clock(&is->vidclk), clock_serial(&is->vidclk));
    }
    set_clock(&is->extclk, get_clock(&is->extclk), clock_serial(&is->extclk));
    int p = !is->paused;
    is->paused = p;
    set_clock_paused(&is->audclk, p);
    set_clock_paused(&is->vidclk, p);
    set_clock_paused(&is->extclk, p);
}

void step_to_next_frame(VideoState* is) {
    if (is->paused)
        stream_toggle_pause(is);
    is->step = 1;
}

} // namespace zh
