// A plain X window for the engine to draw into, mapped at 1100x700 on the test's display, and a
// pixel read of any window through a connection of its own.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

struct XWindow {
    Display* dpy = nullptr;
    Window win = 0;
    XWindow() {
        dpy = XOpenDisplay(nullptr);
        if (!dpy)
            return;
        int screen = DefaultScreen(dpy);
        win = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 0, 0, 1100, 700, 0, BlackPixel(dpy, screen),
                                  BlackPixel(dpy, screen));
        XSelectInput(dpy, win, StructureNotifyMask);
        XMapWindow(dpy, win);
        for (;;) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == MapNotify)
                break;
        }
        XSelectInput(dpy, win, 0);
        XSync(dpy, False);
    }
    ~XWindow() {
        if (!dpy)
            return;
        XDestroyWindow(dpy, win);
        XCloseDisplay(dpy);
    }
    // Colours (0xRRGGBB) of the window's pixels in a rectangle, row by row, read through a
    // connection of its own; empty if the window cannot be read.
    static std::vector<unsigned long> Pixels(Window w, int x, int y, int width, int height) {
        std::vector<unsigned long> px;
        Display* d = XOpenDisplay(nullptr);
        XImage* img = XGetImage(d, w, x, y, width, height, AllPlanes, ZPixmap);
        if (img) {
            px.reserve(static_cast<size_t>(width) * height);
            for (int row = 0; row < height; ++row)
                for (int col = 0; col < width; ++col)
                    px.push_back(XGetPixel(img, col, row) & 0xffffff);
            XDestroyImage(img);
        }
        XCloseDisplay(d);
        return px;
    }
    // Colour of one pixel of the window.
    static unsigned long Pixel(Window w, int x, int y) {
        const std::vector<unsigned long> px = Pixels(w, x, y, 1, 1);
        return px.empty() ? 0xdeadbeef & 0xffffff : px[0];
    }
};
