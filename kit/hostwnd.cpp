#include "kit/hostwnd.h"

#include "kit/element_p.h"
#include "kit/layout_p.h"
#include "kit/resources.h"
#include "kit/uithread.h"
#include "kit/winservices.h"
#include "kit/x11desktop.h"

#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QDomElement>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace kit {
namespace {
QPointer<HostWnd> g_appMain;

QMargins ParseMarginAttr(const QString& s) {
    const QStringList p = s.split(',', Qt::SkipEmptyParts);
    if (p.size() == 1)
        return QMargins(p[0].toInt(), p[0].toInt(), p[0].toInt(), p[0].toInt());
    if (p.size() == 4)
        return QMargins(p[0].toInt(), p[1].toInt(), p[2].toInt(), p[3].toInt());
    return QMargins();
}

// Whether an element draws anything itself (then it takes input where it lies).
bool Draws(const Element* e) {
    if (!e->Skin().isEmpty() || !e->Text().isEmpty())
        return true;
    if (e->metaObject() != &Element::staticMetaObject)
        return true; // every special kind (text, button, slider, edit, list, real window) draws
    const QString bk = e->Attribute("colorBkgnd");
    if (!bk.isEmpty()) {
        const QColor c = ParseColor(bk);
        return c.isValid() && c.alpha() > 0;
    }
    return false;
}

// Where a translucent window really draws. Without a compositor nothing blends: a pixel of the
// window shows its colour at full strength or, outside the shape, not at all. So the shape takes
// the pixels that are mostly opaque; those mostly transparent (shadows, soft frames, the outer
// half of smoothed edges) would show as solid dark pixels and are left out.
constexpr int kDrawnAlpha = 128;

QRegion DrawnRegion(Element* root, const QSize& size) {
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    root->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    QImage mono(size, QImage::Format_MonoLSB);
    mono.setColorCount(2);
    mono.setColor(0, qRgb(255, 255, 255)); // 0: not drawn
    mono.setColor(1, qRgb(0, 0, 0));       // 1: drawn (QBitmap: colour 1 is set)
    mono.fill(0);
    for (int y = 0; y < size.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        uchar* out = mono.scanLine(y);
        for (int x = 0; x < size.width(); ++x)
            if (qAlpha(line[x]) >= kDrawnAlpha)
                out[x >> 3] |= uchar(1u << (x & 7));
    }
    return QRegion(QBitmap::fromImage(mono));
}

void CollectShape(const Element* e, const QWidget* host, QRegion& out) {
    if (!e->IsShown() || e->width() <= 0 || e->height() <= 0)
        return;
    if (qobject_cast<const TrayIconElement*>(e))
        return;
    if (Draws(e)) {
        out += QRect(e->mapTo(host, QPoint(0, 0)), e->size());
        return;
    }
    for (const Element* c : e->ChildElements())
        CollectShape(c, host, out);
}
} // namespace

HostWnd::HostWnd() : QWidget(nullptr) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

HostWnd::~HostWnd() {
    // The derived window is gone already: calls from other threads must not reach it any more.
    RefuseUiCalls(this);
    emit Destroyed();
    if (appMain_ && g_appMain == this)
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

bool HostWnd::Create(const QString& layoutName, QWidget* owner) {
    Init();
    QByteArray xml;
    if (!layoutName.isEmpty()) {
        xml = LoadResource(layoutName);
        if (xml.isEmpty())
            return false;
    }
    layoutName_ = layoutName;
    return CreateFromXml(xml, owner);
}

bool HostWnd::CreateFromXml(const QByteArray& xml, QWidget* owner) {
    Init();
    if (root_)
        return false; // created once
    QDomElement layout;
    if (!xml.isEmpty()) {
        layout = ParseLayoutXml(xml);
        if (layout.isNull())
            return false;
    }
    translucent_ = layout.attribute("translucent") == "1";
    resizable_ = layout.attribute("resizable") == "1";
    toolWindow_ = layout.attribute("toolWindow") == "1";
    appMain_ = layout.attribute("wndType") == "appMain";
    margins_ = ParseMarginAttr(layout.attribute("margin"));
    // An owned window declares its owner (WM_TRANSIENT_FOR), so that window managers keep it above
    // the owner and minimise it with it; X11 carries that hint for dialog and tool windows.
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint;
    if (toolWindow_)
        flags |= Qt::Tool;
    else if (owner)
        flags |= Qt::Dialog;
    setParent(owner, flags);
    if (translucent_) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    setFont(layout.hasAttribute("font") ? ParseFont(layout.attribute("font"), DefaultFont()) : DefaultFont());
    setWindowTitle(ResolveText(layout.attribute("title")));
    // The layout's name as the X11 window role: desktops and tests tell the windows apart by it.
    if (layout.hasAttribute("name"))
        setWindowRole(layout.attribute("name"));
    if (layout.hasAttribute("icon") || layout.hasAttribute("smallIcon")) {
        QString ic = layout.attribute("icon", layout.attribute("smallIcon"));
        ic = ic.left(ic.indexOf(':') > 0 ? ic.indexOf(':') : ic.size());
        setWindowIcon(Icon(ic));
    }
    const QStringList sz = layout.attribute("size").split(',');
    if (sz.size() == 2)
        resize(sz[0].toInt(), sz[1].toInt());
    if (layout.hasAttribute("alpha"))
        SetAttribute("alpha", layout.attribute("alpha"));

    QDomElement rootEl = layout.firstChildElement("root");
    if (rootEl.isNull())
        rootEl = layout.firstChildElement();
    if (rootEl.isNull()) {
        root_ = new Element(this);
    } else {
        root_ = LayoutBuilder::Create(rootEl, this);
    }
    root_->padLeft_ += margins_.left();
    root_->padTop_ += margins_.top();
    root_->padRight_ += margins_.right();
    root_->padBottom_ += margins_.bottom();
    root_->setGeometry(rect());
    root_->RelayoutChildren();
    root_->show();
    InstallFilters(this);
    if (appMain_)
        g_appMain = this;
    // Tray icons appear with their window (where the desktop has a tray).
    for (auto* tray : root_->findChildren<TrayIconElement*>())
        if (tray->Attribute("showIcon") != "0")
            tray->ShowIcon(true);
    UpdateInputShape();
    initDone_ = true;
    OnInitDialog();
    return true;
}

void HostWnd::InstallFilters(QWidget* w) {
    w->installEventFilter(this);
    for (QObject* o : w->children()) {
        auto* c = qobject_cast<QWidget*>(o);
        if (c && !c->isWindow())
            InstallFilters(c);
    }
}

Element* HostWnd::FindChildByName(const QString& name) const {
    if (!root_ || name.isEmpty())
        return nullptr;
    if (root_->Name() == name)
        return root_;
    return root_->FindChildByName(name);
}

Element* HostWnd::FindChildById(int id) const {
    if (!root_)
        return nullptr;
    if (root_->Id() == id && id != 0)
        return root_;
    return root_->FindChildById(id);
}

bool HostWnd::SetAttribute(const QString& name, const QString& value) {
    if (name == "alpha") {
        alpha_ = qBound(0, value.toInt(), 255);
        setWindowOpacity(alpha_ / 255.0);
        // Opacity shows only under a compositor. A window meant to be invisible gets an empty
        // shape where none runs (partial alpha then falls back to opaque).
        const bool invisible = alpha_ <= kInvisibleAlpha && !CompositorRunning();
        if (invisible != emptyShape_) {
            emptyShape_ = invisible;
            if (invisible)
                SetEmptyShape(this, true);
            else
                UpdateInputShape(true);
        }
        return true;
    }
    if (name == "title") {
        setWindowTitle(ResolveText(value));
        return true;
    }
    if (name == "size") {
        const QStringList p = value.split(',');
        if (p.size() != 2)
            return false;
        resize(p[0].toInt(), p[1].toInt());
        return true;
    }
    if (name == "resizable") {
        resizable_ = value == "1";
        return true;
    }
    if (name == "translucent") {
        translucent_ = value == "1";
        setAttribute(Qt::WA_TranslucentBackground, translucent_);
        UpdateInputShape();
        return true;
    }
    if (name == "topmost") {
        if (QWindow* w = windowHandle())
            w->setFlag(Qt::WindowStaysOnTopHint, value == "1");
        else
            setWindowFlag(Qt::WindowStaysOnTopHint, value == "1");
        return true;
    }
    if (name == "toolWindow") {
        toolWindow_ = value == "1";
        return true;
    }
    return false;
}

void HostWnd::OnCommand(const QString& elementName, std::function<void()> handler) {
    eventMap_[elementName].insert(EventType::Command, [h = std::move(handler)](Event&) {
        h();
        return true;
    });
}

void HostWnd::OnCommandId(int id, std::function<void()> handler) {
    idCommands_.insert(id, std::move(handler));
}

void HostWnd::OnEvent(const QString& elementName, EventType type, EventHandler handler) {
    eventMap_[elementName].insert(type, std::move(handler));
}

bool HostWnd::DispatchEvent(Event& ev) {
    auto it = eventMap_.find(ev.name);
    if (it != eventMap_.end()) {
        auto h = it->find(ev.type);
        if (h != it->end() && h.value()) {
            EventHandler copy = h.value();
            if (copy(ev))
                return true;
        }
    }
    if (ev.type == EventType::Command) {
        auto c = idCommands_.find(ev.id);
        if (ev.id != 0 && c != idCommands_.end() && c.value()) {
            auto copy = c.value();
            copy();
            return true;
        }
        return OnDefaultCommand(ev);
    }
    return false;
}

bool HostWnd::ClickElementWithId(int id) {
    Element* e = FindChildById(id);
    if (!e || !e->IsShown() || !e->isEnabled())
        return false;
    e->FireCommand();
    return true;
}

void HostWnd::SetTimer(int id, int ms) {
    KillTimer(id);
    const int t = startTimer(qMax(1, ms));
    timers_.insert(id, t);
    timerIds_.insert(t, id);
}

void HostWnd::KillTimer(int id) {
    auto it = timers_.find(id);
    if (it == timers_.end())
        return;
    killTimer(it.value());
    timerIds_.remove(it.value());
    timers_.erase(it);
}

bool HostWnd::HasTimer(int id) const {
    return timers_.contains(id);
}

void HostWnd::timerEvent(QTimerEvent* e) {
    auto it = timerIds_.find(e->timerId());
    if (it != timerIds_.end())
        OnTimer(it.value());
}

intptr_t HostWnd::HandleMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
    switch (msg) {
    case WM_COPYDATA: {
        const auto* cd = reinterpret_cast<const CopyData*>(lParam);
        if (!cd)
            return 0;
        QByteArray bytes;
        if (cd->data && cd->size > 0)
            bytes = QByteArray(static_cast<const char*>(cd->data), int(cd->size));
        return OnCopyData(cd->kind, bytes) ? 1 : 0;
    }
    case WM_COMMAND:
        return OnMenuCommand(int(wParam & 0xFFFF)) ? 1 : 0;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_MINIMIZE:
            showMinimized();
            return 1;
        case SC_MAXIMIZE:
            showMaximized();
            return 1;
        case SC_RESTORE:
            showNormal();
            return 1;
        }
        return 0;
    case WM_CLOSE:
        if (!OnClose())
            hide();
        return 0;
    case WM_KEYDOWN:
        return OnKeyDown(int(wParam)) ? 1 : 0;
    default: {
        bool handled = false;
        const intptr_t r = OnMessage(msg, wParam, lParam, handled);
        return handled ? r : 0;
    }
    }
}

SizeType HostWnd::CurrentSizeType() const {
    if (isMinimized())
        return SizeType::Minimized;
    if (isMaximized())
        return SizeType::Maximized;
    return SizeType::Restored;
}

void HostWnd::ScheduleShapeUpdate() {
    if (shapePending_ || !translucent_)
        return;
    shapePending_ = true;
    QTimer::singleShot(0, this, [this] {
        shapePending_ = false;
        UpdateInputShape();
    });
}

void HostWnd::UpdateInputShape(bool force) {
    if (emptyShape_) {
        // Invisible without a compositor: keep the empty shape whatever Qt last set.
        shape_ = QRegion();
        SetEmptyShape(this, true);
        return;
    }
    if (force) {
        SetEmptyShape(this, false);
        clearMask(); // Qt sets a mask again only when it differs from the one it knows
    }
    if (!translucent_ || !root_) {
        if (!mask().isEmpty())
            clearMask();
        shape_ = QRegion(rect());
        return;
    }
    if (property("kitAnimating").toBool())
        return;
    QRegion r;
    CollectShape(root_, this, r);
    r &= QRegion(rect());
    if (!r.isEmpty() && !CompositorRunning())
        r &= DrawnRegion(root_, size());
    if (r.isEmpty())
        r = QRegion(0, 0, 1, 1); // an empty mask would mean "no mask": keep one pixel
    shape_ = r;
    if (mask() != r)
        setMask(r);
}

int HostWnd::QtKeyToVk(int k) {
    switch (k) {
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Tab:
        return VK_TAB;
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Delete:
        return VK_DELETE;
    default:
        break;
    }
    if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9))
        return k;
    if (k >= Qt::Key_F1 && k <= Qt::Key_F12)
        return 0x70 + (k - Qt::Key_F1);
    return 0;
}

void HostWnd::keyPressEvent(QKeyEvent* e) {
    const int vk = QtKeyToVk(e->key());
    if (vk && OnKeyDown(vk)) {
        e->accept();
        return;
    }
    e->ignore();
}

bool HostWnd::eventFilter(QObject* obj, QEvent* ev) {
    switch (ev->type()) {
    case QEvent::ChildAdded: {
        auto* c = qobject_cast<QWidget*>(static_cast<QChildEvent*>(ev)->child());
        if (c && !c->isWindow())
            c->installEventFilter(this);
        return false;
    }
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        auto* w = qobject_cast<QWidget*>(obj);
        if (!w || w->window() != this)
            return false;
        auto* me = static_cast<QMouseEvent*>(ev);
        // An event ignored by a child travels up to its parents: only look at it once.
        static const QEvent* lastEv = nullptr;
        static ulong lastTs = 0;
        static QEvent::Type lastType = QEvent::None;
        if (lastEv == ev && lastTs == me->timestamp() && lastType == ev->type())
            return false;
        lastEv = ev;
        lastTs = me->timestamp();
        lastType = ev->type();
        const QPoint global = me->globalPosition().toPoint();
        if (edgeDragging_) {
            // The moves and the release that ends it are the drag's own.
            if (ev->type() == QEvent::MouseMove)
                EdgeDragTo(global);
            else if (ev->type() == QEvent::MouseButtonRelease && me->button() == Qt::LeftButton)
                edgeDragging_ = false;
            return true;
        }
        if (captionDragging_)
            return false;
        const QPoint pos = mapFromGlobal(global);
        if (resizable_ || resizeTarget_) {
            // The resize band comes before what lies in it (a button of the caption, the video).
            Edge edge = Edge(0);
            HostWnd* target = EdgeDragTarget(pos, &edge);
            if (target && ev->type() == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
                BeginEdgeDrag(target, edge, global);
                return true;
            }
            if (ev->type() == QEvent::MouseMove && !me->buttons()) {
                if (target)
                    SetEdgeCursor(edge);
                else if (testAttribute(Qt::WA_SetCursor))
                    unsetCursor();
            }
        }
        bool handled = false;
        if (ev->type() == QEvent::MouseMove)
            handled = OnMouseMove(pos);
        else if (ev->type() == QEvent::MouseButtonPress && me->button() == Qt::LeftButton)
            handled = OnLButtonDown(pos);
        else if (ev->type() == QEvent::MouseButtonPress && me->button() == Qt::RightButton)
            handled = OnRButtonDown(pos);
        else if (ev->type() == QEvent::MouseButtonRelease && me->button() == Qt::LeftButton)
            handled = OnLButtonUp(pos);
        else if (ev->type() == QEvent::MouseButtonDblClick && me->button() == Qt::LeftButton)
            handled = OnLButtonDblClk(pos);
        return handled;
    }
    case QEvent::Leave:
        if (obj == this)
            OnMouseLeave();
        return false;
    default:
        return false;
    }
}

Edge HostWnd::HitEdge(const QPoint& p) const {
    // The border and as much of the body inside it: without a compositor the border's soft
    // shadow is not part of the window (it would show black), so the body's outer band is what
    // the pointer meets there; the same on every desktop.
    const int border = qMax(4, qMax(margins_.left(), margins_.top()));
    return HitEdge(p, border + qMax(margins_.left(), margins_.top()));
}

Edge HostWnd::HitEdge(const QPoint& p, int b) const {
    const bool l = p.x() < b, r = p.x() >= width() - b, t = p.y() < b, bo = p.y() >= height() - b;
    if (t && l)
        return Edge::TopLeft;
    if (t && r)
        return Edge::TopRight;
    if (bo && l)
        return Edge::BottomLeft;
    if (bo && r)
        return Edge::BottomRight;
    if (l)
        return Edge::Left;
    if (r)
        return Edge::Right;
    if (t)
        return Edge::Top;
    if (bo)
        return Edge::Bottom;
    return Edge(0);
}

void HostWnd::SetResizeTarget(HostWnd* target, int border) {
    resizeTarget_ = target;
    resizeBorder_ = qMax(1, border);
}

HostWnd* HostWnd::EdgeDragTarget(const QPoint& pos, Edge* edge) const {
    *edge = Edge(0);
    if (resizable_ && !isMaximized()) {
        *edge = HitEdge(pos);
        if (int(*edge) != 0)
            return const_cast<HostWnd*>(this);
    }
    HostWnd* t = resizeTarget_.data();
    if (!t || !t->resizable_ || t->isMaximized() || t->isMinimized() || !t->isVisible() ||
        int(HitEdge(pos, resizeBorder_)) == 0)
        return nullptr;
    // The band lends the target's edges that lie near it: within the target's own border and
    // this band (a window inset in the target, or one that reaches past its top and bottom).
    const QPoint q = geometry().topLeft() + pos - t->geometry().topLeft();
    if (!t->rect().contains(q))
        return nullptr;
    *edge = t->HitEdge(q, qMax(4, qMax(t->margins_.left(), t->margins_.top())) + resizeBorder_);
    return int(*edge) != 0 ? t : nullptr;
}

void HostWnd::BeginEdgeDrag(HostWnd* target, Edge edge, const QPoint& globalPos) {
    edgeDragging_ = true;
    edgeDragWnd_ = target;
    dragEdge_ = edge;
    dragStart_ = globalPos;
    dragStartRect_ = target->geometry();
}

void HostWnd::EdgeDragTo(const QPoint& globalPos) {
    HostWnd* target = edgeDragWnd_.data();
    if (!target) {
        edgeDragging_ = false;
        return;
    }
    const QPoint d = globalPos - dragStart_;
    QRect r = dragStartRect_;
    switch (dragEdge_) {
    case Edge::Left:
        r.setLeft(r.left() + d.x());
        break;
    case Edge::Right:
        r.setRight(r.right() + d.x());
        break;
    case Edge::Top:
        r.setTop(r.top() + d.y());
        break;
    case Edge::Bottom:
        r.setBottom(r.bottom() + d.y());
        break;
    case Edge::TopLeft:
        r.setTopLeft(r.topLeft() + d);
        break;
    case Edge::TopRight:
        r.setTop(r.top() + d.y());
        r.setRight(r.right() + d.x());
        break;
    case Edge::BottomLeft:
        r.setBottom(r.bottom() + d.y());
        r.setLeft(r.left() + d.x());
        break;
    case Edge::BottomRight:
        r.setBottomRight(r.bottomRight() + d);
        break;
    }
    target->OnSizing(dragEdge_, r);
    if (r.width() > 0 && r.height() > 0)
        target->setGeometry(r);
}

void HostWnd::SetEdgeCursor(Edge edge) {
    switch (edge) {
    case Edge::Left:
    case Edge::Right:
        setCursor(Qt::SizeHorCursor);
        break;
    case Edge::Top:
    case Edge::Bottom:
        setCursor(Qt::SizeVerCursor);
        break;
    case Edge::TopLeft:
    case Edge::BottomRight:
        setCursor(Qt::SizeFDiagCursor);
        break;
    case Edge::TopRight:
    case Edge::BottomLeft:
        setCursor(Qt::SizeBDiagCursor);
        break;
    default:
        unsetCursor();
    }
}

bool HostWnd::OnCaption(const QPoint& pos) const {
    for (QWidget* w = childAt(pos); w && w != this; w = w->parentWidget())
        if (auto* el = qobject_cast<Element*>(w); el && el->Attribute("caption") == "1")
            return true;
    return false;
}

void HostWnd::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && resizable_ && OnCaption(e->position().toPoint())) {
        HandleMessage(WM_SYSCOMMAND, isMaximized() ? SC_RESTORE : SC_MAXIMIZE, 0);
        e->accept();
        return;
    }
    e->ignore();
}

void HostWnd::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && !isMaximized() && OnCaption(e->position().toPoint()) &&
        (!resizable_ || int(HitEdge(e->position().toPoint())) == 0)) {
        captionDragging_ = true;
        dragStart_ = e->globalPosition().toPoint();
        dragStartRect_ = geometry();
        e->accept();
        return;
    }
    e->ignore();
}

void HostWnd::mouseMoveEvent(QMouseEvent* e) {
    if (captionDragging_) {
        move(dragStartRect_.topLeft() + e->globalPosition().toPoint() - dragStart_);
        e->accept();
        return;
    }
    e->ignore();
}

void HostWnd::mouseReleaseEvent(QMouseEvent* e) {
    if (captionDragging_) {
        captionDragging_ = false;
        e->accept();
        return;
    }
    e->ignore();
}

void HostWnd::closeEvent(QCloseEvent* e) {
    if (OnClose())
        e->ignore();
    else
        e->accept();
}

void HostWnd::resizeEvent(QResizeEvent*) {
    if (root_) {
        root_->setGeometry(rect());
        root_->RelayoutChildren();
    }
    ScheduleShapeUpdate();
    if (!initDone_)
        return;
    lastSizeType_ = CurrentSizeType();
    OnSize(lastSizeType_, size());
}

void HostWnd::moveEvent(QMoveEvent*) {
    if (initDone_)
        OnMove(WindowRect().topLeft());
}

void HostWnd::changeEvent(QEvent* e) {
    if (e->type() == QEvent::WindowStateChange && initDone_) {
        // Every change of the state is reported, also a restore that keeps the size (no resize
        // event comes then). Reported once the window system has settled: while a window manager
        // minimises, the state can read "normal" for a moment between two "minimised".
        if (!stateCheckPending_) {
            stateCheckPending_ = true;
            QTimer::singleShot(60, this, [this] {
                stateCheckPending_ = false;
                const SizeType t = CurrentSizeType();
                if (t != lastSizeType_) {
                    lastSizeType_ = t;
                    OnSize(t, size());
                }
            });
        }
    }
    QWidget::changeEvent(e);
}

void HostWnd::showEvent(QShowEvent* e) {
    UpdateInputShape();
    QWidget::showEvent(e);
}

void HostWnd::setVisible(bool visible) {
    if (visible && parentWidget() && (windowState() & Qt::WindowMinimized))
        setWindowState(windowState() & ~Qt::WindowMinimized);
    // Window managers drop the "above" state of a hidden window: ask for it again at each map.
    const bool mapping = visible && !isVisible();
    if (mapping && property("kitTopmost").toBool())
        SetKeepAbove(this, true);
    SlideGivesWay(this, visible);
    QWidget::setVisible(visible);
    if (!mapping)
        return;
    // Qt names the Qt parent as owner at each show; an owner set apart from it is named again.
    if (auto* owner = qobject_cast<QWidget*>(property("kitOwner").value<QObject*>()))
        SetOwnerWindow(this, owner);
    // A window manager reads an owned window's owner when it takes the window over, and one that
    // names a window not mapped yet is taken as a window of its own: a click on the owner later
    // stacks the owner over it. The windows shown before this one name it again now that it is
    // mapped (the property change makes the window manager read it anew).
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == this || !qobject_cast<HostWnd*>(w) || !w->isVisible() || !w->internalWinId())
            continue;
        auto* owner = qobject_cast<QWidget*>(w->property("kitOwner").value<QObject*>());
        QWidget* named = owner ? owner : w->parentWidget() ? w->parentWidget()->window() : nullptr;
        if (named == this)
            SetOwnerWindow(w, owner);
    }
}

bool HostWnd::event(QEvent* e) {
    const bool r = QWidget::event(e);
    // The window manager raises what the user clicks; windows that lie over others hear of it.
    if (e->type() == QEvent::WindowActivate)
        emit Activated();
    return r;
}

void HostWnd::paintEvent(QPaintEvent*) {}

bool HostWnd::nativeEvent(const QByteArray& type, void* message, qintptr* result) {
    return QWidget::nativeEvent(type, message, result);
}

// ---------------------------------------------------------------- HostDialog

HostDialog::HostDialog(const QString& layoutName) : dlgLayout_(layoutName) {}

int HostDialog::DoModal(QWidget* owner) {
    if (!IsCreated()) {
        if (!Create(dlgLayout_, owner))
            return -1;
    } else if (owner != parentWidget()) {
        setParent(owner, windowFlags());
    }
    if (ended_) { // ended during initialisation
        ended_ = false;
        return result_;
    }
    // Centre on the owner, else on its screen.
    QRect area = owner && owner->isVisible()
                     ? ScreenRect(owner)
                     : (screen() ? screen()->availableGeometry() : QRect(0, 0, 800, 600));
    move(area.center() - QPoint(width() / 2, height() / 2));
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    QEventLoop loop;
    loop_ = &loop;
    QPointer<HostDialog> guard(this);
    // The loop's code carries the result: the dialog may be gone when the loop returns.
    int code = result_;
    if (!ended_)
        code = loop.exec(QEventLoop::DialogExec);
    if (!guard)
        return code;
    loop_ = nullptr;
    ended_ = false;
    hide();
    return result_;
}

void HostDialog::EndDialog(int result) {
    result_ = result;
    ended_ = true;
    if (loop_)
        loop_->exit(result);
}

bool HostDialog::OnDefaultCommand(Event& ev) {
    if (ev.id == IDOK || ev.name == "btn_dir_ok") {
        EndDialog(IDOK);
        return true;
    }
    if (ev.id == IDCANCEL || ev.name == "btn_dir_cancel") {
        EndDialog(IDCANCEL);
        return true;
    }
    if (ev.id == IDCLOSE || ev.name == "btn_close") {
        EndDialog(IDCLOSE);
        return true;
    }
    return false;
}

bool HostDialog::OnClose() {
    EndDialog(IDCANCEL);
    return true;
}

void HostDialog::keyPressEvent(QKeyEvent* e) {
    const int vk = QtKeyToVk(e->key());
    if (vk && OnKeyDown(vk)) {
        e->accept();
        return;
    }
    if (vk == VK_RETURN) {
        if (!ClickElementWithId(IDOK))
            EndDialog(IDOK);
        e->accept();
        return;
    }
    if (vk == VK_ESCAPE) {
        if (!ClickElementWithId(IDCANCEL))
            EndDialog(IDCANCEL);
        e->accept();
        return;
    }
    e->ignore();
}

// ---------------------------------------------------------------- messages

intptr_t SendMessage(HostWnd* wnd, unsigned msg, uintptr_t wParam, intptr_t lParam) {
    if (!wnd)
        return 0;
    intptr_t result = 0;
    if (RunOnUi(wnd, [&] { result = wnd->HandleMessage(msg, wParam, lParam); }) != Delivery::Delivered)
        return 0;
    return result;
}

intptr_t SendCopyData(HostWnd* wnd, intptr_t kind, const QByteArray& payload) {
    CopyData cd;
    cd.kind = kind;
    cd.size = uint32_t(payload.size());
    cd.data = payload.isEmpty() ? nullptr : payload.constData();
    return SendMessage(wnd, WM_COPYDATA, 0, reinterpret_cast<intptr_t>(&cd));
}

QByteArray Utf16Payload(const QString& text) {
    QByteArray b(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    b.append('\0').append('\0');
    return b;
}

QString TextFromUtf16Payload(const QByteArray& payload) {
    const int units = payload.size() / 2;
    const auto* p = reinterpret_cast<const char16_t*>(payload.constData());
    int n = 0;
    while (n < units && p[n] != 0)
        ++n;
    return QString::fromUtf16(p, n);
}

HostWnd* AppMainWindow() {
    return g_appMain.data();
}

} // namespace kit
