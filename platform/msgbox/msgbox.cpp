#include "platform/msgbox/msgbox.h"

namespace msgbox {

std::unique_ptr<QMessageBox> MakeBox(const QString& text, const QString& caption)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, caption, text, QMessageBox::Ok);
    // The calling process may have no window at all: the box must not hide
    // behind another program's.
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return box;
}

}  // namespace msgbox
