#include "talvern/shell/okbox.h"

#include "talvern/shell/shellapp.h"

#include <QMessageBox>

namespace {

OkBoxAnswerer& Answerer()
{
    static OkBoxAnswerer answerer;
    return answerer;
}

}  // namespace

void ShowOkBox(const QString& text, const QString& caption)
{
    if (const OkBoxAnswerer& answer = Answerer()) {
        answer(text, caption);
        return;
    }
    CShellApp* app = GetShellApp();
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok, app ? app->m_pMainWnd : nullptr);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    CModalScope modal;
    box.exec();
}

OkBoxAnswerer SetOkBoxAnswerer(OkBoxAnswerer answerer)
{
    OkBoxAnswerer previous = std::move(Answerer());
    Answerer() = std::move(answerer);
    return previous;
}
