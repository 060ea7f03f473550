#pragma once
// The modal About box: version, the product page and the customer-service page (both open in the
// browser and leave the box open). DoModal returns 1 (OK) or 8 (close button).
#include "kit/hostwnd.h"

#include <functional>

class AboutDlg : public kit::HostDialog {
    Q_OBJECT
public:
    AboutDlg();

    // Opens a page address in the browser; tests replace it.
    static void SetUrlOpener(std::function<bool(const QString&)> opener);

protected:
    bool OnInitDialog() override;
};
