#pragma once
// Host windows: top-level windows built from a layout resource, and modal host dialogs.
//
// A window class of the program derives from HostWnd (or HostDialog), builds itself with
// Create("LAYOUT:XML_BOT", owner), registers its command handlers (its "event map") and overrides
// the window-event virtuals it needs (its "message map"). Handlers run on the UI thread.
//
//   class BotDlg : public kit::HostWnd {
//   public:
//       BotDlg() {
//           OnCommand("btn_quit", [this] { Stop(); });
//           OnEvent("slider_volume", kit::EventType::SliderPos,
//                   [this](kit::Event& e) { VolumeChanged(e.pos); return true; });
//       }
//   protected:
//       bool OnKeyDown(int vk) override { ...; return true; }
//       void OnTimer(int id) override { ... }
//   };
//   auto* bot = new BotDlg; bot->Create("LAYOUT:XML_BOT", mainWindow);
//
// Window-event virtuals return true when handled; false lets the kit's default handling run
// (the mouse event then reaches the element under the cursor).
#include "kit/element.h"
#include "kit/events.h"

#include <QEventLoop>
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

namespace kit {

class HostWnd : public QWidget {
    Q_OBJECT
  public:
    HostWnd();
    ~HostWnd() override;

    // Builds the window from a layout resource ("LAYOUT:XML_MAINWND") or, with an empty name, a
    // bare host window (no layout). owner: the window this one stays above (may be null). The
    // window is created hidden; OnInitDialog runs once at the end of Create. Returns false when
    // the layout cannot be loaded or parsed.
    bool Create(const QString& layoutName, QWidget* owner = nullptr);
    // The same from layout XML text (tests, generated windows).
    bool CreateFromXml(const QByteArray& xml, QWidget* owner = nullptr);
    bool IsCreated() const { return root_ != nullptr; }
    QString LayoutName() const { return layoutName_; }

    // The root element (fills the window) and named look-up below it.
    Element* Root() const { return root_; }
    Element* FindChildByName(const QString& name) const;
    Element* FindChildById(int id) const;
    template <class T> T* FindChildByName2(const QString& name) const {
        return qobject_cast<T*>(FindChildByName(name));
    }
    // Sets an attribute of the host window itself by name: "alpha" (0..255), "title",
    // "translucent", "size" ("w,h"), "resizable", "toolWindow", "topmost".
    bool SetAttribute(const QString& name, const QString& value);

    // ---- event map ----
    void OnCommand(const QString& elementName, std::function<void()> handler);
    void OnCommandId(int id, std::function<void()> handler); // by element id (IDOK ...)
    void OnEvent(const QString& elementName, EventType type, EventHandler handler);

    // ---- timers, by id per window ----
    void SetTimer(int id, int ms); // (re)starts
    void KillTimer(int id);
    bool HasTimer(int id) const;

    // ---- messages ----
    // Dispatches a message on the UI thread: WM_COPYDATA -> OnCopyData, WM_COMMAND ->
    // OnMenuCommand, WM_SYSCOMMAND -> minimise/maximise/restore, WM_CLOSE -> close handling,
    // WM_KEYDOWN -> OnKeyDown, anything else -> OnMessage. Use kit::SendMessage from outside.
    intptr_t HandleMessage(unsigned msg, uintptr_t wParam, intptr_t lParam);

    // Window state helpers.
    SizeType CurrentSizeType() const;
    // Screen coordinates: the window itself (kit windows are frameless; see kit::ScreenRect).
    QRect WindowRect() const { return geometry(); }
    // Shape of translucent windows: the window shows and takes mouse input only where visible
    // elements are (without a compositor only where they really draw, so that nothing shows black).
    // Recomputed automatically after layout changes; `force` sets it anew even when unchanged.
    // A window whose "alpha" is kInvisibleAlpha or less gets an empty shape where no compositor
    // runs (opacity alone would leave it opaque there).
    void UpdateInputShape(bool force = false);
    static constexpr int kInvisibleAlpha = 8;
    bool HasEmptyShape() const { return emptyShape_; }
    QRegion InputShape() const { return shape_; }
    // Margin of the layout (resize border of resizable windows; root children are inset by it).
    QMargins LayoutMargins() const { return margins_; }
    bool IsTranslucent() const { return translucent_; }
    // A window that lies over a resizable window's edges (`target`: a window over its body, a
    // bar along its side) lends it its outer band of `border` pixels: a drag there resizes the
    // target by the target's edge or corner next to it (within the target's border and the band),
    // as the target's own border would. Not while the target is maximised; null ends it.
    void SetResizeTarget(HostWnd* target, int border);
    // A drag on this window's edges resizes a window now (this one or the resize target).
    bool EdgeDragging() const { return edgeDragging_; }
    // `pos` lies in this resizable window's resize band (its border and as much of the body
    // inside it), where a press resizes rather than reaching what lies there.
    bool InResizeBand(const QPoint& pos) const {
        return resizable_ && !isMaximized() && int(HitEdge(pos)) != 0;
    }

    // Hands the key to OnKeyDown as a WM_KEYDOWN would (used to forward keys between windows).
    bool KeyDown(int vk) { return OnKeyDown(vk); }

    static int QtKeyToVk(int qtKey);

  signals:
    void Destroyed();
    // The window became the active window (the user clicked it, or the window manager gave it the
    // focus): windows meant to lie over it may need raising again.
    void Activated();

  protected:
    // ---- window events ("message map"), UI thread ----
    virtual bool OnInitDialog() { return true; }
    virtual void OnSize(SizeType type, const QSize& size) {}
    virtual void OnMove(const QPoint& topLeft) {}
    // The user drags edge `edge`; `rect` is the proposed frame rectangle (screen coordinates) and
    // may be changed. Return true when changed/handled.
    virtual bool OnSizing(Edge edge, QRect& rect) { return false; }
    // Close request (WM_CLOSE, window manager close, Alt+F4). Return true when handled (the window
    // stays); false closes: hides the window (dialogs end with IDCANCEL).
    virtual bool OnClose() { return false; }
    virtual bool OnKeyDown(int vk) { return false; }
    // Mouse, positions in this window's client coordinates.
    virtual bool OnMouseMove(const QPoint& pos) { return false; }
    virtual bool OnLButtonDown(const QPoint& pos) { return false; }
    virtual bool OnLButtonUp(const QPoint& pos) { return false; }
    virtual bool OnLButtonDblClk(const QPoint& pos) { return false; }
    virtual bool OnRButtonDown(const QPoint& pos) { return false; }
    virtual bool OnMouseLeave() { return false; }
    virtual void OnTimer(int id) {}
    // Menu command (WM_COMMAND from a popup menu owned by this window, or the tray menu).
    virtual bool OnMenuCommand(int id) { return false; }
    // WM_COPYDATA: kind = dwData, data = the bytes (UTF-16 text for kinds 0 and 1).
    virtual bool OnCopyData(intptr_t kind, const QByteArray& data) { return false; }
    // Any other message (the program's own, numbered from WM_USER on). Set handled and return the result.
    virtual intptr_t OnMessage(unsigned msg, uintptr_t wParam, intptr_t lParam, bool& handled) {
        handled = false;
        return 0;
    }
    // Command events nobody handled (HostDialog ends the dialog for IDOK/IDCANCEL/IDCLOSE).
    virtual bool OnDefaultCommand(Event& ev) { return false; }

    // Qt plumbing.
    bool eventFilter(QObject* obj, QEvent* ev) override;
    void closeEvent(QCloseEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void moveEvent(QMoveEvent*) override;
    void changeEvent(QEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void timerEvent(QTimerEvent*) override;
    void showEvent(QShowEvent*) override;
    bool event(QEvent*) override;

  public:
    // An owned window that the window manager minimised together with its owner is shown in the
    // normal state: mapped as minimised it would minimise its owner again.
    void setVisible(bool visible) override;

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    bool nativeEvent(const QByteArray& type, void* message, qintptr* result) override;

  private:
    friend class Element;
    friend class LayoutBuilder;
    friend class HostDialog;
    bool DispatchEvent(Event& ev);
    bool ClickElementWithId(int id);
    void InstallFilters(QWidget* w);
    void ScheduleShapeUpdate();
    Edge HitEdge(const QPoint& pos) const;
    Edge HitEdge(const QPoint& pos, int border) const;
    // The window an edge drag at `pos` would resize (this one, or the resize target), or null.
    HostWnd* EdgeDragTarget(const QPoint& pos, Edge* edge) const;
    void BeginEdgeDrag(HostWnd* target, Edge edge, const QPoint& globalPos);
    void EdgeDragTo(const QPoint& globalPos);
    void SetEdgeCursor(Edge edge);

    QString layoutName_;
    Element* root_ = nullptr;
    QMargins margins_;
    bool translucent_ = false;
    bool resizable_ = false;
    bool toolWindow_ = false;
    bool appMain_ = false;
    int alpha_ = 255;
    bool emptyShape_ = false;
    QRegion shape_;
    bool shapePending_ = false;
    bool initDone_ = false;
    QHash<QString, QMap<EventType, EventHandler>> eventMap_;
    QHash<int, std::function<void()>> idCommands_;
    QMap<int, int> timers_;   // id -> QObject timer id
    QMap<int, int> timerIds_; // QObject timer id -> id
    // edge dragging of resizable frameless windows
    Edge dragEdge_ = Edge::Left;
    bool edgeDragging_ = false;
    QPointer<HostWnd> edgeDragWnd_; // the window being resized
    QPointer<HostWnd> resizeTarget_;
    int resizeBorder_ = 0;
    bool captionDragging_ = false; // an element with caption="1" moves the window
    bool OnCaption(const QPoint& pos) const;
    QPoint dragStart_;
    QRect dragStartRect_;
    SizeType lastSizeType_ = SizeType::Restored;
    bool stateCheckPending_ = false;
};

// A modal host dialog: DoModal shows it modally (owned by `owner`, may be null) and returns the
// result passed to EndDialog. Defaults: a command from the element with id IDOK (or named
// "btn_dir_ok") ends with 1, IDCANCEL ("btn_dir_cancel") with 2, IDCLOSE / "btn_close" with 8;
// Enter = IDOK, Esc = IDCANCEL; closing the window ends with IDCANCEL.
class HostDialog : public HostWnd {
    Q_OBJECT
  public:
    explicit HostDialog(const QString& layoutName);
    int DoModal(QWidget* owner = nullptr);
    void EndDialog(int result);
    bool IsRunning() const { return loop_ != nullptr; }

  protected:
    bool OnDefaultCommand(Event& ev) override;
    bool OnClose() override;
    void keyPressEvent(QKeyEvent*) override;

  private:
    QString dlgLayout_;
    QEventLoop* loop_ = nullptr;
    int result_ = IDCANCEL;
    bool ended_ = false;
};

// SendMessage: on the UI thread a direct call of HandleMessage; from any other thread it blocks
// until the UI thread has handled it (kit::RunOnUi). Returns the handler's result, 0 when the
// message was not delivered: the window is closing or gone, or (from another thread) the event
// loop has ended. Never hold a lock while sending.
intptr_t SendMessage(HostWnd* wnd, unsigned msg, uintptr_t wParam = 0, intptr_t lParam = 0);
// WM_COPYDATA with a kind and a byte payload (copied by the receiver during the call).
intptr_t SendCopyData(HostWnd* wnd, intptr_t kind, const QByteArray& payload);
// UTF-16 payload with its terminating zero, as kinds 0 and 1 carry it.
QByteArray Utf16Payload(const QString& text);
QString TextFromUtf16Payload(const QByteArray& payload); // stops at the first zero

// The main window of the application ("appMain" layouts register themselves).
HostWnd* AppMainWindow();

} // namespace kit
