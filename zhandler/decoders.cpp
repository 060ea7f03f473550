// The decoder's life and the decode loop shared by the video, audio and subtitle decoder threads:
// packets are taken from the decoder's packet queue, a packet of a new serial (after a seek) or the
// flush packet resets the codec, and decoded frames (or subtitles) are handed back one at a time.
#include "zhandler/internal.h"

namespace zh {

// Allocates the one packet the decoder reuses for every read; if that fails it returns ENOMEM and
// no other field is set. A pkt_serial of -1 makes the first decode call read a packet before
// asking the codec for frames, as long as the queue's serial differs from -1.
int decoder_init(Decoder* d, AVCodecContext* avctx, PacketQueue* queue, SDL_cond* empty_queue_cond) {
    d->pkt = av_packet_alloc();
    if (!d->pkt)
        return AVERROR(ENOMEM);
    d->avctx = avctx;
    d->queue = queue;
    d->empty_queue_cond = empty_queue_cond;
    d->start_pts = AV_NOPTS_VALUE;
    d->start_pts_tb = AVRational{0, 1};
    d->next_pts = AV_NOPTS_VALUE;
    d->next_pts_tb = AVRational{0, 1};
    d->pkt_serial = -1;
    d->finished = 0;
    d->failed = 0;
    d->packet_pending = 0;
    d->faulty_dts = 0;
    d->faulty_pts = 0;
    return 0;
}

// Returns 1 with a frame or subtitle, 0 when the current serial's stream has ended (finished is
// set to that serial), and -1 when the queue is aborted or a get fails. Each pass first drains the
// codec, then feeds it one more packet.
int decoder_decode_frame(Decoder* d, AVFrame* frame, AVSubtitle* sub) {
    int ret = AVERROR(EAGAIN);
    for (;;) {
        // The codec is drained only while the last packet taken belongs to the queue's current
        // serial, so frames from before a seek are never handed out.
        if (d->queue->serial == d->pkt_serial) {
            do {
                if (d->queue->abort_request)
                    return -1;
                switch (d->avctx->codec_type) {
                case AVMEDIA_TYPE_VIDEO:
                    ret = avcodec_receive_frame(d->avctx, frame);
                    if (ret >= 0) {
                        frame->pts = frame->best_effort_timestamp;
                        d->faulty_dts = d->avctx->pts_correction_num_faulty_dts;
                        d->faulty_pts = d->avctx->pts_correction_num_faulty_pts;
                    }
                    break;
                case AVMEDIA_TYPE_AUDIO:
                    ret = avcodec_receive_frame(d->avctx, frame);
                    if (ret >= 0) {
                        // Audio times are rescaled to 1/sample_rate. A frame without one continues
                        // from the end of the previous frame: at 48000 Hz, a frame at pts 48000
                        // with 1024 samples sets next_pts to 49024.
                        AVRational tb{1, frame->sample_rate};
                        if (frame->pts != AV_NOPTS_VALUE)
                            frame->pts = av_rescale_q(frame->pts, d->avctx->pkt_timebase, tb);
                        else if (d->next_pts != AV_NOPTS_VALUE)
                            frame->pts = av_rescale_q(d->next_pts, d->next_pts_tb, tb);
                        if (frame->pts != AV_NOPTS_VALUE) {
                            d->next_pts = frame->pts + frame->nb_samples;
                            d->next_pts_tb = tb;
                        }
                    }
                    break;
                default:
                    break;
                }
                // At the end of the stream the codec is flushed so that it accepts packets again
                // after the next seek.
                if (ret == AVERROR_EOF) {
                    d->finished = d->pkt_serial;
                    avcodec_flush_buffers(d->avctx);
                    return 0;
                }
                if (ret >= 0)
                    return 1;
            } while (ret != AVERROR(EAGAIN));
        }

        do {
            int nb_packets = 0;
            packet_queue_stats(d->queue, &nb_packets, nullptr, nullptr);
            // An empty queue is signalled on empty_queue_cond before this thread blocks in the get
            // below.
            if (nb_packets == 0)
                SDL_CondSignal(d->empty_queue_cond);
            // A packet the codec refused last time is sent again instead of taking a new one.
            if (d->packet_pending) {
                d->packet_pending = 0;
            } else {
                int old_serial = d->pkt_serial;
                if (packet_queue_get(d->queue, d->pkt, &d->pkt_serial) < 0)
                    return -1;
                // A new serial starts from a clean codec and resets the audio time continuation to
                // start_pts.
                if (old_serial != d->pkt_serial) {
                    avcodec_flush_buffers(d->avctx);
                    d->finished = 0;
                    d->next_pts = d->start_pts;
                    d->next_pts_tb = d->start_pts_tb;
                }
            }
            // Packets of an older serial, queued before a seek, are dropped and the next one is
            // taken.
            if (d->queue->serial == d->pkt_serial)
                break;
            if (!is_flush_packet(d->pkt))
                av_packet_unref(d->pkt);
        } while (true);

        // The flush packet resets the decoder as a new serial does, then control goes back to
        // draining the codec.
        if (is_flush_packet(d->pkt)) {
            avcodec_flush_buffers(d->avctx);
            d->finished = 0;
            d->next_pts = d->start_pts;
            d->next_pts_tb = d->start_pts_tb;
            d->pkt->data = nullptr;
            d->pkt->size = 0;
            continue;
        }

        if (d->avctx->codec_type == AVMEDIA_TYPE_SUBTITLE) {
            int got_frame = 0;
            ret = avcodec_decode_subtitle2(d->avctx, sub, &got_frame, d->pkt);
            if (ret < 0) {
                ret = AVERROR(EAGAIN);
            } else {
                // A data-less packet that still gave a subtitle is kept pending and sent again,
                // until it gives nothing and the stream ends with AVERROR_EOF.
                if (got_frame && !d->pkt->data) {
                    d->packet_pending = 1;
                }
                ret = got_frame ? 0 : (d->pkt->data ? AVERROR(EAGAIN) : AVERROR_EOF);
            }
            if (!d->packet_pending)
                av_packet_unref(d->pkt);
        } else {
            // The refused packet is kept and resent on the next pass, after the codec has been
            // drained again.
            if (avcodec_send_packet(d->avctx, d->pkt) == AVERROR(EAGAIN)) {
                av_log(d->avctx, AV_LOG_ERROR,
                       "Receive_frame and send_packet both returned EAGAIN, which is an API violation.\n");
                d->packet_pending = 1;
            } else {
                av_packet_unref(d->pkt);
            }
        }
        if (d->avctx->codec_type == AVMEDIA_TYPE_SUBTITLE) {
            if (ret >= 0)
                return 1;
            // AVERROR(EAGAIN) falls through to the loop, which takes another packet.
            if (ret == AVERROR_EOF) {
                d->finished = d->pkt_serial;
                return 0;
            }
        }
    }
}

void decoder_destroy(Decoder* d) {
    av_packet_free(&d->pkt);
    avcodec_free_context(&d->avctx);
}

// The queue is aborted and the frame queue signalled so that a thread blocked on either wakes. The
// queue is flushed only after the thread has ended, so it cannot take packets that are being
// freed.
void decoder_abort(Decoder* d, FrameQueue* fq) {
    packet_queue_abort(d->queue);
    frame_queue_signal(fq);
    SDL_WaitThread(d->decoder_tid, nullptr);
    d->decoder_tid = nullptr;
    packet_queue_flush(d->queue);
}

static SDL_Thread* sdl_create_thread(SDL_ThreadFunction fn, const char* name, void* arg) {
    return SDL_CreateThread(fn, name, arg);
}
std::atomic<CreateThreadFn> create_decoder_thread_fn{sdl_create_thread};

int decoder_start(Decoder* d, int (*fn)(void*), const char* thread_name, void* arg) {
    // The queue is started before the thread exists, so the thread never reads from a queue that
    // has not been started.
    packet_queue_start(d->queue);
    d->decoder_tid = create_decoder_thread_fn.load()(fn, thread_name, arg);
    if (!d->decoder_tid) {
        av_log(nullptr, AV_LOG_ERROR, "SDL_CreateThread(): %s\n", SDL_GetError());
        // Nothing will come from this decoder: its stream counts as played out.
        d->failed = 1;
        return AVERROR(ENOMEM);
    }
    return 0;
}

} // namespace zh
