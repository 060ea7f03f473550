// Packet and frame queues: blocking, thread-safe, with serials that mark data from before a seek.
#include "zhandler/internal.h"

namespace zh {

// The flush marker shared by every packet queue. Only its address matters: queued packets whose
// data field holds this address are flush packets.
AVPacket* flush_pkt = nullptr;

// The packet is allocated on the first call and reused on later ones. The unref clears any earlier
// contents before data is pointed at the packet's own address, which is the value is_flush_packet
// tests for.
void init_flush_packet() {
    if (!flush_pkt)
        flush_pkt = av_packet_alloc();
    av_packet_unref(flush_pkt);
    flush_pkt->data = reinterpret_cast<uint8_t*>(flush_pkt);
}

// Until init_flush_packet has run, flush_pkt is null and every packet compares as ordinary.
bool is_flush_packet(const AVPacket* pkt) {
    return flush_pkt && pkt->data == reinterpret_cast<const uint8_t*>(flush_pkt);
}

// The caller must hold q->mutex. It returns -1 without taking the packet when the queue is aborted
// or an allocation fails. A flush packet raises the serial before the node records it, so the
// flush node and every packet after it carry the new serial (serial 3 becomes 4 for the flush and
// what follows).
static int packet_queue_put_private(PacketQueue* q, AVPacket* pkt) {
    if (q->abort_request)
        return -1;
    PacketNode* node = static_cast<PacketNode*>(av_malloc(sizeof(PacketNode)));
    if (!node)
        return -1;
    node->pkt = av_packet_alloc();
    if (!node->pkt) {
        av_free(node);
        return -1;
    }
    node->next = nullptr;
    if (is_flush_packet(pkt)) {
        // The flush packet is never moved or freed: the node only carries its marker pointer.
        q->serial++;
        node->pkt->data = pkt->data;
        node->pkt->size = 0;
    } else {
        av_packet_move_ref(node->pkt, pkt);
    }
    node->serial = q->serial;
    if (!q->last)
        q->first = node;
    else
        q->last->next = node;
    q->last = node;
    q->nb_packets++;
    // Size counts the node overhead as well as the payload, so empty packets still add to it.
    // packet_queue_get subtracts exactly the same sum.
    q->size += node->pkt->size + static_cast<int>(sizeof(*node));
    q->duration += node->pkt->duration;
    // Wakes one reader blocked in packet_queue_get.
    SDL_CondSignal(q->cond);
    return 0;
}

int packet_queue_put(PacketQueue* q, AVPacket* pkt) {
    SDL_LockMutex(q->mutex);
    int ret = packet_queue_put_private(q, pkt);
    SDL_UnlockMutex(q->mutex);
    // On failure an ordinary packet's reference is dropped here, so the caller's packet is left
    // empty either way. The shared flush packet is never unreffed.
    if (ret < 0 && !is_flush_packet(pkt))
        av_packet_unref(pkt);
    return ret;
}

// Queues a packet with no data and size 0 that carries only the stream index. Any earlier contents
// of pkt are released first.
int packet_queue_put_nullpacket(PacketQueue* q, AVPacket* pkt, int stream_index) {
    av_packet_unref(pkt);
    pkt->stream_index = stream_index;
    return packet_queue_put(q, pkt);
}

// Abort_request starts at 1, so puts fail and gets return -1 until packet_queue_start clears it.
int packet_queue_init(PacketQueue* q) {
    q->first = q->last = nullptr;
    q->nb_packets = q->size = 0;
    q->duration = 0;
    q->serial = 0;
    q->mutex = SDL_CreateMutex();
    if (!q->mutex) {
        av_log(nullptr, AV_LOG_FATAL, "SDL_CreateMutex(): %s\n", SDL_GetError());
        return AVERROR(ENOMEM);
    }
    q->cond = SDL_CreateCond();
    if (!q->cond) {
        av_log(nullptr, AV_LOG_FATAL, "SDL_CreateCond(): %s\n", SDL_GetError());
        return AVERROR(ENOMEM);
    }
    q->abort_request = 1;
    return 0;
}

// Every node is freed, but serial and abort_request are kept. A flush node's data pointer is
// nulled first so av_packet_free leaves the shared marker alone.
void packet_queue_flush(PacketQueue* q) {
    SDL_LockMutex(q->mutex);
    for (PacketNode* n = q->first; n;) {
        PacketNode* next = n->next;
        if (is_flush_packet(n->pkt))
            n->pkt->data = nullptr; // not ours to free
        av_packet_free(&n->pkt);
        av_freep(&n);
        n = next;
    }
    q->first = q->last = nullptr;
    q->nb_packets = 0;
    q->size = 0;
    q->duration = 0;
    SDL_UnlockMutex(q->mutex);
}

// The flush locks the mutex, so it runs only while the mutex exists. A second call finds both
// handles null and does nothing.
void packet_queue_destroy(PacketQueue* q) {
    if (q->mutex)
        packet_queue_flush(q);
    if (q->mutex)
        SDL_DestroyMutex(q->mutex);
    if (q->cond)
        SDL_DestroyCond(q->cond);
    q->mutex = nullptr;
    q->cond = nullptr;
}

// Once the flag is set, packet_queue_get returns -1. frame_queue_peek_writable and
// frame_queue_peek_readable also stop waiting, since they read this flag through pktq.
void packet_queue_abort(PacketQueue* q) {
    SDL_LockMutex(q->mutex);
    q->abort_request = 1;
    SDL_CondSignal(q->cond);
    SDL_UnlockMutex(q->mutex);
}

// Clearing abort and queuing the flush packet under one lock means the first packet any reader
// gets after a start is the flush, with a fresh serial.
void packet_queue_start(PacketQueue* q) {
    SDL_LockMutex(q->mutex);
    q->abort_request = 0;
    packet_queue_put_private(q, flush_pkt);
    SDL_UnlockMutex(q->mutex);
}

// Blocks until a packet arrives or the queue is aborted. It returns 1 with the packet moved into
// pkt (after pkt's old contents are released) and its serial in *serial when given. It returns -1
// on abort and never returns 0.
int packet_queue_get(PacketQueue* q, AVPacket* pkt, int* serial) {
    int ret;
    SDL_LockMutex(q->mutex);
    for (;;) {
        if (q->abort_request) {
            ret = -1;
            break;
        }
        PacketNode* n = q->first;
        if (n) {
            q->first = n->next;
            if (!q->first)
                q->last = nullptr;
            q->nb_packets--;
            q->size -= n->pkt->size + static_cast<int>(sizeof(*n));
            q->duration -= n->pkt->duration;
            av_packet_unref(pkt);
            // The flush packet is handed out by its marker address only. Nulling the node's data
            // keeps av_packet_free below from touching the shared packet.
            if (is_flush_packet(n->pkt)) {
                pkt->data = n->pkt->data;
                pkt->size = 0;
                n->pkt->data = nullptr;
            } else {
                av_packet_move_ref(pkt, n->pkt);
            }
            if (serial)
                *serial = n->serial;
            av_packet_free(&n->pkt);
            av_free(n);
            ret = 1;
            break;
        }
        // The wait releases the mutex; after each wakeup the loop checks abort and emptiness
        // again.
        SDL_CondWait(q->cond, q->mutex);
    }
    SDL_UnlockMutex(q->mutex);
    return ret;
}

// Reads all three counters under one lock so they match each other. Null outputs are skipped.
void packet_queue_stats(PacketQueue* q, int* nb_packets, int* size, int64_t* duration) {
    SDL_LockMutex(q->mutex);
    if (nb_packets)
        *nb_packets = q->nb_packets;
    if (size)
        *size = q->size;
    if (duration)
        *duration = q->duration;
    SDL_UnlockMutex(q->mutex);
}

// ---- Frame queue ------------------------------------------------------------------------------

void frame_queue_unref_item(Frame* vp) {
    // Releases both the picture and the subtitle held by a slot.
    av_frame_unref(vp->frame);
    avsubtitle_free(&vp->sub);
}

// The ring uses max_size slots, capped at FRAME_QUEUE_SIZE, and keep_last is reduced to 0 or 1.
// pktq is kept only for its abort flag, which the blocking peeks check.
int frame_queue_init(FrameQueue* f, PacketQueue* pktq, int max_size, int keep_last) {
    for (auto& slot : f->queue)
        slot = Frame{};
    f->rindex = f->windex = f->size = f->rindex_shown = 0;
    f->mutex = SDL_CreateMutex();
    if (!f->mutex) {
        av_log(nullptr, AV_LOG_FATAL, "SDL_CreateMutex(): %s\n", SDL_GetError());
        return AVERROR(ENOMEM);
    }
    f->cond = SDL_CreateCond();
    if (!f->cond) {
        av_log(nullptr, AV_LOG_FATAL, "SDL_CreateCond(): %s\n", SDL_GetError());
        return AVERROR(ENOMEM);
    }
    f->pktq = pktq;
    f->max_size = FFMIN(max_size, FRAME_QUEUE_SIZE);
    f->keep_last = !!keep_last;
    // Only the first max_size slots get an AVFrame, and frame_queue_destroy walks the same range.
    for (int i = 0; i < f->max_size; i++)
        if (!(f->queue[i].frame = av_frame_alloc()))
            return AVERROR(ENOMEM);
    return 0;
}

void frame_queue_destroy(FrameQueue* f) {
    for (int i = 0; i < f->max_size; i++) {
        Frame* vp = &f->queue[i];
        if (vp->frame)
            frame_queue_unref_item(vp);
        av_frame_free(&vp->frame);
    }
    if (f->mutex)
        SDL_DestroyMutex(f->mutex);
    if (f->cond)
        SDL_DestroyCond(f->cond);
    f->mutex = nullptr;
    f->cond = nullptr;
}

// Wakes a thread waiting in peek_writable or peek_readable so it can see a changed condition, such
// as an abort on pktq.
void frame_queue_signal(FrameQueue* f) {
    SDL_LockMutex(f->mutex);
    SDL_CondSignal(f->cond);
    SDL_UnlockMutex(f->mutex);
}

// Returns the next frame to show without waiting. Once rindex_shown is 1, rindex holds the frame
// already shown, so the next one is a slot further on. Callers check frame_queue_nb_remaining
// first.
Frame* frame_queue_peek(FrameQueue* f) {
    SDL_LockMutex(f->mutex);
    int shown = f->rindex_shown;
    SDL_UnlockMutex(f->mutex);
    return &f->queue[(f->rindex + shown) % f->max_size];
}

// Returns the frame after the one frame_queue_peek returns, wrapping around the ring.
Frame* frame_queue_peek_next(FrameQueue* f) {
    SDL_LockMutex(f->mutex);
    int shown = f->rindex_shown;
    SDL_UnlockMutex(f->mutex);
    return &f->queue[(f->rindex + shown + 1) % f->max_size];
}

// Returns the slot at rindex. After the first frame_queue_next with keep_last, this is the frame
// last shown.
Frame* frame_queue_peek_last(FrameQueue* f) {
    return &f->queue[f->rindex];
}

// The writer blocks while all max_size slots are taken and gets null on abort. The slot at windex
// stays the writer's alone until frame_queue_push publishes it.
Frame* frame_queue_peek_writable(FrameQueue* f) {
    SDL_LockMutex(f->mutex);
    while (f->size >= f->max_size && !f->pktq->abort_request)
        SDL_CondWait(f->cond, f->mutex);
    SDL_UnlockMutex(f->mutex);
    if (f->pktq->abort_request)
        return nullptr;
    return &f->queue[f->windex];
}

bool frame_queue_is_full(FrameQueue* f) {
    SDL_LockMutex(f->mutex);
    const bool full = f->size >= f->max_size;
    SDL_UnlockMutex(f->mutex);
    return full;
}

// Waits until there is a frame not yet shown. With size 1 and rindex_shown 1, only the kept frame
// is left, so the reader keeps waiting.
Frame* frame_queue_peek_readable(FrameQueue* f) {
    SDL_LockMutex(f->mutex);
    while (f->size - f->rindex_shown <= 0 && !f->pktq->abort_request)
        SDL_CondWait(f->cond, f->mutex);
    int shown = f->rindex_shown;
    SDL_UnlockMutex(f->mutex);
    if (f->pktq->abort_request)
        return nullptr;
    return &f->queue[(f->rindex + shown) % f->max_size];
}

// Only the writer moves windex, so it changes outside the lock. Size changes under the lock, and
// the signal wakes a reader waiting in peek_readable.
void frame_queue_push(FrameQueue* f) {
    if (++f->windex == f->max_size)
        f->windex = 0;
    SDL_LockMutex(f->mutex);
    f->size++;
    SDL_CondSignal(f->cond);
    SDL_UnlockMutex(f->mutex);
}

// With keep_last, the first call only marks the frame at rindex as shown and keeps it. Later calls
// free that slot and advance, so the newest shown frame always sits at rindex. With max_size 3,
// rindex 2 wraps to 0.
void frame_queue_next(FrameQueue* f) {
    SDL_LockMutex(f->mutex);
    if (f->keep_last && !f->rindex_shown) {
        f->rindex_shown = 1;
        SDL_UnlockMutex(f->mutex);
        return;
    }
    SDL_UnlockMutex(f->mutex);
    frame_queue_unref_item(&f->queue[f->rindex]);
    if (++f->rindex == f->max_size)
        f->rindex = 0;
    SDL_LockMutex(f->mutex);
    f->size--;
    SDL_CondSignal(f->cond);
    SDL_UnlockMutex(f->mutex);
}

bool frame_queue_full(FrameQueue* f) {
    SDL_LockMutex(f->mutex);
    const bool full = f->size >= f->max_size;
    SDL_UnlockMutex(f->mutex);
    return full;
}

// Counts the frames not yet shown; the kept last frame is not included.
int frame_queue_nb_remaining(FrameQueue* f) {
    SDL_LockMutex(f->mutex);
    int n = f->size - f->rindex_shown;
    SDL_UnlockMutex(f->mutex);
    return n;
}

} // namespace zh
