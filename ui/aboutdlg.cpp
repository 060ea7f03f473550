/*
 * Builds the about dialog from its layout, maps close and OK to ending the dialog, and routes the
 * two link commands through a shared, replaceable URL opener that defaults to the platform shell;
 * initialization fills the product link's text and tooltip.
 */
#include "ui/aboutdlg.h"

#include "online/endpoints.h"
#include "platform/shell.h"

namespace {
// A function-local static, so every dialog shares the one opener.
std::function<bool(const QString&)>& Opener() {
    static std::function<bool(const QString&)> f = [](const QString& url) { return platform::ShellOpen(url); };
    return f;
}
} // namespace

void AboutDlg::SetUrlOpener(std::function<bool(const QString&)> opener) {
    // An empty opener restores the shell default, so a call never hits an empty function.
    Opener() = opener ? std::move(opener) : [](const QString& url) { return platform::ShellOpen(url); };
}

AboutDlg::AboutDlg() : kit::HostDialog("LAYOUT:XML_ABOUT") {
    OnCommand("btn_close", [this] { EndDialog(kit::IDCLOSE); });
    OnCommandId(kit::IDOK, [this] { EndDialog(kit::IDOK); });
    OnCommand("ui_weburl", [] { Opener()(endpoints::ProductPageUrl()); });
    OnCommand("ui_weburlkf", [] { Opener()(endpoints::CustomerServicePageUrl()); });
}

bool AboutDlg::OnInitDialog() {
    // If the layout lacks this element, it is silently skipped.
    if (kit::Element* e = FindChildByName("ui_weburl")) {
        e->SetText(endpoints::ProductPageUrl());
        e->SetTip(endpoints::ProductPageUrl());
    }
    return true;
}
