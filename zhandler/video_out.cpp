// Video output: the picture queue's producer side, and the refresh that shows each picture on time
// against the master clock, drops late pictures, retires expired subtitles, keeps the playback
// statistics and prints the status line. Drawing itself is in render.cpp.
#include "zhandler/internal.h"

namespace zh {

static int64_t last_status_time = 0;

int queue_picture(VideoState* is, AVFrame* src_frame, double pts, double duration, int64_t pos, int serial) {
    Frame* vp = frame_queue_peek_writable(&is->pictq);
    if (!vp)
        return -1;
    vp->sar = src_frame->sample_aspect_ratio;
    vp->uploaded = 0;
    vp->width = src_frame->width;
    vp->height = src_frame->height;
    vp->format = src_frame->format;
    vp->pts = pts;
    vp->duration = duration;
    vp->pos = pos;
    vp->serial = serial;
    set_default_window_size(vp->width, vp->height, vp->sar);
    av_frame_move_ref(vp->frame, src_frame);
    frame_queue_push(&is->pictq);
    if (!is->pictures_ready && frame_queue_full(&is->pictq) && !is->pictures_ready.exchange(true))
        start_sound_device_if_ready(is, false);
    return 0;
}

void video_refresh(VideoState* is, double* remaining_time) {
    double time;
    Frame *sp, *sp2;
    if (!is->paused && get_master_sync_type(is) == AV_SYNC_EXTERNAL_CLOCK && is->realtime)
        check_external_clock_speed(is);

    // The background picture is drawn when something changed: the window (resized, exposed), or a
    // picture that failed to load and that the host has written again (it clears the failure mark).
    if (!settings.display_disable && is->show_mode != SHOW_MODE_VIDEO && is->audio_st) {
        if (is->force_refresh || (!is->bg_drawn && !bridge.bg_picture_failed)) {
            video_display(is);
            is->last_bg_refresh = clock_now();
        }
    }

    // Ready sound waits for the pictures until the video decoder has finished, at most a while.
    if (!is->sound_device_started && is->sound_ready_at >= 0)
        start_sound_device_if_ready(is, clock_now() - is->sound_ready_at > kSoundWaitsForPicture);

    if (is->video_st) {
    retry:
        if (frame_queue_nb_remaining(&is->pictq) == 0) {
            // nothing to do, no picture to display in the queue
        } else {
            double last_duration, duration, delay;
            Frame* lastvp = frame_queue_peek_last(&is->pictq);
            Frame* vp = frame_queue_peek(&is->pictq);
            if (vp->serial != is->videoq.serial) {
                frame_queue_next(&is->pictq);
                goto retry;
            }
            if (lastvp->serial != vp->serial)
                is->frame_timer = clock_now();
            if (is->paused)
                goto display;
            // The first picture stays while the sound has yet to start (it starts once the
            // pictures are ready; a while at most), so that the next ones follow the sound from
            // its start. Its time stands still meanwhile, as when paused.
            if (is->first_shown_at >= 0 && !is->sound_device_started && is->audio_st &&
                get_master_sync_type(is) == AV_SYNC_AUDIO_MASTER &&
                clock_now() - is->first_shown_at < kSoundWaitsForPicture) {
                is->frame_timer = clock_now();
                if (!std::isnan(lastvp->pts)) {
                    SDL_LockMutex(is->pictq.mutex);
                    update_video_pts(is, lastvp->pts, lastvp->pos, lastvp->serial);
                    SDL_UnlockMutex(is->pictq.mutex);
                }
                goto display;
            }

            // Pictures last their media duration divided by the playback speed.
            last_duration = vp_duration(is, lastvp, vp) / is->speed;
            delay = settings.untimed ? 0.0 : compute_target_delay(last_duration, is);
            time = clock_now();
            if (time < is->frame_timer + delay) {
                *remaining_time = FFMIN(is->frame_timer + delay - time, *remaining_time);
                goto display;
            }
            is->frame_timer += delay;
            if (delay > 0 && time - is->frame_timer > AV_SYNC_THRESHOLD_MAX)
                is->frame_timer = time;

            SDL_LockMutex(is->pictq.mutex);
            if (!std::isnan(vp->pts))
                update_video_pts(is, vp->pts, vp->pos, vp->serial);
            SDL_UnlockMutex(is->pictq.mutex);

            if (frame_queue_nb_remaining(&is->pictq) > 1) {
                Frame* nextvp = frame_queue_peek_next(&is->pictq);
                duration = vp_duration(is, vp, nextvp) / is->speed;
                if (!is->step &&
                    (settings.framedrop > 0 ||
                     (settings.framedrop && get_master_sync_type(is) != AV_SYNC_VIDEO_MASTER)) &&
                    time > is->frame_timer + duration) {
                    is->frame_drops_late++;
                    is->progress++;
                    frame_queue_next(&is->pictq);
                    goto retry;
                }
            }

            if (is->subtitle_st) {
                while (frame_queue_nb_remaining(&is->subpq) > 0) {
                    sp = frame_queue_peek(&is->subpq);
                    if (frame_queue_nb_remaining(&is->subpq) > 1)
                        sp2 = frame_queue_peek_next(&is->subpq);
                    else
                        sp2 = nullptr;
                    double vclk = get_clock(&is->vidclk);
                    if (sp->serial != is->subtitleq.serial ||
                        (vclk > (sp->pts + static_cast<float>(sp->sub.end_display_time) / 1000)) ||
                        (sp2 && vclk > (sp2->pts + static_cast<float>(sp2->sub.start_display_time) / 1000))) {
                        if (sp->uploaded) {
                            for (unsigned i = 0; i < sp->sub.num_rects; i++) {
                                AVSubtitleRect* sub_rect = sp->sub.rects[i];
                                SDL_Rect r{sub_rect->x, sub_rect->y, sub_rect->w, sub_rect->h};
                                if (r.w > 0 && r.h > 0)
                                    clear_subtitle_rect(is, r);
                            }
                        }
                        frame_queue_next(&is->subpq);
                    } else {
                        break;
                    }
                }
            }

            // Statistics of the shown picture.
            run_stats.shown++;
            is->progress++;
            double now_s = clock_now();
            if (is->first_shown_at < 0)
                is->first_shown_at = now_s;
            if (run_stats.first_picture_ms < 0)
                run_stats.first_picture_ms = (now_s - run_stats.start_time) * 1000.0;
            if (vp->serial != is->stats_last_picture_serial) {
                // First picture of a new position (the start or a seek).
                is->stats_last_picture_serial = vp->serial;
                run_stats.first_picture_pts = vp->pts;
                double req = run_stats.seek_request_time;
                if (req >= 0 && run_stats.want_first_picture.exchange(0))
                    run_stats.last_seek_to_picture_ms = (now_s - req) * 1000.0;
            }
            {
                double a = get_clock(&is->audclk), v = get_clock(&is->vidclk);
                // Once the sound has ended, its clock has nothing left to follow.
                if (is->audio_st && !sound_has_ended(is) && !std::isnan(a) && !std::isnan(v)) {
                    double d = a - v;
                    if (settings.seek_by_bytes == 1 && bridge.audio_origin != -1.0)
                        d = d - bridge.audio_origin + bridge.video_origin;
                    stats_note_max(run_stats.max_av_ms, fabs(d) * 1000.0);
                    stats_note_max(run_stats.max_av_screen_ms, fabs(d) * 1000.0 / is->speed);
                }
                if (!std::isnan(v)) {
                    double origin =
                        settings.seek_by_bytes == 1 ? static_cast<double>(bridge.video_origin) : 0.0;
                    if (origin == -1.0)
                        origin = 0;
                    stats_note_max(run_stats.played_s, v - origin);
                }
            }

            is->picture_shown_until = now_s + (std::isnan(vp->duration) ? 0.0 : vp->duration);
            run_stats.last_picture_pts = vp->pts;
            run_stats.last_picture_ms = (now_s - run_stats.start_time) * 1000.0;
            run_stats.last_picture_end = vp->pts + (std::isnan(vp->duration) ? 0.0 : vp->duration);
            frame_queue_next(&is->pictq);
            is->force_refresh = 1;
            // Drawing the picture may take a good part of a frame's time on a slow renderer: come back
            // at once and wait only for what is left until the next picture is due, instead of sleeping
            // a full refresh period after the draw.
            *remaining_time = 0.0;
            if (is->step && !is->paused)
                stream_toggle_pause(is);
        }
    display:
        if (!settings.display_disable && is->force_refresh && is->show_mode == SHOW_MODE_VIDEO) {
            SDL_LockMutex(is->pictq.mutex);
            int shown = is->pictq.rindex_shown;
            SDL_UnlockMutex(is->pictq.mutex);
            if (shown)
                video_display(is);
        }
    }
    is->force_refresh = 0;

    if (settings.show_status) {
        int64_t cur_time = av_gettime_relative();
        if (!last_status_time || (cur_time - last_status_time) >= 30000) {
            int aqsize = 0, vqsize = 0, sqsize = 0;
            double av_diff = 0;
            if (is->audio_st)
                packet_queue_stats(&is->audioq, nullptr, &aqsize, nullptr);
            if (is->video_st)
                packet_queue_stats(&is->videoq, nullptr, &vqsize, nullptr);
            if (is->subtitle_st)
                packet_queue_stats(&is->subtitleq, nullptr, &sqsize, nullptr);
            if (is->audio_st && is->video_st)
                av_diff = get_clock(&is->audclk) - get_clock(&is->vidclk);
            else if (is->video_st)
                av_diff = get_master_clock(is) - get_clock(&is->vidclk);
            else if (is->audio_st)
                av_diff = get_master_clock(is) - get_clock(&is->audclk);
            av_log(nullptr, AV_LOG_INFO, "%7.2f %s:%7.3f fd=%4d aq=%5dKB vq=%5dKB sq=%5dB f=%lld/%lld   \r",
                   get_master_clock(is),
                   (is->audio_st && is->video_st) ? "A-V"
                                                  : (is->video_st ? "M-V" : (is->audio_st ? "M-A" : "   ")),
                   av_diff, is->frame_drops_early + is->frame_drops_late, aqsize / 1024, vqsize / 1024,
                   sqsize, is->video_st ? is->viddec.faulty_dts.load() : 0LL,
                   is->video_st ? is->viddec.faulty_pts.load() : 0LL);
            fflush(stdout);
            last_status_time = cur_time;
        }
    }
}

} // namespace zh
