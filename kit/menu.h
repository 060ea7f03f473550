#pragma once
// Pop-up menus from "SMENU:..." resources, or built at run time from the empty "menu_top".
//
//   kit::Menu m;
//   m.Load("SMENU:menu_top");
//   m.AppendItem(4, "检查更新");
//   m.AppendItem(5, "软件教程");
//   m.CheckItem(4, true);
//   m.TrackPopup(QCursor::pos(), mainWnd);   // the chosen id arrives at mainWnd->OnMenuCommand
//
// Menu look (item height, width, colours, alpha, font) comes from the menu resource.
#include <QPoint>
#include <QString>
#include <memory>

class QMenu;

namespace kit {

class HostWnd;

class Menu {
public:
    Menu();
    ~Menu();
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    // "SMENU:menu_tray", or a bare menu name ("menu_top"). False when missing or invalid.
    bool Load(const QString& resName);

    void AppendItem(int id, const QString& text);  // plain string item at the end
    void AppendSeparator();
    bool SetItemText(int id, const QString& text);
    QString ItemText(int id) const;
    bool CheckItem(int id, bool checked);
    bool IsChecked(int id) const;
    bool EnableItem(int id, bool enabled);
    bool DeleteItem(int id);  // also looks into sub-menus
    bool HasItem(int id) const;
    int ItemCount() const;    // top-level items (separators included)

    // Pops the menu up at a screen position and runs it until it closes. With an owner, the chosen
    // id is delivered to owner's HandleMessage(WM_COMMAND, id) before this returns. Returns the
    // chosen id, 0 when the menu was closed without a choice.
    int TrackPopup(const QPoint& screenPos, HostWnd* owner);

    QMenu* Q() const;  // the underlying QMenu (tests, styling)

    // The menu currently being tracked (tests use it to pick an item), or null.
    static Menu* ActiveMenu();
    // Ends the active menu as if `id` had been chosen (0 = closed without a choice).
    void Choose(int id);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace kit
