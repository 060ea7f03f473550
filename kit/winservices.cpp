/*
 * Window services built on Qt and the X11 helpers: animated show and hide, topmost state, screen
 * rectangles and monitors, a cursor-hide counter, taking and giving back the input method, and
 * bringing a window forward. AnimateWindow first ends any running slide of the window, then
 * creates a Slide parented to it. The Slide is stepped by a precise timer, watches the window's
 * own show and hide events, and deletes itself once finished. State that lasts between calls is
 * kept in dynamic properties on the widgets (kitAnimating, kitTopmost, kitImeTaken, and kitDone on
 * a slide) and in a file-level cursor counter.
 */
#include "kit/winservices.h"

#include "kit/element_p.h"
#include "kit/events.h"
#include "kit/hostwnd.h"
#include "kit/x11desktop.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScreen>
#include <QThread>
#include <QWindow>

namespace kit {

namespace {

// One slide of one window, stepped by a timer on the UI thread (no nested event loop: whatever
// else happens meanwhile happens in its turn). It ends at its time, or early when the window is
// shown or hidden by anyone else, or when another slide of the same window starts; in every case
// the content is put back in place and the shape recomputed.
class Slide : public QObject {
  public:
    // Parented to the window, so the slide is deleted with it. base_ is the shape that is later
    // shifted with the content to clip the window.
    Slide(QWidget* w, int ms, unsigned flags) : QObject(w), w_(w), ms_(ms), flags_(flags) {
        host_ = qobject_cast<HostWnd*>(w);
        full_ = QRect(QPoint(0, 0), w->size());
        base_ = host_ ? host_->InputShape() : QRegion(full_);
        content_ = host_ ? host_->Root() : nullptr;
        opacity_ = w->windowOpacity();
        hide_ = flags & AW_HIDE;
        if (flags & AW_HOR_POSITIVE)
            dx_ = 1;
        // When both horizontal flags are given, the negative one wins; the vertical flags behave
        // the same way.
        if (flags & AW_HOR_NEGATIVE)
            dx_ = -1;
        if (flags & AW_VER_POSITIVE)
            dy_ = 1;
        if (flags & AW_VER_NEGATIVE)
            dy_ = -1;
        // Sliding needs AW_SLIDE and at least one direction; otherwise only blending, if
        // requested, changes anything.
        slide_ = (flags & AW_SLIDE) && (dx_ || dy_);
        w->setProperty("kitAnimating", true);
        // The first step runs before the show, so the window appears already in its starting
        // state.
        Step(0.0);
        if (!hide_) {
            // own_ marks this show as the slide's own, so eventFilter does not end the slide
            // because of it.
            own_ = true;
            w->show();
            own_ = false;
        }
        w->installEventFilter(this);
        clock_.start();
        // Progress comes from the elapsed clock rather than from counting ticks, so late or missed
        // 8 ms ticks do not lengthen the slide.
        timer_ = startTimer(8, Qt::PreciseTimer);
    }

    bool Hiding() const { return hide_; }
    bool Own() const { return own_; }

    // Ends the slide now; `complete`: do what its last step would have done (hide the window).
    void Finish(bool complete) {
        // done_ makes Finish run once; the kitDone property lets RunningSlide skip this object
        // while it waits for deleteLater.
        if (done_)
            return;
        done_ = true;
        setProperty("kitDone", true);
        killTimer(timer_);
        w_->removeEventFilter(this);
        if (complete && hide_) {
            own_ = true;
            w_->hide();
            own_ = false;
        }
        // Content position, opacity, mask and input shape are restored whether or not the slide
        // completed.
        if (content_)
            content_->move(0, 0);
        if (flags_ & AW_BLEND)
            w_->setWindowOpacity(opacity_);
        w_->setProperty("kitAnimating", false);
        w_->clearMask();
        if (host_)
            host_->UpdateInputShape(true);
        deleteLater();
    }

  protected:
    void timerEvent(QTimerEvent*) override {
        const qint64 t = clock_.elapsed();
        if (t >= ms_) {
            Finish(true);
            return;
        }
        Step(qreal(t) / ms_);
    }

    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == w_ && !own_ && (e->type() == QEvent::Show || e->type() == QEvent::Hide))
            Finish(false); // someone else decided: the slide gives way
        return false;
    }

  private:
    void Step(qreal p) {
        // Blending takes precedence over sliding: opacity rises from 0 to the saved opacity when
        // showing and falls to 0 when hiding.
        if (flags_ & AW_BLEND) {
            w_->setWindowOpacity(opacity_ * (hide_ ? 1.0 - p : p));
            return;
        }
        if (!slide_)
            return;
        // The factor runs from -1 to 0 when showing and from 0 to 1 when hiding. Showing with dx_
        // 1, width 200 and p 0.25 gives k -0.75 and an offset of -150, so the content enters from
        // the left.
        const qreal k = hide_ ? p : -(1.0 - p);
        const QPoint off(int(k * dx_ * full_.width()), int(k * dy_ * full_.height()));
        if (content_)
            content_->move(off);
        // The mask is the shape shifted with the content and clipped to the window; an empty
        // result becomes one pixel, so the mask is never empty.
        QRegion r = base_.translated(off) & QRegion(full_);
        if (r.isEmpty())
            r = QRegion(0, 0, 1, 1);
        w_->setMask(r);
    }

    QWidget* w_;
    HostWnd* host_ = nullptr;
    QWidget* content_ = nullptr;
    int ms_;
    unsigned flags_;
    QRect full_;
    QRegion base_;
    qreal opacity_ = 1.0;
    bool hide_ = false, slide_ = false, own_ = false, done_ = false;
    int dx_ = 0, dy_ = 0;
    int timer_ = 0;
    QElapsedTimer clock_;
};

// Children that are finished but not yet deleted carry kitDone and are skipped.
Slide* RunningSlide(QWidget* w) {
    for (QObject* o : w->children())
        if (auto* s = dynamic_cast<Slide*>(o); s && s->property("kitDone").isNull())
            return s;
    return nullptr;
}

} // namespace

void SlideGivesWay(QWidget* w, bool visible) {
    if (!w)
        return;
    // Ends only a slide heading the other way: a show ends a hiding slide and a hide ends a
    // showing one. The slide's own show or hide is left alone.
    if (Slide* running = RunningSlide(w); running && !running->Own() && running->Hiding() == visible)
        running->Finish(false);
}

bool AnimateWindow(QWidget* w, int ms, unsigned flags) {
    if (!w)
        return false;
    if (Slide* running = RunningSlide(w)) {
        running->Finish(false); // a hide in progress leaves the window shown
    }
    // This check runs after any running slide has been ended. A show requested during a hide slide
    // finds the window still visible and returns false.
    const bool hide = flags & AW_HIDE;
    if (hide && !w->isVisible())
        return false;
    if (!hide && w->isVisible())
        return false;
    if (!(flags & (AW_SLIDE | AW_BLEND)) || ms <= 0) {
        w->setVisible(!hide);
        return true;
    }
    // The slide is not leaked: it belongs to w and deletes itself in Finish.
    new Slide(w, ms, flags);
    return true;
}

bool IsAnimating(QWidget* w) {
    return w && w->property("kitAnimating").toBool();
}

void SetTopmost(QWidget* w, bool on) {
    if (!w)
        return;
    // Through the window manager's "above" state, never through Qt's window flags: changing those
    // can re-create native windows, and the engine draws into one of them.
    w->setProperty("kitTopmost", on);
    // SetKeepAbove asks the window manager; the property only records the wish for IsTopmost.
    SetKeepAbove(w, on);
    if (on)
        w->raise();
}

bool IsTopmost(QWidget* w) {
    return w && w->property("kitTopmost").toBool();
}

QRect ScreenRect(const QWidget* w) {
    if (!w)
        return {};
    return w->isWindow() && (w->windowFlags() & Qt::FramelessWindowHint) ? w->geometry() : w->frameGeometry();
}

void MoveWindow(QWidget* w, const QPoint& topLeft) {
    // Counterpart of ScreenRect: a frameless window is placed by its geometry with its size
    // unchanged; any other window is placed by move, which positions its frame.
    if (w && w->isWindow() && (w->windowFlags() & Qt::FramelessWindowHint))
        w->setGeometry(QRect(topLeft, w->size()));
    else if (w)
        w->move(topLeft);
}

// Falls back from the screen under the window's centre to the widget's own screen, then to the
// primary screen; a null widget gets the primary screen.
static QScreen* NearestScreen(QWidget* w) {
    QScreen* s = nullptr;
    if (w) {
        s = QGuiApplication::screenAt(ScreenRect(w).center());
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
    // The override cursor is pushed only when the counter first goes negative and popped only when
    // it is back at zero, so Qt's override stack stays balanced. Hide, hide gives -2 with one
    // override; show gives -1, still hidden; a second show gives 0 and restores the cursor.
    if (g_cursorCount < 0 && !g_cursorHidden) {
        QApplication::setOverrideCursor(Qt::BlankCursor);
        g_cursorHidden = true;
    } else if (g_cursorCount >= 0 && g_cursorHidden) {
        QApplication::restoreOverrideCursor();
        g_cursorHidden = false;
    }
    return g_cursorCount;
}

int CursorShowCount() {
    return g_cursorCount;
}

ImeContext TakeInputMethod(QWidget* w) {
    ImeContext ctx;
    if (!w)
        return ctx;
    ctx.valid = true;
    // enabled is true only for the first take; a repeated take returns enabled false, so giving
    // back its token does nothing.
    ctx.enabled = !w->property("kitImeTaken").toBool();
    w->setProperty("kitImeTaken", true);
    // Only QLineEdit descendants are switched; other input widgets keep their setting.
    for (QLineEdit* e : w->findChildren<QLineEdit*>())
        e->setAttribute(Qt::WA_InputMethodEnabled, false);
    if (QGuiApplication::inputMethod())
        QGuiApplication::inputMethod()->reset();
    return ctx;
}

void GiveInputMethod(QWidget* w, const ImeContext& ctx) {
    // Tokens from a null widget or from a repeated take are ignored.
    if (!w || !ctx.valid || !ctx.enabled)
        return;
    w->setProperty("kitImeTaken", false);
    for (QLineEdit* e : w->findChildren<QLineEdit*>())
        e->setAttribute(Qt::WA_InputMethodEnabled, true);
}

bool HasInputMethod(QWidget* w) {
    return w && !w->property("kitImeTaken").toBool();
}

void BringToForeground(QWidget* w) {
    if (!w)
        return;
    // The window is shown before it is raised and activated, so a hidden window can also take the
    // focus.
    w->show();
    w->raise();
    w->activateWindow();
}

} // namespace kit
