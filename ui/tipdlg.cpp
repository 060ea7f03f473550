/*
 * Builds the modal tip dialog from the XML_TIP layout: the constructor stores the texts and maps
 * the three buttons to end codes, and OnInitDialog fills the named elements and picks one of two
 * layouts before showing both buttons.
 */
#include "ui/tipdlg.h"

#include "kit/winservices.h"

TipDlg::TipDlg(const QString& message, const QString& line1, const QString& line2, const QString& line3,
               const QString& okText, const QString& cancelText, const QString& title, const QString& line4)
    : kit::HostDialog("LAYOUT:XML_TIP"),
      message_(message), line1_(line1), line2_(line2), line3_(line3), okText_(okText),
      cancelText_(cancelText), title_(title), line4_(line4) {
    // The close button ends with IDCLOSE, the cancel button with IDCANCEL and the OK command with
    // IDOK; that code is what the dialog returns.
    OnCommand("btn_close", [this] { EndDialog(kit::IDCLOSE); });
    OnCommand("btn_dir_cancel", [this] { EndDialog(kit::IDCANCEL); });
    OnCommandId(kit::IDOK, [this] { EndDialog(kit::IDOK); });
}

bool TipDlg::OnInitDialog() {
    if (kit::HostWnd* main = kit::AppMainWindow(); main && main->isVisible())
        kit::BringToForeground(main);

    // Names missing from the layout are skipped.
    auto set = [this](const char* name, const QString& text) {
        if (kit::Element* e = FindChildByName(name))
            e->SetText(text);
    };
    kit::Element* column = FindChildByName("tip_window");
    notes_ = !line3_.isEmpty() || !line4_.isEmpty();
    if (notes_) {
        if (column)
            column->SetAttribute("padding", "20,-25");
        for (const char* n : {"pro_text", "flush_str1", "flush_str2", "flush_str3"})
            if (kit::Element* e = FindChildByName(n))
                e->SetAttribute("align", "left");
        if (kit::Element* e = FindChildByName("flush_str4"))
            e->SetAttribute("show", "1");
        set("flush_str4", line4_);
    } else {
        // Short notices stay vertically centred: fewer lines, more space above them.
        const int empty = int(message_.isEmpty()) + int(line1_.isEmpty()) + int(line2_.isEmpty());
        // Padding grows with each empty line among the first three: all filled gives n = 2 and
        // padding 13, all empty gives n = 5 and padding 32 (32.5 truncated).
        const int n = 2 + empty;
        if (column)
            column->SetAttribute("padding", QString::number(int(n * 6.5)));
    }
    set("title_name", title_);
    set("pro_text", message_);
    set("flush_str1", line1_);
    set("flush_str2", line2_);
    set("flush_str3", line3_);
    setWindowTitle(title_);

    // Both buttons are always shown, even with an empty caption.
    if (kit::Element* ok = FindChildByName("btn_dir_ok")) {
        ok->SetText(okText_);
        ok->SetAttribute("show", "1");
    }
    if (kit::Element* cancel = FindChildByName("btn_dir_cancel")) {
        cancel->SetText(cancelText_);
        cancel->SetAttribute("show", "1");
    }
    return true;
}
