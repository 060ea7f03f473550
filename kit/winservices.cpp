#include "kit/winservices.h"

#include "kit/events.h"
#include "kit/hostwnd.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScreen>
#include <QThread>
#include <QWindow>

namespace kit {

bool AnimateWindow(QWidget* w, int ms, unsigned flags) {
    if (!w)
        return false;
    const bool hide = flags & AW_HIDE;
    if (hide && !w->isVisible())
        return false;
    if (!hide && w->isVisible())
        return false;
    if (!(flags & (AW_SLIDE | AW_BLEND)) || ms <= 0) {
        w->setVisible(!hide);
        return true;
    }
    auto* host = qobject_cast<HostWnd*>(w);
    const QRect full(QPoint(0, 0), w->size());
    const QRegion base = host ? host->InputShape() : QRegion(full);
    QWidget* content = host ? host->Root() : nullptr;
    const qreal opacity = w->windowOpacity();
    int dx = 0, dy = 0;  // direction the content moves in
    if (flags & AW_HOR_POSITIVE) dx = 1;
    if (flags & AW_HOR_NEGATIVE) dx = -1;
    if (flags & AW_VER_POSITIVE) dy = 1;
    if (flags & AW_VER_NEGATIVE) dy = -1;
    const bool slide = (flags & AW_SLIDE) && (dx || dy);
    w->setProperty("kitAnimating", true);

    auto step = [&](qreal p) {  // p: 0 .. 1 of the animation time
        if (flags & AW_BLEND) {
            w->setWindowOpacity(opacity * (hide ? 1.0 - p : p));
            return;
        }
        if (!slide)
            return;
        const qreal k = hide ? p : -(1.0 - p);
        const QPoint off(int(k * dx * full.width()), int(k * dy * full.height()));
        if (content)
            content->move(off);
        QRegion r = base.translated(off) & QRegion(full);
        if (r.isEmpty())
            r = QRegion(0, 0, 1, 1);
        w->setMask(r);
    };

    step(0.0);
    if (!hide)
        w->show();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        step(qreal(t.elapsed()) / ms);
        w->repaint();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
        QThread::msleep(8);
    }
    if (hide)
        w->hide();
    if (content)
        content->move(0, 0);
    if (flags & AW_BLEND)
        w->setWindowOpacity(opacity);
    w->setProperty("kitAnimating", false);
    if (host) {
        w->clearMask();
        host->UpdateInputShape();
    } else {
        w->clearMask();
    }
    return true;
}

void SetTopmost(QWidget* w, bool on) {
    if (!w)
        return;
    if (QWindow* h = w->windowHandle()) {
        h->setFlag(Qt::WindowStaysOnTopHint, on);
        if (on)
            h->raise();
    } else {
        w->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    }
}

bool IsTopmost(QWidget* w) {
    if (!w)
        return false;
    if (QWindow* h = w->windowHandle())
        return h->flags() & Qt::WindowStaysOnTopHint;
    return w->windowFlags() & Qt::WindowStaysOnTopHint;
}

static QScreen* NearestScreen(QWidget* w) {
    QScreen* s = nullptr;
    if (w) {
        s = QGuiApplication::screenAt(w->frameGeometry().center());
        if (!s)
            s = w->screen();
    }
    return s ? s : QGuiApplication::primaryScreen();
}

QRect MonitorRect(QWidget* w) {
    QScreen* s = NearestScreen(w);
    return s ? s->geometry() : QRect();
}

QRect MonitorWorkArea(QWidget* w) {
    QScreen* s = NearestScreen(w);
    return s ? s->availableGeometry() : QRect();
}

namespace {
int g_cursorCount = 0;
bool g_cursorHidden = false;
} // namespace

int ShowCursor(bool show) {
    g_cursorCount += show ? 1 : -1;
    if (g_cursorCount < 0 && !g_cursorHidden) {
        QApplication::setOverrideCursor(Qt::BlankCursor);
        g_cursorHidden = true;
    } else if (g_cursorCount >= 0 && g_cursorHidden) {
        QApplication::restoreOverrideCursor();
        g_cursorHidden = false;
    }
    return g_cursorCount;
}

int CursorShowCount() { return g_cursorCount; }

ImeContext TakeInputMethod(QWidget* w) {
    ImeContext ctx;
    if (!w)
        return ctx;
    ctx.valid = true;
    ctx.enabled = !w->property("kitImeTaken").toBool();
    w->setProperty("kitImeTaken", true);
    for (QLineEdit* e : w->findChildren<QLineEdit*>())
        e->setAttribute(Qt::WA_InputMethodEnabled, false);
    if (QGuiApplication::inputMethod())
        QGuiApplication::inputMethod()->reset();
    return ctx;
}

void GiveInputMethod(QWidget* w, const ImeContext& ctx) {
    if (!w || !ctx.valid || !ctx.enabled)
        return;
    w->setProperty("kitImeTaken", false);
    for (QLineEdit* e : w->findChildren<QLineEdit*>())
        e->setAttribute(Qt::WA_InputMethodEnabled, true);
}

bool HasInputMethod(QWidget* w) { return w && !w->property("kitImeTaken").toBool(); }

void BringToForeground(QWidget* w) {
    if (!w)
        return;
    w->show();
    w->raise();
    w->activateWindow();
}

} // namespace kit
