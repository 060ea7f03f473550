// "realwnd" elements and the handlers that create their native windows.
#include "kit/element.h"

#include <QEvent>
#include <QHash>
#include <QWindow>

namespace kit {

namespace {
QHash<QString, RealWndFactory>& Factories() {
    static QHash<QString, RealWndFactory> f;
    return f;
}
} // namespace

void RegisterRealWndHandler(const QString& wndClass, RealWndFactory factory) {
    Factories().insert(wndClass, std::move(factory));
}

static void PassInputThrough(QWidget* real, bool enabled) {
    real->setEnabled(enabled);
    real->setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
    // Native window: an empty input shape sends the clicks to the host window beneath.
    if (QWindow* h = real->windowHandle())
        h->setFlag(Qt::WindowTransparentForInput, !enabled);
}

RealWndElement::RealWndElement(QWidget* parent) : Element(parent) {}

RealWndElement::~RealWndElement() {
    delete real_.data();
}

void RealWndElement::CreateRealWindow() {
    if (real_)
        return;
    QWidget* w = nullptr;
    auto it = Factories().find(WndClass());
    if (it != Factories().end() && it.value())
        w = it.value()(this);
    if (!w)
        w = new QWidget;
    w->setParent(this);
    w->setAttribute(Qt::WA_NativeWindow);
    w->setAttribute(Qt::WA_DontCreateNativeAncestors);
    // The engine draws into it; Qt must not paint over it.
    w->setAttribute(Qt::WA_NoSystemBackground);
    w->setAttribute(Qt::WA_OpaquePaintEvent);
    w->setAutoFillBackground(false);
    w->setObjectName(WndName());
    w->setGeometry(rect());
    PassInputThrough(w, isEnabled());
    w->show();
    real_ = w;
}

uintptr_t RealWndElement::NativeId() const {
    if (!real_)
        return 0;
    const uintptr_t id = uintptr_t(real_->winId());
    PassInputThrough(real_, isEnabled());
    return id;
}

void RealWndElement::resizeEvent(QResizeEvent* e) {
    if (real_)
        real_->setGeometry(rect());
    Element::resizeEvent(e);
}

void RealWndElement::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange && real_) {
        // A disabled surface leaves all mouse input to the host window.
        PassInputThrough(real_, isEnabled());
    }
    Element::changeEvent(e);
}

} // namespace kit
