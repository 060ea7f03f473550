#pragma once
// Elements: the named pieces a host window is built of. Each element is a child QWidget of its
// host window, created from one node of a layout resource (see kit/README.md for the format).
// Code finds elements by name and changes them by setting layout attributes by name at run time:
//
//   kit::Element* t = host->FindChildByName("win_time");
//   t->SetAttribute("show", "1");
//   host->FindChildByName("btn_play_pause")->SetAttribute("skin", "_skin.btn.pause");
//
// Every element carries an integer user data (layout attribute "data").
//
// This header declares every kind; each kind is implemented in its own file (kit/text.cpp,
// kit/slider.cpp ...; the list view in kit/listview.h/.cpp). kit/README.md maps the files.
#include "kit/events.h"

#include <QColor>
#include <QFont>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

class QDomElement;
class QLineEdit;
class QSystemTrayIcon;

namespace kit {

class HostWnd;
class Menu;
struct PosSpec;

// A copyable handle on one node of a parsed layout (used for list row templates).
class LayoutNode {
  public:
    LayoutNode();
    explicit LayoutNode(const QDomElement& e);
    ~LayoutNode();
    LayoutNode(const LayoutNode&);
    LayoutNode& operator=(const LayoutNode&);
    bool IsNull() const;
    QString Tag() const;
    QString Attr(const QString& name, const QString& def = QString()) const;
    QDomElement Dom() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Base element; the layout tag "window" makes a plain one (a panel).
class Element : public QWidget {
    Q_OBJECT
  public:
    explicit Element(QWidget* parent = nullptr);
    ~Element() override;

    QString Name() const { return name_; }
    int Id() const { return id_; }
    intptr_t UserData() const { return userData_; }
    void SetUserData(intptr_t v) { userData_ = v; }

    // Sets a layout attribute by name; returns false when the element does not know it.
    // Common: "show" "0"/"1", "enable", "skin", "colorBkgnd", "colorText", "alpha" (0..255),
    // "text", "tip", "pos", "size", "offset", "padding", "data", "cursor" ("hand"), "font",
    // "align" (left/center/right), "valign", "visible"(= show), "class", "name", "id".
    virtual bool SetAttribute(const QString& name, const QString& value);
    QString Attribute(const QString& name) const; // last value set (layout or run time)

    virtual void SetText(const QString& text);
    QString Text() const { return text_; }
    void SetTip(const QString& tip);

    // Visible as the layout sees it ("show"), independent of the host window being shown.
    bool IsShown() const { return shown_; }
    void SetShown(bool on);

    HostWnd* Host() const;
    Element* ParentElement() const;
    QList<Element*> ChildElements() const; // direct element children, in layout order
    bool HasChildElements() const;

    // Depth-first search below this element (not this element itself).
    Element* FindChildByName(const QString& name) const;
    Element* FindChildById(int id) const;
    template <class T> T* FindChildByName2(const QString& name) const {
        return qobject_cast<T*>(FindChildByName(name));
    }

    // Builds the children of this element from a layout node (used for list rows).
    void BuildFromTemplate(const LayoutNode& node);

    // Per-element event handlers, one per type; subscribing again replaces the previous one
    // (so re-subscribing from a recycled row view has no extra effect).
    void Subscribe(EventType type, EventHandler handler);
    void Unsubscribe(EventType type);

    // Raises an event: the element's own handler first, then the host window's table by name,
    // then the host's defaults. Returns true when someone handled it.
    bool FireEvent(Event& ev);
    bool FireCommand();

    // Layout: recompute the positions of the direct children (and below) from their pos/size.
    virtual void RelayoutChildren();
    QSize ContentSize() const; // natural size when the layout gives none (text/skin size)
    QRect ContentRect() const; // the area children are placed in (padding and margins applied)

    // Paint helpers shared by the kinds.
    QString Skin() const { return skin_; }
    QColor TextColor() const { return colorText_; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent*) override;

    virtual QSize NaturalSize() const;
    virtual void PaintContent(QPainter& p);
    int SkinState() const; // 0 normal, 1 hover, 2 pushed, 3 disabled
    void LayoutChanged();  // tells the host that positions/visibility changed (input shape)

    QString name_;
    int id_ = 0;
    intptr_t userData_ = 0;
    QString text_;
    QString skin_;
    QString class_;
    QColor colorBkgnd_;
    QColor colorText_ = QColor("#000000");
    QColor colorTextDisabled_;
    int alpha_ = 255;
    bool shown_ = true;
    bool clickable_ = false; // raises Command on click ("window" elements with a name + hand cursor)
    bool hover_ = false;
    bool pushed_ = false;
    Qt::Alignment align_ = Qt::AlignLeft | Qt::AlignVCenter;
    bool ellipsis_ = false;
    bool multiLine_ = false;
    int vmarginTop_ = 0, vmarginBottom_ = 0;
    QString layoutKind_; // "" absolute, "vbox", "hbox"
    int padLeft_ = 0, padTop_ = 0, padRight_ = 0, padBottom_ = 0;
    int interval_ = 0; // gap between children of a vbox/hbox
    std::unique_ptr<PosSpec> pos_;
    QSize laidOut_{-1, -1}; // size the children were last placed for
    QMap<QString, QString> attrs_;
    QMap<EventType, EventHandler> handlers_;

    friend class LayoutBuilder;
    friend class HostWnd;
};

// "text": a text line or block. Attributes: "text", "colorText", "font", "align", "valign",
// "dotted"/"ellipsis" (elide), "multiLines", "margin-y" ("5" = 5 px above and below).
class TextElement : public Element {
    Q_OBJECT
  public:
    using Element::Element;
    bool hasHeightForWidth() const override { return multiLine_; }
    int heightForWidth(int w) const override;

  protected:
    void PaintContent(QPainter& p) override;
    QSize NaturalSize() const override;
};

// "img": a picture from a skin ("skin") or an icon ("src" = "ICON_LOGO:24" / skin name).
class ImageElement : public Element {
    Q_OBJECT
  public:
    using Element::Element;
    bool SetAttribute(const QString& name, const QString& value) override;

  protected:
    void PaintContent(QPainter& p) override;
    QSize NaturalSize() const override;

  private:
    QString src_;
};

// "imgbtn" / "button": a button drawn from a 4-state skin strip (normal, hover, pushed,
// disabled) with optional centred text. Click raises Command.
class ImageButton : public Element {
    Q_OBJECT
  public:
    explicit ImageButton(QWidget* parent = nullptr);

  protected:
    void PaintContent(QPainter& p) override;
    QSize NaturalSize() const override;
};

// "link": a text with a hand cursor that raises Command on click.
class LinkElement : public TextElement {
    Q_OBJECT
  public:
    explicit LinkElement(QWidget* parent = nullptr);

  protected:
    void PaintContent(QPainter& p) override;
};

// "sliderbar": horizontal slider. Attributes: "min", "max", "value", "thumbInRail" ("1": the
// thumb never leaves the rail), "thumbSkin", "skin" (rail background), "posSkin" (filled part),
// "alpha". Raises SliderPos while dragging and on a click on the rail.
class SliderBar : public Element {
    Q_OBJECT
  public:
    explicit SliderBar(QWidget* parent = nullptr);
    bool SetAttribute(const QString& name, const QString& value) override;
    int Value() const { return value_; }
    void SetValue(int v); // no event
    int Min() const { return min_; }
    int Max() const { return max_; }
    void SetRange(int mn, int mx);

  protected:
    void PaintContent(QPainter& p) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

  private:
    int ValueAt(int x) const;
    void MoveTo(QMouseEvent* e); // set the value under the mouse and report it
    QRect ThumbRect() const;
    QSize ThumbSize() const;
    int min_ = 0, max_ = 100, value_ = 0;
    bool thumbInRail_ = true;
    bool dragging_ = false;
    QString thumbSkin_, posSkin_;
};

// "edit": single-line edit. Attributes: "cueText" (placeholder), "cueColor", "colorText",
// "notifyChange" ("1" raises EN_CHANGE), "inset" ("l,t,r,b"), "font", "text", "colorBkgnd".
// Raises EditNotify with EN_CHANGE / EN_SETFOCUS / EN_KILLFOCUS.
class EditElement : public Element {
    Q_OBJECT
  public:
    explicit EditElement(QWidget* parent = nullptr);
    bool SetAttribute(const QString& name, const QString& value) override;
    void SetText(const QString& text) override; // raises EN_CHANGE like typing does
    QString EditText() const;
    QLineEdit* LineEdit() const { return edit_; }
    // Input method on/off for this edit (a window's input method taken away in full screen).
    void SetInputMethodEnabled(bool on);

  protected:
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject*, QEvent*) override;
    void PaintContent(QPainter& p) override; // the skin only: the line edit draws the text

  private:
    void ApplyStyle();
    QLineEdit* edit_ = nullptr;
    bool notifyChange_ = false;
    QColor cueColor_ = QColor("#A0A0A0");
    int insetL_ = 0, insetT_ = 0, insetR_ = 0, insetB_ = 0;
};

// "realwnd": a native child window created by the handler registered for its window class
// ("wndclass", e.g. "ffplay_wnd"). The kit keeps the real window at the element's rectangle and
// never re-parents it, so its native id stays the same for the element's whole life.
class RealWndElement : public Element {
    Q_OBJECT
  public:
    explicit RealWndElement(QWidget* parent = nullptr);
    ~RealWndElement() override;
    QString WndClass() const { return Attribute("wndclass"); }
    QString WndName() const { return Attribute("wndname"); }
    QWidget* RealWindow() const { return real_; }
    // X11 window id of the real window (creates the native window on first call).
    uintptr_t NativeId() const;
    void CreateRealWindow(); // called by the builder once the element is in its host
  protected:
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent*) override;

  private:
    QPointer<QWidget> real_;
};

// Creates the native child for a real-window element of a given window class. The returned
// widget becomes a child of the element (the kit sizes it with the element). Return nullptr to
// leave the element to the kit's default (a plain native child).
using RealWndFactory = std::function<QWidget*(RealWndElement* element)>;
void RegisterRealWndHandler(const QString& wndClass, RealWndFactory factory);

// "shellnotifyicon": tray icon of the host. Attributes: "ico" (icon resource), "tip", "menu"
// ("SMENU:menu_tray"). Left click raises TrayLeftDown; right click raises TrayRightDown and then
// pops the menu with the host as owner (commands go to HostWnd::OnMenuCommand).
class TrayIconElement : public Element {
    Q_OBJECT
  public:
    explicit TrayIconElement(QWidget* parent = nullptr);
    ~TrayIconElement() override;
    bool SetAttribute(const QString& name, const QString& value) override;
    static bool IsAvailable(); // a system tray exists on this desktop
    // Adds / removes the icon; false when no tray exists yet (the icon then shows up as soon as
    // a tray appears, checked every two seconds).
    bool ShowIcon(bool on);
    // The icon is in a tray now (a window closed to the tray can be brought back).
    bool IconVisible() const;
    QSystemTrayIcon* Tray() const { return tray_; }
    void PopupMenu(const QPoint& screenPos);

  protected:
    void timerEvent(QTimerEvent* e) override;

  private:
    QSystemTrayIcon* tray_ = nullptr;
    bool wanted_ = false;
    int waitTimer_ = 0;
};

} // namespace kit
