// The output path: which way pictures reach the host's window, and the software way itself.
//
// Where a GPU renders OpenGL, SDL's OpenGL renderer uploads each picture as a texture and the GPU
// converts and scales it (render.cpp). Where OpenGL is a software rasteriser (llvmpipe and its
// kin, e.g. under Xvfb or on a machine without a GPU driver), that way costs the processor an
// upload, a shader run per pixel of the whole window and a copy of the whole window for every
// picture. There the engine draws into SDL's window surface (an X shared-memory image) instead:
// each picture is converted and scaled once, with swscale, straight into the surface at its place
// (the drawing rectangle, in the surface's pixel format) and only that rectangle is put to the
// window, 1:1. The letterbox bars are painted only when the rectangle changes or the window was
// exposed.
//
// The choice is made once per process: a server without direct rendering (no DRI3, DRI2 or
// NV-GLX extension) or LIBGL_ALWAYS_SOFTWARE means a software rasteriser without loading OpenGL at
// all; otherwise the OpenGL renderer is created and its renderer string tells.
#include <string>
#include <vector>

#include "zhandler/internal.h"

// Xlib last: its macros (None, Bool, Status) clash with other headers.
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace zh {

std::atomic<int> output_override{OUTPUT_AUTO};

static int output_path = OUTPUT_GL;    // of the current run (PLAY)
static int gl_is_software = -1;        // process-wide: -1 not known, 0 GPU, 1 software rasteriser
static std::string gl_renderer_string; // for the log

int current_output() {
    return output_path;
}

static bool env_true(const char* name) {
    const char* v = SDL_getenv(name);
    return v && *v && strcmp(v, "0") != 0 && strcasecmp(v, "false") != 0;
}

static Display* x_display(SDL_Window* w, ::Window* xw) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!w || !SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11)
        return nullptr;
    if (xw)
        *xw = info.info.x11.window;
    return info.info.x11.display;
}

// SDL sends no window events for a window it did not create: it never asks the X server for them.
// Selecting structure and exposure events on SDL's own connection lets SDL's event pump turn the
// host's resizes and exposures into its usual size-changed and exposed window events (which also
// keep SDL's idea of the window size, and so the renderer's viewport and the window surface,
// right); the event loop handles them in its window-event branch.
static void watch_surface_window() {
    ::Window xw = 0;
    Display* dpy = x_display(window, &xw);
    if (!dpy)
        return;
    long mask = StructureNotifyMask | ExposureMask;
    XWindowAttributes attrs;
    if (XGetWindowAttributes(dpy, xw, &attrs))
        mask |= attrs.your_event_mask;
    XSelectInput(dpy, xw, mask);
    XFlush(dpy);
}

// True when OpenGL can only be a software rasteriser here, known without loading OpenGL.
static bool no_direct_rendering() {
    if (env_true("LIBGL_ALWAYS_SOFTWARE"))
        return true;
    Display* dpy = x_display(window, nullptr);
    if (!dpy)
        return false;
    int op, ev, err;
    return !XQueryExtension(dpy, "DRI3", &op, &ev, &err) && !XQueryExtension(dpy, "DRI2", &op, &ev, &err) &&
           !XQueryExtension(dpy, "NV-GLX", &op, &ev, &err);
}

// The renderer string of the OpenGL renderer just created (its context is current on this thread).
static bool renderer_is_software_rasteriser() {
    if (renderer_info.flags & SDL_RENDERER_SOFTWARE)
        return true;
    if (!renderer_info.name || strncmp(renderer_info.name, "opengl", 6) != 0)
        return false;
    using GetString = const unsigned char* (*)(unsigned int);
    auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* s = get ? get(0x1F01 /* GL_RENDERER */) : nullptr;
    if (!s)
        return false;
    gl_renderer_string = reinterpret_cast<const char*>(s);
    for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer", "SWR"})
        if (gl_renderer_string.find(soft) != std::string::npos)
            return true;
    return false;
}

static SDL_Window* window_from(uintptr_t surface, bool opengl) {
    SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, opengl ? "1" : "0");
    return SDL_CreateWindowFrom(reinterpret_cast<const void*>(surface));
}

static void destroy_gl() {
    if (renderer)
        SDL_DestroyRenderer(renderer);
    renderer = nullptr;
    renderer_info = SDL_RendererInfo{};
    if (window)
        SDL_DestroyWindow(window);
    window = nullptr;
}

static bool create_gl(uintptr_t surface) {
    window = window_from(surface, true);
    if (!window)
        return false;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer) {
        av_log(nullptr, AV_LOG_WARNING, "Failed to initialize a hardware accelerated renderer: %s\n",
               SDL_GetError());
        renderer = SDL_CreateRenderer(window, -1, 0);
    }
    if (renderer && !SDL_GetRendererInfo(renderer, &renderer_info))
        av_log(nullptr, AV_LOG_VERBOSE, "Initialized %s renderer.\n", renderer_info.name);
    return renderer && renderer_info.num_texture_formats;
}

int create_output(uintptr_t surface) {
    int want = output_override;
    if (want == OUTPUT_AUTO) {
        const char* env = SDL_getenv("VELMO_VIDEO_OUTPUT");
        if (env && !strcmp(env, "gl"))
            want = OUTPUT_GL;
        else if (env && !strcmp(env, "software"))
            want = OUTPUT_SOFTWARE;
    }
    window = window_from(surface, false);
    if (!window)
        return -1;
    if (want == OUTPUT_AUTO && (gl_is_software == 1 || (gl_is_software < 0 && no_direct_rendering())))
        want = OUTPUT_SOFTWARE;
    if (want != OUTPUT_SOFTWARE) {
        SDL_DestroyWindow(window);
        window = nullptr;
        bool ok = create_gl(surface);
        if (ok && want == OUTPUT_AUTO && gl_is_software < 0) {
            gl_is_software = renderer_is_software_rasteriser();
            av_log(nullptr, AV_LOG_VERBOSE, "OpenGL renderer: %s\n", gl_renderer_string.c_str());
        }
        if (ok && !(want == OUTPUT_AUTO && gl_is_software == 1)) {
            output_path = OUTPUT_GL;
            watch_surface_window();
            SDL_ShowWindow(window);
            return 0;
        }
        destroy_gl();
        if (want == OUTPUT_GL)
            return -1;
        window = window_from(surface, false);
        if (!window)
            return -1;
    }
    output_path = OUTPUT_SOFTWARE;
    // The window surface is SDL's X image of the window, not a texture of another renderer.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    watch_surface_window();
    SDL_ShowWindow(window);
    av_log(nullptr, AV_LOG_VERBOSE, "Drawing into the window surface (software output).\n");
    return 0;
}

void destroy_output() {
    destroy_gl();
}

// ---- Software output ------------------------------------------------------------------------

// Pixel formats swscale reads, for the video graph's sink: no conversion in the graph, the one
// conversion happens when the picture is drawn.
int software_pix_fmts(enum AVPixelFormat* out, int max) {
    int n = 0;
    for (const AVPixFmtDescriptor* d = av_pix_fmt_desc_next(nullptr); d && n < max - 1;
         d = av_pix_fmt_desc_next(d)) {
        AVPixelFormat f = av_pix_fmt_desc_get_id(d);
        if (!(d->flags & AV_PIX_FMT_FLAG_HWACCEL) && sws_isSupportedInput(f))
            out[n++] = f;
    }
    out[n] = AV_PIX_FMT_NONE;
    return n;
}

static AVPixelFormat surface_pix_fmt(const SDL_Surface* s) {
    switch (s->format->format) {
    case SDL_PIXELFORMAT_RGB888:
        return AV_PIX_FMT_BGR0;
    case SDL_PIXELFORMAT_ARGB8888:
        return AV_PIX_FMT_BGRA;
    case SDL_PIXELFORMAT_BGR888:
        return AV_PIX_FMT_RGB0;
    case SDL_PIXELFORMAT_ABGR8888:
        return AV_PIX_FMT_RGBA;
    case SDL_PIXELFORMAT_RGB565:
        return AV_PIX_FMT_RGB565LE;
    case SDL_PIXELFORMAT_RGB555:
        return AV_PIX_FMT_RGB555LE;
    case SDL_PIXELFORMAT_RGB24:
        return AV_PIX_FMT_RGB24;
    case SDL_PIXELFORMAT_BGR24:
        return AV_PIX_FMT_BGR24;
    default:
        return AV_PIX_FMT_NONE;
    }
}

// swscale's YUV coefficients and range for a picture, the same choice as the OpenGL path's
// conversion mode: its colour space where it names one, else BT.601 for standard and BT.709 for
// high definition.
static void picture_colorspace(const AVFrame* f, int* cs, int* full_range) {
    *full_range = f->color_range == AVCOL_RANGE_JPEG;
    switch (f->colorspace) {
    case AVCOL_SPC_BT709:
        *cs = SWS_CS_ITU709;
        break;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        *cs = SWS_CS_ITU601;
        break;
    case AVCOL_SPC_SMPTE240M:
        *cs = SWS_CS_SMPTE240M;
        break;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        *cs = SWS_CS_BT2020;
        break;
    default:
        *cs = f->height > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601;
        break;
    }
}

// Paints the parts of the surface outside `r` black.
static void paint_bars(SDL_Surface* s, const Rect& r) {
    const Uint32 black = SDL_MapRGB(s->format, 0, 0, 0);
    SDL_Rect bars[4] = {{0, 0, s->w, r.y},
                        {0, r.y + r.h, s->w, s->h - (r.y + r.h)},
                        {0, r.y, r.x, r.h},
                        {r.x + r.w, r.y, s->w - (r.x + r.w), r.h}};
    for (const SDL_Rect& b : bars)
        if (b.w > 0 && b.h > 0)
            SDL_FillRect(s, &b, black);
}

// Keeps `r` inside the surface (the drawing area and the surface agree but for a resize in flight).
static Rect clip_to(const SDL_Surface* s, Rect r) {
    r.x = av_clip(r.x, 0, s->w);
    r.y = av_clip(r.y, 0, s->h);
    r.w = av_clip(r.w, 0, s->w - r.x);
    r.h = av_clip(r.h, 0, s->h - r.y);
    return r;
}

// An enlarged 4:2:0 picture is scaled in its own planes first, into `is->img_scaled` at w x h.
static const AVFrame* scale_planes(VideoState* is, const AVFrame* f, int w, int h) {
    AVFrame*& out = is->img_scaled;
    if (out && (out->width != w || out->height != h))
        av_frame_free(&out);
    if (!out) {
        out = av_frame_alloc();
        if (!out)
            return nullptr;
        out->format = AV_PIX_FMT_YUV420P;
        out->width = w;
        out->height = h;
        if (av_frame_get_buffer(out, 0) < 0) {
            av_frame_free(&out);
            return nullptr;
        }
    }
    is->img_scale_ctx = sws_getCachedContext(is->img_scale_ctx, f->width, f->height, AV_PIX_FMT_YUV420P, w, h,
                                             AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!is->img_scale_ctx)
        return nullptr;
    sws_scale(is->img_scale_ctx, f->data, f->linesize, 0, f->height, out->data, out->linesize);
    return out;
}

// Converts and scales `f` into the surface at `r`. The filter and the steps follow what costs
// least for the same look (1080p into 1100x619, and 720p into 1920x1080, on this kind of machine):
// - shrinking: bilinear. swscale widens its filter by the shrink factor, so every source pixel
//   still counts; bicubic takes about twice as long (2.6 against 1.4 ms a picture) for a
//   difference hard to see at window size.
// - enlarging a 4:2:0 picture: bicubic, scaled in the picture's own planes and then converted
//   at the final size. Both steps run on swscale's vector code, where converting and scaling at
//   once filters the packed output in plain C: 2.0 against 4.1 ms a picture.
static bool scale_picture_into(VideoState* is, SDL_Surface* s, const Rect& r, const AVFrame* f) {
    const AVPixelFormat dst_fmt = surface_pix_fmt(s);
    if (dst_fmt == AV_PIX_FMT_NONE || r.w <= 0 || r.h <= 0)
        return false;
    const bool shrinking = r.w <= f->width && r.h <= f->height;
    const AVFrame* src = f;
    if (!shrinking && f->format == AV_PIX_FMT_YUV420P) {
        src = scale_planes(is, f, r.w, r.h);
        if (!src) {
            av_log(nullptr, AV_LOG_FATAL, "Cannot initialize the conversion context\n");
            return false;
        }
    }
    is->img_convert_ctx = sws_getCachedContext(
        is->img_convert_ctx, src->width, src->height, static_cast<AVPixelFormat>(src->format), r.w, r.h,
        dst_fmt, shrinking ? SWS_BILINEAR : SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!is->img_convert_ctx) {
        av_log(nullptr, AV_LOG_FATAL, "Cannot initialize the conversion context\n");
        return false;
    }
    // Set for every picture: a context made anew may sit at the old one's address, and swscale
    // returns at once when nothing changed.
    int cs, full_range;
    picture_colorspace(f, &cs, &full_range);
    sws_setColorspaceDetails(is->img_convert_ctx, sws_getCoefficients(cs), full_range,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    uint8_t* dst[4] = {static_cast<uint8_t*>(s->pixels) + r.y * s->pitch + r.x * s->format->BytesPerPixel,
                       nullptr, nullptr, nullptr};
    int dst_linesize[4] = {s->pitch, 0, 0, 0};
    sws_scale(is->img_convert_ctx, src->data, src->linesize, 0, src->height, dst, dst_linesize);
    return true;
}

// Subtitle pictures in the software path live in an ARGB surface of the subtitle's size.
static SDL_Surface* subtitle_surface(VideoState* is, int w, int h) {
    if (is->sub_surface && (is->sub_surface->w != w || is->sub_surface->h != h)) {
        SDL_FreeSurface(is->sub_surface);
        is->sub_surface = nullptr;
    }
    if (!is->sub_surface) {
        is->sub_surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        if (!is->sub_surface)
            return nullptr;
        SDL_SetSurfaceBlendMode(is->sub_surface, SDL_BLENDMODE_BLEND);
        SDL_FillRect(is->sub_surface, nullptr, 0);
    }
    return is->sub_surface;
}

bool software_upload_subtitle_rect(VideoState* is, Frame* sp, AVSubtitleRect* sub_rect) {
    SDL_Surface* s = subtitle_surface(is, sp->width, sp->height);
    if (!s)
        return false;
    is->sub_convert_ctx =
        sws_getCachedContext(is->sub_convert_ctx, sub_rect->w, sub_rect->h, AV_PIX_FMT_PAL8, sub_rect->w,
                             sub_rect->h, AV_PIX_FMT_BGRA, 0, nullptr, nullptr, nullptr);
    if (!is->sub_convert_ctx) {
        av_log(nullptr, AV_LOG_FATAL, "Cannot initialize the conversion context\n");
        return false;
    }
    uint8_t* dst[4] = {static_cast<uint8_t*>(s->pixels) + sub_rect->y * s->pitch + sub_rect->x * 4, nullptr,
                       nullptr, nullptr};
    int dst_linesize[4] = {s->pitch, 0, 0, 0};
    sws_scale(is->sub_convert_ctx, sub_rect->data, sub_rect->linesize, 0, sub_rect->h, dst, dst_linesize);
    return true;
}

void software_clear_subtitle_rect(VideoState* is, const SDL_Rect& r) {
    if (is->sub_surface)
        SDL_FillRect(is->sub_surface, &r, 0);
}

bool software_display(VideoState* is, const Rect* picture_area, const AVFrame* picture, Frame* subtitle,
                      SDL_Surface* image, Rect* drawn) {
    SDL_Surface* s = SDL_GetWindowSurface(window);
    if (!s)
        return false;
    // A new surface (first draw, resize) or an exposed window: everything is painted again.
    const bool whole = is->full_redraw || s != is->last_surface;
    is->full_redraw = 0;
    is->last_surface = s;
    bool ok = false;
    Rect r{0, 0, 0, 0};
    if (picture_area) {
        r = clip_to(s, *picture_area);
        const bool moved = r.x != is->last_rect.x || r.y != is->last_rect.y || r.w != is->last_rect.w ||
                           r.h != is->last_rect.h;
        if (picture) {
            ok = scale_picture_into(is, s, r, picture);
            if (ok && subtitle && is->sub_surface) {
                SDL_Rect dst{r.x, r.y, r.w, r.h};
                SDL_BlitScaled(is->sub_surface, nullptr, s, &dst);
            }
            if (ok)
                textsubs_draw_software(s, r);
        } else if (image) {
            SDL_Rect dst{r.x, r.y, r.w, r.h};
            ok = SDL_BlitScaled(image, nullptr, s, &dst) == 0;
        }
        // The bars last: swscale's vector code may write a few pixels past the end of each line
        // it scales, which lands in the bar beside the picture.
        if (whole || moved)
            paint_bars(s, r);
        if (!ok)
            SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
        SDL_Rect update{r.x, r.y, r.w, r.h};
        if (whole || moved || !ok)
            SDL_UpdateWindowSurface(window);
        else
            SDL_UpdateWindowSurfaceRects(window, &update, 1);
    } else {
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
        SDL_UpdateWindowSurface(window);
    }
    is->last_rect = ok ? r : Rect{-1, -1, 0, 0};
    if (ok)
        *drawn = r;
    return ok;
}

} // namespace zh
