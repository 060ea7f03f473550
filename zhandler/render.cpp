// Drawing into the host's window: the pixel formats the output takes directly, texture upload
// (with a conversion for other formats) for the OpenGL output, the picture with its subtitle on
// top, the background picture for files without video, and the picture geometry. The software
// output's own drawing is in output.cpp.
#include "zhandler/internal.h"

namespace zh {

// The window and renderer shared by the drawing code. renderer_pix_fmts reads renderer_info's
// texture format list.
SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_RendererInfo renderer_info{};

static SDL_Surface* bg_image = nullptr;   // PLAY
static SDL_Texture* bg_texture = nullptr; // PLAY
// Atomic so subtitles_drawn can read the count while video_display adds to it.
static std::atomic<long long> subtitle_draw_count{0};

long long subtitles_drawn() {
    return subtitle_draw_count;
}

// Pairs each FFmpeg pixel format with the SDL texture format of the same memory layout.
// upload_texture copies these formats without conversion, and renderer_pix_fmts offers the ones
// the renderer supports. Each SDL format appears once.
static const struct TextureFormatEntry {
    enum AVPixelFormat format;
    int texture_fmt;
} sdl_texture_format_map[] = {
    {AV_PIX_FMT_RGB8, SDL_PIXELFORMAT_RGB332},     {AV_PIX_FMT_RGB444LE, SDL_PIXELFORMAT_RGB444},
    {AV_PIX_FMT_RGB555LE, SDL_PIXELFORMAT_RGB555}, {AV_PIX_FMT_BGR555LE, SDL_PIXELFORMAT_BGR555},
    {AV_PIX_FMT_RGB565LE, SDL_PIXELFORMAT_RGB565}, {AV_PIX_FMT_BGR565LE, SDL_PIXELFORMAT_BGR565},
    {AV_PIX_FMT_RGB24, SDL_PIXELFORMAT_RGB24},     {AV_PIX_FMT_BGR24, SDL_PIXELFORMAT_BGR24},
    {AV_PIX_FMT_BGR0, SDL_PIXELFORMAT_RGB888},     {AV_PIX_FMT_RGB0, SDL_PIXELFORMAT_BGR888},
    {AV_PIX_FMT_0BGR, SDL_PIXELFORMAT_RGBX8888},   {AV_PIX_FMT_0RGB, SDL_PIXELFORMAT_BGRX8888},
    {AV_PIX_FMT_BGRA, SDL_PIXELFORMAT_ARGB8888},   {AV_PIX_FMT_ABGR, SDL_PIXELFORMAT_RGBA8888},
    {AV_PIX_FMT_RGBA, SDL_PIXELFORMAT_ABGR8888},   {AV_PIX_FMT_ARGB, SDL_PIXELFORMAT_BGRA8888},
    {AV_PIX_FMT_YUV420P, SDL_PIXELFORMAT_IYUV},    {AV_PIX_FMT_YUYV422, SDL_PIXELFORMAT_YUY2},
    {AV_PIX_FMT_UYVY422, SDL_PIXELFORMAT_UYVY},
};

// Writes at most max-1 formats, in the order of the renderer's own list, then an AV_PIX_FMT_NONE
// terminator. It returns the count without the terminator, so out must hold at least one entry.
int renderer_pix_fmts(enum AVPixelFormat* out, int max) {
    if (current_output() == OUTPUT_SOFTWARE)
        return software_pix_fmts(out, max);
    int n = 0;
    for (Uint32 i = 0; i < renderer_info.num_texture_formats; i++)
        for (const auto& e : sdl_texture_format_map)
            if (renderer_info.texture_formats[i] == static_cast<Uint32>(e.texture_fmt) && n < max - 1)
                out[n++] = e.format;
    out[n] = AV_PIX_FMT_NONE;
    return n;
}

// Finds the largest rectangle with the picture's display aspect that fits the area, centred in it.
// For example, a 1920x1080 area with a 720x576 picture at SAR 16:15 gives aspect 4/3 and width
// 1080*4/3 = 1440. That fits, so the result is 1440x1080 at x = xleft + 240, y = ytop.
Rect display_rect(int scr_xleft, int scr_ytop, int scr_width, int scr_height, int pic_width, int pic_height,
                  AVRational pic_sar) {
    AVRational aspect_ratio = pic_sar;
    // A missing, negative or zero SAR is treated as square pixels.
    if (pic_sar.den <= 0 || av_cmp_q(aspect_ratio, av_make_q(0, 1)) <= 0)
        aspect_ratio = av_make_q(1, 1);
    if (pic_width <= 0 || pic_height <= 0)
        pic_width = pic_height = 1;
    aspect_ratio = av_mul_q(aspect_ratio, av_make_q(pic_width, pic_height));
    // Damaged files can claim any ratio; a screen shows nothing beyond 1:100 or 100:1.
    const AVRational narrowest{1, 100}, widest{100, 1};
    // A non-positive denominator is handled like an over-wide ratio and clamped to 100:1.
    if (aspect_ratio.den <= 0 || av_cmp_q(aspect_ratio, widest) > 0)
        aspect_ratio = widest;
    else if (av_cmp_q(aspect_ratio, narrowest) < 0)
        aspect_ratio = narrowest;
    int64_t height = scr_height;
    // Fits the height first, rounded down to an even width. A 1000x1000 area with 16:9 gives width
    // 1777, which is too wide. The width becomes 1000 and the height 1000*9/16 = 562.5, rounded to
    // 563 and then evened to 562, so y = 219.
    int64_t width = av_rescale(height, aspect_ratio.num, aspect_ratio.den) & ~1;
    if (width > scr_width) {
        width = scr_width;
        height = av_rescale(width, aspect_ratio.den, aspect_ratio.num) & ~1;
    }
    int x = static_cast<int>((scr_width - width) / 2);
    int y = static_cast<int>((scr_height - height) / 2);
    // The result is never smaller than 1x1, even for a tiny or empty area.
    return Rect{scr_xleft + x, scr_ytop + y, FFMAX(static_cast<int>(width), 1),
                FFMAX(static_cast<int>(height), 1)};
}

// Unset screen limits count as unbounded. When neither is set, the height is capped at the video's
// own height, so 1280x720 with square pixels gives 1280x720, and 720x576 with SAR 16:15 gives
// 768x576.
void set_default_window_size(int width, int height, AVRational sar) {
    int max_width = settings.screen_width ? settings.screen_width.load() : INT_MAX;
    int max_height = settings.screen_height ? settings.screen_height.load() : INT_MAX;
    if (max_width == INT_MAX && max_height == INT_MAX)
        max_height = height;
    Rect r = display_rect(0, 0, max_width, max_height, width, height, sar);
    settings.default_width = r.w;
    settings.default_height = r.h;
}

// Keeps the texture when its size and format already match; otherwise it destroys it and creates a
// streaming texture with the given blend mode. init_texture zero-fills the new pixels, which makes
// an ARGB texture fully transparent. It returns -1 on any SDL failure.
static int realloc_texture(SDL_Texture** texture, Uint32 new_format, int new_width, int new_height,
                           SDL_BlendMode blendmode, int init_texture) {
    Uint32 format;
    int access, w, h;
    if (!*texture || SDL_QueryTexture(*texture, &format, &access, &w, &h) < 0 || new_width != w ||
        new_height != h || new_format != format) {
        if (*texture)
            SDL_DestroyTexture(*texture);
        if (!(*texture = SDL_CreateTexture(renderer, new_format, SDL_TEXTUREACCESS_STREAMING, new_width,
                                           new_height)))
            return -1;
        if (SDL_SetTextureBlendMode(*texture, blendmode) < 0)
            return -1;
        if (init_texture) {
            void* pixels;
            int pitch;
            if (SDL_LockTexture(*texture, nullptr, &pixels, &pitch) < 0)
                return -1;
            // Rows are pitch bytes apart, so pitch times height covers the whole locked texture.
            memset(pixels, 0, pitch * new_height);
            SDL_UnlockTexture(*texture);
        }
        av_log(nullptr, AV_LOG_VERBOSE, "Created %dx%d texture with %s.\n", new_width, new_height,
               SDL_GetPixelFormatName(new_format));
    }
    return 0;
}

// The four packed 32-bit formats with an alpha channel are drawn with alpha blending. Formats
// missing from the table leave the texture format as UNKNOWN, which upload_texture converts.
static void get_sdl_pix_fmt_and_blendmode(int format, Uint32* sdl_pix_fmt, SDL_BlendMode* sdl_blendmode) {
    *sdl_blendmode = SDL_BLENDMODE_NONE;
    *sdl_pix_fmt = SDL_PIXELFORMAT_UNKNOWN;
    if (format == AV_PIX_FMT_RGB32 || format == AV_PIX_FMT_RGB32_1 || format == AV_PIX_FMT_BGR32 ||
        format == AV_PIX_FMT_BGR32_1)
        *sdl_blendmode = SDL_BLENDMODE_BLEND;
    for (const auto& e : sdl_texture_format_map) {
        if (format == e.format) {
            *sdl_pix_fmt = e.texture_fmt;
            return;
        }
    }
}

// Formats in the table are copied straight into a texture of the paired format. Any other format
// is converted with swscale to BGRA, which the table pairs with the ARGB8888 texture created for
// them. It returns 0 or SDL's result on success and -1 on failure.
static int upload_texture(SDL_Texture** tex, AVFrame* frame, SwsContext** img_convert_ctx) {
    int ret = 0;
    Uint32 sdl_pix_fmt;
    SDL_BlendMode sdl_blendmode;
    get_sdl_pix_fmt_and_blendmode(frame->format, &sdl_pix_fmt, &sdl_blendmode);
    if (realloc_texture(tex,
                        sdl_pix_fmt == SDL_PIXELFORMAT_UNKNOWN ? static_cast<Uint32>(SDL_PIXELFORMAT_ARGB8888)
                                                               : sdl_pix_fmt,
                        frame->width, frame->height, sdl_blendmode, 0) < 0)
        return -1;
    switch (sdl_pix_fmt) {
    case SDL_PIXELFORMAT_UNKNOWN:
        *img_convert_ctx = sws_getCachedContext(
            *img_convert_ctx, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
            frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (*img_convert_ctx) {
            uint8_t* pixels[4];
            int pitch[4];
            if (!SDL_LockTexture(*tex, nullptr, reinterpret_cast<void**>(pixels), pitch)) {
                sws_scale(*img_convert_ctx, frame->data, frame->linesize, 0, frame->height, pixels, pitch);
                SDL_UnlockTexture(*tex);
            }
        } else {
            av_log(nullptr, AV_LOG_FATAL, "Cannot initialize the conversion context\n");
            ret = -1;
        }
        break;
    case SDL_PIXELFORMAT_IYUV:
        // Positive strides upload the three planes as they are. Negative strides (bottom-up
        // storage) start at each plane's last row with the stride inverted. Chroma planes have
        // ceil(height/2) rows, so for height 5 they start at row 2.
        if (frame->linesize[0] > 0 && frame->linesize[1] > 0 && frame->linesize[2] > 0) {
            ret = SDL_UpdateYUVTexture(*tex, nullptr, frame->data[0], frame->linesize[0], frame->data[1],
                                       frame->linesize[1], frame->data[2], frame->linesize[2]);
        } else if (frame->linesize[0] < 0 && frame->linesize[1] < 0 && frame->linesize[2] < 0) {
            ret = SDL_UpdateYUVTexture(
                *tex, nullptr, frame->data[0] + frame->linesize[0] * (frame->height - 1), -frame->linesize[0],
                frame->data[1] + frame->linesize[1] * (AV_CEIL_RSHIFT(frame->height, 1) - 1),
                -frame->linesize[1],
                frame->data[2] + frame->linesize[2] * (AV_CEIL_RSHIFT(frame->height, 1) - 1),
                -frame->linesize[2]);
        } else {
            av_log(nullptr, AV_LOG_ERROR, "Mixed negative and positive linesizes are not supported.\n");
            return -1;
        }
        break;
    default:
        // A negative stride is uploaded starting at its last row in memory order, so the texture
        // holds the picture upside down. video_image_display draws it flipped through flip_v.
        if (frame->linesize[0] < 0)
            ret = SDL_UpdateTexture(*tex, nullptr, frame->data[0] + frame->linesize[0] * (frame->height - 1),
                                    -frame->linesize[0]);
        else
            ret = SDL_UpdateTexture(*tex, nullptr, frame->data[0], frame->linesize[0]);
        break;
    }
    return ret;
}

// Chooses the YUV-to-RGB matrix for the three YUV texture formats: JPEG for full range, BT.709, or
// BT.601 for the listed colour spaces, else automatic. A null frame resets the global mode, so the
// setting applies only to the copy it surrounds.
static void set_sdl_yuv_conversion_mode(AVFrame* frame) {
    SDL_YUV_CONVERSION_MODE mode = SDL_YUV_CONVERSION_AUTOMATIC;
    if (frame && (frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUYV422 ||
                  frame->format == AV_PIX_FMT_UYVY422)) {
        if (frame->color_range == AVCOL_RANGE_JPEG)
            mode = SDL_YUV_CONVERSION_JPEG;
        else if (frame->colorspace == AVCOL_SPC_BT709)
            mode = SDL_YUV_CONVERSION_BT709;
        else if (frame->colorspace == AVCOL_SPC_BT470BG || frame->colorspace == AVCOL_SPC_SMPTE170M ||
                 frame->colorspace == AVCOL_SPC_SMPTE240M)
            mode = SDL_YUV_CONVERSION_BT601;
    }
    SDL_SetYUVConversionMode(mode);
}

// Publishes the last draw for engine_get_stats.
static void note_draw(VideoState* is, const Rect* picture) {
    // Runs under draw_lock so a reader sees the area, picture and count of the same draw. A null
    // picture is recorded as an empty rectangle and still counts as a draw.
    std::lock_guard<std::mutex> g(run_stats.draw_lock);
    run_stats.area_w = is->width;
    run_stats.area_h = is->height;
    run_stats.picture = picture ? *picture : Rect{0, 0, 0, 0};
    run_stats.draws++;
}

// The subtitle to draw over the picture `vp`, uploaded on first use; null when none is due.
static Frame* subtitle_for(VideoState* is, Frame* vp) {
    // Only the subtitle at the head of subpq is considered. It is due once the picture's pts
    // reaches its pts plus start_display_time in milliseconds. With sp->pts 10.0 and a start of
    // 500, it shows from picture pts 10.5.
    if (!is->subtitle_st || frame_queue_nb_remaining(&is->subpq) == 0)
        return nullptr;
    Frame* sp = frame_queue_peek(&is->subpq);
    if (vp->pts < sp->pts + static_cast<float>(sp->sub.start_display_time) / 1000)
        return nullptr;
    // A subtitle is converted once; later pictures reuse the uploaded result.
    if (sp->uploaded)
        return sp;
    // A subtitle with no size of its own takes the picture's size, which the texture and the
    // clipping below then use.
    if (!sp->width || !sp->height) {
        sp->width = vp->width;
        sp->height = vp->height;
    }
    const bool software = current_output() == OUTPUT_SOFTWARE;
    if (!software && realloc_texture(&is->sub_texture, SDL_PIXELFORMAT_ARGB8888, sp->width, sp->height,
                                     SDL_BLENDMODE_BLEND, 1) < 0)
        return nullptr;
    for (unsigned i = 0; i < sp->sub.num_rects; i++) {
        AVSubtitleRect* sub_rect = sp->sub.rects[i];
        // Clips each rectangle into the subtitle area. With width 720, x 700 and w 50, w becomes
        // 20. Rectangles left empty are skipped.
        sub_rect->x = av_clip(sub_rect->x, 0, sp->width);
        sub_rect->y = av_clip(sub_rect->y, 0, sp->height);
        sub_rect->w = av_clip(sub_rect->w, 0, sp->width - sub_rect->x);
        sub_rect->h = av_clip(sub_rect->h, 0, sp->height - sub_rect->y);
        if (sub_rect->w <= 0 || sub_rect->h <= 0)
            continue;
        if (software) {
            if (!software_upload_subtitle_rect(is, sp, sub_rect))
                return nullptr;
            continue;
        }
        // Each PAL8 bitmap is converted to BGRA straight into its own region of the ARGB8888
        // subtitle texture. The region starts transparent because the texture was zero-filled.
        is->sub_convert_ctx =
            sws_getCachedContext(is->sub_convert_ctx, sub_rect->w, sub_rect->h, AV_PIX_FMT_PAL8, sub_rect->w,
                                 sub_rect->h, AV_PIX_FMT_BGRA, 0, nullptr, nullptr, nullptr);
        if (!is->sub_convert_ctx) {
            av_log(nullptr, AV_LOG_FATAL, "Cannot initialize the conversion context\n");
            return nullptr;
        }
        uint8_t* pixels[4];
        int pitch[4];
        SDL_Rect r{sub_rect->x, sub_rect->y, sub_rect->w, sub_rect->h};
        if (!SDL_LockTexture(is->sub_texture, &r, reinterpret_cast<void**>(pixels), pitch)) {
            sws_scale(is->sub_convert_ctx, sub_rect->data, sub_rect->linesize, 0, sub_rect->h, pixels, pitch);
            SDL_UnlockTexture(is->sub_texture);
        }
    }
    sp->uploaded = 1;
    return sp;
}

void clear_subtitle_rect(VideoState* is, const SDL_Rect& r) {
    if (current_output() == OUTPUT_SOFTWARE) {
        software_clear_subtitle_rect(is, r);
        return;
    }
    uint8_t* pixels;
    int pitch;
    // Zeroes the region row by row, 4 bytes per ARGB pixel, so r.w<<2 bytes per row. Zero alpha
    // leaves the area transparent over the picture.
    if (is->sub_texture && !SDL_LockTexture(is->sub_texture, &r, reinterpret_cast<void**>(&pixels), &pitch)) {
        for (int j = 0; j < r.h; j++, pixels += pitch)
            memset(pixels, 0, r.w << 2);
        SDL_UnlockTexture(is->sub_texture);
    }
}

static bool video_image_display(VideoState* is, Rect* drawn) {
    // Draws the frame at rindex, the one most recently taken for display.
    Frame* vp = frame_queue_peek_last(&is->pictq);
    Frame* sp = subtitle_for(is, vp);
    Rect rr = display_rect(is->xleft, is->ytop, is->width, is->height, vp->width, vp->height, vp->sar);
    textsubs_set_picture(is, vp);
    if (current_output() == OUTPUT_SOFTWARE) {
        if (!software_display(is, &rr, vp->frame, sp, nullptr, drawn))
            return false;
    } else {
        SDL_Rect rect{rr.x, rr.y, rr.w, rr.h};
        // Each frame is uploaded once. flip_v remembers that a bottom-up frame was stored upside
        // down, so a redraw of the same frame is still flipped.
        if (!vp->uploaded) {
            if (upload_texture(&is->vid_texture, vp->frame, &is->img_convert_ctx) < 0)
                return false;
            vp->uploaded = 1;
            vp->flip_v = vp->frame->linesize[0] < 0;
        }
        // The conversion mode is set just around the video copy and reset afterwards.
        set_sdl_yuv_conversion_mode(vp->frame);
        SDL_RenderCopyEx(renderer, is->vid_texture, nullptr, &rect, 0, nullptr,
                         vp->flip_v ? SDL_FLIP_VERTICAL : SDL_FLIP_NONE);
        set_sdl_yuv_conversion_mode(nullptr);
        // The subtitle texture, sized to the subtitle area, is stretched over the same rectangle
        // as the picture.
        if (sp)
            SDL_RenderCopy(renderer, is->sub_texture, nullptr, &rect);
        textsubs_draw_gl(rr);
        *drawn = rr;
    }
    if (sp)
        subtitle_draw_count++;
    return true;
}

// While bg_image is null, each call tries to load the BMP again and sets bridge.bg_picture_failed
// on the first failure. The square picture is scaled to fit the area and centred.
static bool bg_picture_display(VideoState* is, Rect* drawn) {
    if (!bg_image) {
        char path[500];
        size_t n = engine_bridge_bg_picture_path(path, sizeof(path));
        if (n > 0 && !engine_names_special_file(path)) // a FIFO there would block the drawing
            bg_image = SDL_LoadBMP_RW(SDL_RWFromFile(path, "rb"), 1);
        if (!bg_image && !bridge.bg_picture_failed)
            bridge.bg_picture_failed = 1;
    }
    Rect rr = display_rect(is->xleft, is->ytop, is->width, is->height, BG_PICTURE_SIZE, BG_PICTURE_SIZE,
                           av_make_q(1, 1));
    if (current_output() == OUTPUT_SOFTWARE)
        return bg_image && software_display(is, &rr, nullptr, nullptr, bg_image, drawn);
    if (bg_image && !bg_texture)
        bg_texture = SDL_CreateTextureFromSurface(renderer, bg_image);
    if (!bg_texture)
        return false;
    SDL_Rect rect{rr.x, rr.y, rr.w, rr.h};
    SDL_RenderCopy(renderer, bg_texture, nullptr, &rect);
    *drawn = rr;
    return true;
}

// Frees the texture before the surface and nulls both, so the next background draw loads the
// picture again.
void free_bg_picture() {
    if (bg_texture)
        SDL_DestroyTexture(bg_texture);
    bg_texture = nullptr;
    if (bg_image)
        SDL_FreeSurface(bg_image);
    bg_image = nullptr;
}

// Falls back to the screen size settings, or else the default size, when the window reports no
// size.
static int video_open(VideoState* is) {
    // The surface belongs to the host, which places and sizes it: draw into its current size.
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    if (w <= 0 || h <= 0) {
        w = settings.screen_width ? settings.screen_width.load() : settings.default_width.load();
        h = settings.screen_height ? settings.screen_height.load() : settings.default_height.load();
    }
    SDL_SetWindowTitle(window, settings.window_title ? settings.window_title : input_filename);
    SDL_ShowWindow(window);
    is->width = w;
    is->height = h;
    return 0;
}

void video_display(VideoState* is) {
    // Opens only while width is still 0; video_open sets it.
    if (!is->width)
        video_open(is);
    const bool software = current_output() == OUTPUT_SOFTWARE;
    if (!software) {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
    }
    Rect drawn{0, 0, 0, 0};
    bool any = false;
    // Sound with a show mode other than video draws the background picture instead of the video.
    // bg_drawn records whether that worked.
    if (is->audio_st && is->show_mode != SHOW_MODE_VIDEO)
        is->bg_drawn = any = bg_picture_display(is, &drawn);
    else if (is->video_st)
        any = video_image_display(is, &drawn);
    // On the software output, nothing drawn means a black picture is drawn there. note_draw then
    // records an empty picture.
    if (!software)
        SDL_RenderPresent(renderer);
    else if (!any)
        software_display(is, nullptr, nullptr, nullptr, nullptr, &drawn); // black
    note_draw(is, any ? &drawn : nullptr);
}

} // namespace zh
