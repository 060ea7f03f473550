#pragma once
// Event, message and key vocabulary of the kit. The numbers follow the desktop conventions the
// windows of the program were designed around, so window code reads the same everywhere:
// virtual keys, WM_* message numbers, size types, AnimateWindow flags and dialog result ids.
#include <QPoint>
#include <QString>
#include <cstdint>
#include <functional>

namespace kit {

class Element;
class HostWnd;

// ---- message numbers (SendMessage / HostWnd::OnMessage) ----
constexpr unsigned WM_CLOSE = 0x0010;
constexpr unsigned WM_COPYDATA = 0x004A;
constexpr unsigned WM_KEYDOWN = 0x0100;
constexpr unsigned WM_COMMAND = 0x0111;    // menu command: wParam = item id (high word 0)
constexpr unsigned WM_SYSCOMMAND = 0x0112; // wParam = SC_MINIMIZE / SC_MAXIMIZE / SC_RESTORE
constexpr unsigned WM_USER = 0x0400;       // the program's own messages start here

constexpr uintptr_t SC_MINIMIZE = 0xF020;
constexpr uintptr_t SC_MAXIMIZE = 0xF030;
constexpr uintptr_t SC_RESTORE = 0xF120;

// Payload of WM_COPYDATA: lParam of the message points at one of these.
struct CopyData {
    intptr_t kind = 0;          // dwData
    uint32_t size = 0;          // cbData, bytes
    const void* data = nullptr; // lpData
};

// ---- dialog result / element ids ----
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDCLOSE = 8;

// ---- virtual keys delivered to HostWnd::OnKeyDown ----
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_DELETE = 0x2E;
// Letters and digits use their ASCII upper-case codes; F1..F12 = 0x70..0x7B. Unknown keys: 0.

// ---- size types (HostWnd::OnSize) ----
enum class SizeType { Restored = 0, Minimized = 1, Maximized = 2 };

// ---- dragged edge (HostWnd::OnSizing), numbered like WMSZ_* ----
enum class Edge {
    Left = 1,
    Right = 2,
    Top = 3,
    TopLeft = 4,
    TopRight = 5,
    Bottom = 6,
    BottomLeft = 7,
    BottomRight = 8
};

// ---- AnimateWindow flags ----
constexpr unsigned AW_HOR_POSITIVE = 0x00000001; // left to right
constexpr unsigned AW_HOR_NEGATIVE = 0x00000002; // right to left
constexpr unsigned AW_VER_POSITIVE = 0x00000004; // top to bottom
constexpr unsigned AW_VER_NEGATIVE = 0x00000008; // bottom to top
constexpr unsigned AW_CENTER = 0x00000010;
constexpr unsigned AW_HIDE = 0x00010000;
constexpr unsigned AW_ACTIVATE = 0x00020000;
constexpr unsigned AW_SLIDE = 0x00040000;
constexpr unsigned AW_BLEND = 0x00080000;

// ---- element events ----
enum class EventType {
    Command,       // click on a button / clickable window, or a row view's click (list rows)
    SliderPos,     // slider position changed by the user (dragging or click on the rail): Event::pos
    EditNotify,    // single-line edit notification: Event::code = EN_CHANGE / EN_SETFOCUS / EN_KILLFOCUS
    ItemClick,     // list row: left button down (pass on unhandled to keep the selection)
    ItemDbClick,   // list row: double click
    ItemRClick,    // list row: right button down, and also left button up (drag end)
    ItemHover,     // list row: mouse entered the row
    ItemLeave,     // list row: mouse left the row
    TrayLeftDown,  // tray icon element: left click
    TrayRightDown, // tray icon element: right click (the kit pops the element's "menu" afterwards
                   // unless the handler returns true)
};

constexpr int EN_SETFOCUS = 0x0100;
constexpr int EN_KILLFOCUS = 0x0200;
constexpr int EN_CHANGE = 0x0300;
constexpr int kSliderReleased = 1; // SliderPos sent once more, with the last value, on release

struct Event {
    EventType type = EventType::Command;
    Element* sender = nullptr; // the element that raised it (for row events: the row view)
    QString name;              // sender's name ("" for unnamed elements)
    int id = 0;                // sender's id (named-ID table, or "id" attribute)
    int code = 0;              // EditNotify code; SliderPos: kSliderReleased when the drag ended
    int pos = 0;               // SliderPos value
    int row = -1;              // row index for Item* events
    QPoint screenPos;          // cursor position (screen coordinates) when the event was raised
};

// Returns true when the event is handled (stops it); false passes it on (to the host's table,
// then to the kit's defaults such as a dialog's OK/Cancel).
using EventHandler = std::function<bool(Event&)>;

} // namespace kit
