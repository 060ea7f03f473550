// A plain X window for the engine to draw into, mapped at 1100x700 on the test's display, and a
// pixel read of any window through a connection of its own.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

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
    // Colour of one pixel of the window, read through a connection of its own.
    static unsigned long Pixel(Window w, int x, int y) {
        Display* d = XOpenDisplay(nullptr);
        XImage* img = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
        unsigned long p = img ? XGetPixel(img, 0, 0) : 0xdeadbeef;
        if (img)
            XDestroyImage(img);
        XCloseDisplay(d);
        return p & 0xffffff;
    }
};
