#pragma once
// The program's one modal message dialog: a title, a message, up to four more lines and two
// buttons with captions chosen by the caller. DoModal returns 1 (OK), 2 (Cancel) or 8 (the
// caption's close button); callers treat 1 as acceptance and anything else as refusal.
#include "kit/hostwnd.h"

#include <QString>

class TipDlg : public kit::HostDialog {
    Q_OBJECT
public:
    TipDlg(const QString& message, const QString& line1, const QString& line2, const QString& line3,
           const QString& okText, const QString& cancelText, const QString& title,
           const QString& line4 = QString());

    // Whether the notes layout (left-aligned lines, line 4 shown) was chosen.
    bool NotesLayout() const { return notes_; }

protected:
    bool OnInitDialog() override;

private:
    QString message_, line1_, line2_, line3_, okText_, cancelText_, title_, line4_;
    bool notes_ = false;
};
